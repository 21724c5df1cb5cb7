// The preview host's analysis, white box: which sound each frame shows (clicks on and off the
// frame grid), the sample rate not changing the picture, the log bands, the downmix and the
// loudness-placed decibel window; the spectrum of one block and its level bytes, the frame count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/input/audio_decoder.h"
#include "host/input/clip_source.h"
#include "host/render/analysis_records.h"
#include "playerkit/analysis.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/host_error.h"
#include "playerkit/level_window.h"
#include "playerkit/loudness.h"
#include "playerkit/loudness_follower.h"
#include "playerkit/spectrum.h"
#include "tests/support/host.h"
#include "tests/support/sounds.h"

namespace {

using namespace vq::host;
using namespace vq::host::testing;

using Record = std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE>;

// The player-like analysis under a fixed window, where a full-weight click of amplitude 1 reads
// 20 log10(1 / 128) = -42 dB in every bin.
const DbScale kScale{-70.0, -10.0};

// The left spectrum's loudest bar.
int32_t loudest(const Record &record) {
  return *std::max_element(record.begin() + VQ_FIRST_SPECTRUM_OFFSET,
                           record.begin() + VQ_FIRST_SPECTRUM_OFFSET + VQ_SPECTRUM_BINS);
}

// The records of frames 0 .. count-1 of `clip`.
std::vector<Record> analyse(const AudioClip &clip, const AnalysisSettings &settings,
                            int64_t count) {
  ClipSource source(clip, 1000); // blocks that do not line up with anything
  FrameAnalyser analyser(source, settings);
  std::vector<Record> records(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    analyser.record(k, records[static_cast<size_t>(k)]);
  }
  return records;
}

AudioClip silence(int32_t rate, int64_t samples) {
  AudioClip clip;
  clip.sampleRate = rate;
  clip.left.assign(static_cast<size_t>(samples), 0.0f);
  clip.right = clip.left;
  return clip;
}

// The byte a click of amplitude 1 gives at full window weight, and at a weight of one half.
const int32_t kFullClick = levelByte(1.0, kScale);
const int32_t kHalfClick = levelByte(0.5, kScale);

TEST(FrameRule, FramesStartOnTheirTimeAndBlocksStepEvenlyThroughThem) {
  struct Case {
    FrameRate fps;
    int64_t frame;
    std::vector<int64_t> centres;
  };
  const Case cases[] = {
      {{30, 1}, 0, {0, 245, 490, 735, 980, 1225}},              // 1470 samples, 6 blocks
      {{30, 1}, 2, {2940, 3185, 3430, 3675, 3920, 4165}},       //
      {{60, 1}, 1, {735, 980, 1225}},                           // 735 samples, 3 blocks
      {{240, 1}, 1, {184}},                                     // 183.75 rounds up; one block
      {{30000, 1001}, 1, {1471, 1716, 1961, 2207, 2452, 2697}}, // 1471.47 rounds down
      {{1, 1}, 1, {44100, 44354, 44609}},                       // 173 blocks, 254.9 apart
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fps.numerator << "/" << c.fps.denominator << " fps, frame " << c.frame);
    EXPECT_EQ(frameStart(c.frame, c.fps), c.centres.front());
    const std::vector<int64_t> centres = blockCentres(c.frame, c.fps);
    ASSERT_GE(centres.size(), c.centres.size());
    EXPECT_EQ(std::vector<int64_t>(centres.begin(),
                                   centres.begin() + static_cast<std::ptrdiff_t>(c.centres.size())),
              c.centres);
    const int64_t next = frameStart(c.frame + 1, c.fps);
    EXPECT_LT(centres.back(), next);
    for (size_t j = 1; j < centres.size(); ++j) {
      EXPECT_LE(centres[j] - centres[j - 1], kHop);
    }
    EXPECT_LE(next - centres.back(), kHop);
  }
  EXPECT_EQ(framesOf(44100 * 10, 44100, FrameRate{30000, 1001}), 300); // 299.7 frames
  EXPECT_EQ(framesOf(50000, 1, FrameRate{60, 1}), 3000000);
}

// A click on the frame grid lights its frame at full level and leaves the frames around it dark,
// at every common rate.
TEST(FrameRule, ClickOnTheGridLightsItsFrameOnly) {
  for (const FrameRate fps : {FrameRate{24, 1}, FrameRate{25, 1}, FrameRate{30, 1},
                              FrameRate{60, 1}, FrameRate{30000, 1001}}) {
    SCOPED_TRACE(::testing::Message() << fps.numerator << "/" << fps.denominator << " fps");
    constexpr int64_t kFrames = 12;
    AudioClip clip = silence(kAnalysisRate, frameStart(kFrames, fps));
    const std::vector<int64_t> clicked = {1, 5, 6, 10};
    for (const int64_t k : clicked) {
      clip.left[static_cast<size_t>(frameStart(k, fps))] = 1.0f;
    }
    const std::vector<Record> records =
        analyse(clip, AnalysisSettings{fps, 0.0, Bands::Linear, kScale}, kFrames);
    for (int64_t k = 0; k < kFrames; ++k) {
      const bool lit = std::find(clicked.begin(), clicked.end(), k) != clicked.end();
      EXPECT_EQ(loudest(records[static_cast<size_t>(k)]), lit ? kFullClick : 0) << "frame " << k;
    }
  }
}

// Wherever a click falls in a frame's interval it shows: at least at half its level in its own
// frame, except in the last stretch (up to half a block step) that lies nearer the next frame's
// first block, where the next frame shows it at least at half. The frame before shows it less
// than its own frame, and no frame further away shows it. Every third position of one interval.
TEST(FrameRule, ClickAnywhereInTheIntervalIsShown) {
  for (const FrameRate fps : {FrameRate{30, 1}, FrameRate{50, 1}, FrameRate{240, 1}}) {
    const int64_t start = frameStart(3, fps);
    const int64_t next = frameStart(4, fps);
    const std::vector<int64_t> centres = blockCentres(3, fps);
    const int64_t nearerNext = (centres.back() + next + 1) / 2;
    for (int64_t at = start; at < next; at += 3) {
      SCOPED_TRACE(::testing::Message() << fps.numerator << " fps, click at " << at << " in ["
                                        << start << ", " << next << ")");
      AudioClip clip = silence(kAnalysisRate, frameStart(6, fps));
      clip.left[static_cast<size_t>(at)] = 1.0f;
      const std::vector<Record> records =
          analyse(clip, AnalysisSettings{fps, 0.0, Bands::Linear, kScale}, 6);
      const int32_t own = loudest(records[3]);
      if (at < nearerNext) {
        EXPECT_GE(own, kHalfClick);
      } else {
        EXPECT_GE(std::max(own, loudest(records[4])), kHalfClick);
      }
      // The frame before sees it only through the tail of its last block, weaker than its own
      // frame does (at a high frame rate the frames are shorter than a block).
      EXPECT_LT(loudest(records[2]), kHalfClick);
      EXPECT_LE(loudest(records[2]), own);
      // A frame none of whose blocks reaches the click shows nothing.
      for (int64_t k = 0; k < 6; ++k) {
        const std::vector<int64_t> others = blockCentres(k, fps);
        const bool reached = std::any_of(others.begin(), others.end(), [at](int64_t centre) {
          return std::abs(centre - at) < kWindowSize / 2;
        });
        if (!reached) {
          EXPECT_EQ(loudest(records[static_cast<size_t>(k)]), 0) << "frame " << k;
        }
      }
    }
  }
}

TEST(FrameRule, OffsetShiftsWhatAFrameShowsAndTheEndIsSilence) {
  const FrameRate fps{30, 1};
  AudioClip clip = silence(kAnalysisRate, frameStart(8, fps));
  clip.left[static_cast<size_t>(frameStart(4, fps))] = 1.0f;
  // A positive offset shows later sound: the click of frame 4 appears in frame 2 with 66.7 ms.
  const std::vector<Record> early =
      analyse(clip, AnalysisSettings{fps, 2000.0 / 30.0, Bands::Linear, kScale}, 8);
  const std::vector<Record> late =
      analyse(clip, AnalysisSettings{fps, -1000.0 / 30.0, Bands::Linear, kScale}, 12);
  for (int64_t k = 0; k < 8; ++k) {
    EXPECT_EQ(loudest(early[static_cast<size_t>(k)]), k == 2 ? kFullClick : 0) << "frame " << k;
  }
  for (int64_t k = 0; k < 12; ++k) {
    EXPECT_EQ(loudest(late[static_cast<size_t>(k)]), k == 5 ? kFullClick : 0) << "frame " << k;
  }
}

// An endless hum, made as it is read: a sound of any length without the memory to hold it.
class Hum final : public SampleSource {
public:
  explicit Hum(int32_t rate) : rate_(rate) {}
  int32_t sampleRate() const override { return rate_; }
  bool read(std::vector<float> &left, std::vector<float> &right) override {
    left.resize(4096);
    for (float &sample : left) {
      sample = static_cast<float>(0.1 * std::sin(0.05 * static_cast<double>(at_++)));
    }
    right = left;
    return true;
  }

private:
  int32_t rate_;
  int64_t at_ = 0;
};

// Memory stays flat whatever the length: frame after frame, and across frames skipped over (as
// a single picture or a sheet skips), at the analysis rate and through the resampler.
TEST(Streaming, HeldSamplesStayBoundedWhateverTheLength) {
  for (const int32_t rate : {kAnalysisRate, 192000}) {
    for (const Bands bands : {Bands::Linear, Bands::Log}) {
      Hum hum(rate);
      FrameAnalyser analyser(hum, AnalysisSettings{{30, 1}, 0.0, bands, kScale});
      Record record{};
      size_t most = 0;
      for (int64_t k = 0; k < 3000; k += (k % 100 == 99) ? 1000 : 1) {
        analyser.record(k, record);
        most = std::max(most, analyser.heldSamples());
      }
      // A frame's reach (1470 samples and a long block) and one resampler block.
      EXPECT_LE(most, size_t{1470 + kLongWindowSize + 8192}) << rate << " Hz";
      EXPECT_GT(loudest(record), 0);
    }
  }
}

// The same sound stored at 192 kHz and at 44.1 kHz, each read back from a WAV file through the
// decoder: the pictures are nearly the same, bar for bar.
TEST(SampleRate, HighRateFileAndItsCdRateCopyLookAlike) {
  const auto folder = fs::temp_directory_path() / ("vq-rate-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<std::vector<Record>> pictures;
  for (const int32_t rate : {192000, 44100}) {
    const AudioClip clip = music(rate, 2.0);
    const std::string path = (folder / (std::to_string(rate) + ".wav")).string();
    writeWav(path, rate, {clip.left, clip.right});
    AudioDecoder decoder(path);
    ASSERT_EQ(decoder.sampleRate(), rate);
    FrameAnalyser analyser(decoder, AnalysisSettings{{30, 1}, 0.0, Bands::Log, kScale});
    std::vector<Record> records(60);
    for (int64_t k = 0; k < 60; ++k) {
      analyser.record(k, records[static_cast<size_t>(k)]);
    }
    pictures.push_back(records);
  }
  fs::remove_all(folder);
  int64_t total = 0;
  int32_t largest = 0;
  int64_t count = 0;
  for (size_t k = 1; k < 59; ++k) { // the first and last frame see the file's edges
    for (size_t i = VQ_FIRST_SPECTRUM_OFFSET; i < VQ_FIRST_SPECTRUM_OFFSET + 2 * 256; ++i) {
      const int32_t difference = std::abs(pictures[0][k][i] - pictures[1][k][i]);
      total += difference;
      largest = std::max(largest, difference);
      ++count;
    }
  }
  EXPECT_LT(static_cast<double>(total) / static_cast<double>(count), 1.0);
  EXPECT_LE(largest, 12);
  // and the sound is really drawn, not two empty pictures
  EXPECT_GT(loudest(pictures[1][30]), 100);
}

// A tone lights the band of its frequency on the logarithmic axis, 20 Hz .. 20 kHz over 256.
TEST(LogBands, ToneLightsTheBandOfItsFrequency) {
  for (const double hz : {40.0, 100.0, 440.0, 1000.0, 5000.0, 15000.0}) {
    AudioClip clip = silence(kAnalysisRate, kAnalysisRate);
    for (size_t i = 0; i < clip.left.size(); ++i) {
      clip.left[i] = static_cast<float>(
          0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kAnalysisRate));
    }
    const std::vector<Record> records =
        analyse(clip, AnalysisSettings{{30, 1}, 0.0, Bands::Log, DbScale{-100.0, 0.0}}, 15);
    const Record &record = records[14];
    const auto first = record.begin() + VQ_FIRST_SPECTRUM_OFFSET;
    const auto brightest = std::max_element(first, first + VQ_SPECTRUM_BINS) - first;
    const double expected =
        VQ_SPECTRUM_BINS * std::log(hz / kLogLowHz) / std::log(kLogHighHz / kLogLowHz);
    // Within a semitone (2 bands); in the lowest octaves the tone's mirror image at minus its
    // frequency, which the long block's window cannot tell apart from it below 100 Hz, pulls the
    // peak down a little more (some 3 semitones at 40 Hz).
    EXPECT_NEAR(static_cast<double>(brightest), expected, hz < 100.0 ? 6.0 : 2.0) << hz << " Hz";
    // Two octaves away it is at least 40 dB down.
    const int32_t peak = record[VQ_FIRST_SPECTRUM_OFFSET + static_cast<size_t>(brightest)];
    for (const double octaves : {-2.0, 2.0}) {
      const auto far = static_cast<int64_t>(expected + octaves * 25.6);
      if (far >= 0 && far < VQ_SPECTRUM_BINS) {
        EXPECT_LE(record[static_cast<size_t>(VQ_FIRST_SPECTRUM_OFFSET + far)],
                  peak - 40 * 255 / 100)
            << hz << " Hz, " << octaves << " octaves away";
      }
    }
  }
}

// A pure tone, under the window its loudness places, lights one run of bands around its own
// frequency and nothing else: no island of bars beside it (Hann's side lobes), none just above
// 500 Hz for a bass tone (the short block there sees the tone that the long block below 500 Hz
// already tells apart).
TEST(LogBands, PureToneLightsOnlyTheBandsAroundIt) {
  const auto frequencyOf = [](double band) {
    return kLogLowHz * std::pow(kLogHighHz / kLogLowHz, band / VQ_SPECTRUM_BINS);
  };
  for (const double hz : {40.0, 100.0, 200.0, 300.0, 400.0, 480.0, 520.0, 700.0, 950.0, 1500.0,
                          3000.0, 8000.0, 16000.0}) {
    SCOPED_TRACE(::testing::Message() << hz << " Hz");
    AudioClip clip = silence(kAnalysisRate, 2 * kAnalysisRate);
    for (size_t i = 0; i < clip.left.size(); ++i) {
      clip.left[i] = static_cast<float>(
          0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kAnalysisRate));
    }
    clip.right = clip.left;
    ClipSource whole(clip);
    const DbScale scale = placeLevelWindow(summarise(whole).loudnessLufs, Levels{}, 720);
    const Record record =
        analyse(clip, AnalysisSettings{{30, 1}, 0.0, Bands::Log, scale}, 31).back();
    std::vector<int32_t> lit;
    for (int32_t b = 0; b < VQ_SPECTRUM_BINS; ++b) {
      if (record[VQ_FIRST_SPECTRUM_OFFSET + static_cast<size_t>(b)] > 0) {
        lit.push_back(b);
      }
    }
    ASSERT_FALSE(lit.empty());
    const int32_t first = lit.front();
    const int32_t last = lit.back();
    EXPECT_EQ(last - first + 1, static_cast<int32_t>(lit.size()))
        << "bands " << first << " .. " << last << " with dark ones between";
    // Around the tone: as far as the window's main lobe reaches, some 65 Hz below 500 Hz, or a
    // third of the frequency above.
    const double reach = std::max(80.0, hz / 3.0);
    EXPECT_GE(frequencyOf(first + 1), hz - reach) << "from band " << first;
    EXPECT_LE(frequencyOf(last), hz + reach) << "up to band " << last;
  }
}

// Speech-like sound at two levels: peaking at -22 dBFS and at -1 dBFS. With the window placed by
// the loudness both reach well over a third of the bar range, and look nearly alike.
TEST(Loudness, QuietAndLoudRecordingsBothFillTheBars) {
  std::vector<double> medians;
  for (const double peakDb : {-22.0, -1.0}) {
    AudioClip clip = music(44100, 4.0);
    float peak = 0.0f;
    for (const float value : clip.left) {
      peak = std::max(peak, std::fabs(value));
    }
    const auto gain = static_cast<float>(std::pow(10.0, peakDb / 20.0) / static_cast<double>(peak));
    for (size_t i = 0; i < clip.left.size(); ++i) {
      clip.left[i] *= gain;
      clip.right[i] *= gain;
    }
    ClipSource first(clip);
    const SoundSummary summary = summarise(first);
    ASSERT_TRUE(summary.loudnessLufs.has_value());
    EXPECT_NEAR(20.0 * std::log10(summary.peak), peakDb, 0.01);
    const DbScale scale = scaleFor(summary);
    EXPECT_DOUBLE_EQ(scale.ceilingDb, *summary.loudnessLufs + kCeilingAboveLoudness);
    const std::vector<Record> records =
        analyse(clip, AnalysisSettings{{30, 1}, 0.0, Bands::Log, scale}, 120);
    std::vector<int32_t> loudestBars;
    for (const Record &record : records) {
      loudestBars.push_back(loudest(record));
    }
    std::sort(loudestBars.begin(), loudestBars.end());
    medians.push_back(loudestBars[loudestBars.size() / 2]);
    EXPECT_GE(medians.back(), 255.0 / 3.0) << "peak " << peakDb << " dBFS";
    EXPECT_LT(medians.back(), 255.0) << "peak " << peakDb << " dBFS";
  }
  EXPECT_NEAR(medians[0], medians[1], 3.0);
}

// In a picture lower than 2 x 255 rows the ceiling gives the longest bar that fits, unless the
// whole window is set by hand, which maps onto 0 .. 255 as a player's analysis does.
TEST(Loudness, CeilingGivesTheLongestBarThePictureHolds) {
  const AudioClip clip = music(44100, 1.0);
  const SoundInput sound{"music", [&clip]() -> std::unique_ptr<SampleSource> {
                           return std::make_unique<ClipSource>(clip);
                         }};
  struct Case {
    int32_t height;
    int32_t scale; // 0: the factor that fills the height
    bool byHand;
    int32_t longest; // the most any bar may be
  };
  // 720 rows are drawn at 360 by default, so the longest bar is 180 rows, twice that scaled up
  for (const Case c : {Case{100, 0, false, 50}, Case{720, 1, false, 255}, Case{720, 0, false, 180},
                       Case{100, 0, true, 255}}) {
    RenderOptions options;
    options.height = c.height;
    options.scale.factor = c.scale;
    options.quiet = true;
    if (c.byHand) {
      options.levels = Levels{-90.0, -30.0};
    }
    AnalysisRecords records(sound, options);
    ASSERT_EQ(records.frameCount(), 30);
    int32_t most = 0;
    Record record{};
    for (int64_t k = 0; k < records.frameCount(); ++k) {
      records.record(k, record);
      most = std::max(most, loudest(record));
    }
    SCOPED_TRACE(::testing::Message()
                 << "height " << c.height << " at " << c.scale << (c.byHand ? ", by hand" : ""));
    EXPECT_LE(most, c.longest);
    EXPECT_GE(most, c.longest * 3 / 4); // and the loudest bars come near it
  }
}

// One placement for every command: each end given or placed by the loudness, and the longest
// bar what the frame's height holds unless the whole window is set by hand.
TEST(LevelWindow, PlacedByLoudnessGivenEndsAndTheFramesHeight) {
  const std::optional<double> loud = -14.0;
  const std::optional<double> silent;
  struct Case {
    std::optional<double> loudness;
    Levels levels;
    int32_t height;
    DbScale want;
  };
  const Case cases[] = {
      {loud, {}, 720, {-69.0, -9.0, 255}},
      {loud, {}, 510, {-69.0, -9.0, 255}},
      {loud, {}, 509, {-69.0, -9.0, 254}},
      {loud, {}, 300, {-69.0, -9.0, 150}}, // a 1200x300 window: bars of at most 150 rows
      {loud, {}, 301, {-69.0, -9.0, 150}},
      {loud, {}, 1, {-69.0, -9.0, 0}},
      {loud, {-80.0, std::nullopt}, 300, {-80.0, -9.0, 150}},
      {loud, {std::nullopt, -20.0}, 300, {-69.0, -20.0, 150}}, // each end placed on its own
      {loud, {-90.0, -30.0}, 300, {-90.0, -30.0, 255}},        // by hand: a player's 0 .. 255
      {silent, {}, 300, {DbScale{}.floorDb, DbScale{}.ceilingDb, 150}},
      {silent, {std::nullopt, -50.0}, 720, {DbScale{}.floorDb, -50.0, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "loudness " << c.loudness.value_or(0.0) << (c.loudness ? "" : " (none)")
                 << ", floor " << c.levels.floorDb.value_or(0.0) << ", ceiling "
                 << c.levels.ceilingDb.value_or(0.0) << ", height " << c.height);
    const DbScale scale = placeLevelWindow(c.loudness, c.levels, c.height);
    EXPECT_EQ(scale.floorDb, c.want.floorDb);
    EXPECT_EQ(scale.ceilingDb, c.want.ceilingDb);
    EXPECT_EQ(scale.longestBar, c.want.longestBar);
  }
}

TEST(LevelWindow, AnEndGivenThatCrossesThePlacedOneIsRefused) {
  // The loudness puts the ceiling at -9 dB and the floor at -69 dB.
  for (const Levels levels : {Levels{-5.0, std::nullopt}, Levels{-9.0, std::nullopt},
                              Levels{std::nullopt, -70.0}, Levels{-20.0, -20.0}}) {
    try {
      placeLevelWindow(-14.0, levels, 300);
      ADD_FAILURE() << "taken: floor " << levels.floorDb.value_or(0.0) << ", ceiling "
                    << levels.ceilingDb.value_or(0.0);
    } catch (const UsageError &error) {
      EXPECT_NE(std::string(error.what()).find("--db-floor/--db-ceiling"), std::string::npos)
          << error.what();
    }
  }
}

TEST(Loudness, SilenceKeepsTheFixedWindow) {
  const AudioClip clip = silence(8000, 8000);
  ClipSource source(clip);
  const SoundSummary summary = summarise(source);
  EXPECT_EQ(summary.samples, 8000);
  EXPECT_FALSE(summary.loudnessLufs.has_value());
  EXPECT_EQ(scaleFor(summary).floorDb, DbScale{}.floorDb);
  EXPECT_EQ(scaleFor(summary).ceilingDb, DbScale{}.ceilingDb);
}

namespace loudness_following {

// A 1 kHz sine in both channels at `dbfs`, `seconds` long, at 48 kHz (silence for no level).
AudioClip steady(std::optional<double> dbfs, double seconds) {
  constexpr int32_t kRate = 48000;
  AudioClip clip = silence(kRate, std::llround(seconds * kRate));
  if (dbfs.has_value()) {
    const double amplitude = std::pow(10.0, *dbfs / 20.0);
    for (size_t i = 0; i < clip.left.size(); ++i) {
      clip.left[i] = clip.right[i] = static_cast<float>(
          amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    }
  }
  return clip;
}

// The integrated loudness of a steady sound, measured on its own as a whole file is.
double loudnessOf(const AudioClip &clip) {
  ClipSource source(clip);
  return summarise(source).loudnessLufs.value();
}

void feed(LoudnessFollower &follower, const AudioClip &clip, size_t block) {
  for (size_t at = 0; at < clip.left.size(); at += block) {
    const size_t count = std::min(block, clip.left.size() - at);
    follower.add(std::span(clip.left).subspan(at, count), std::span(clip.right).subspan(at, count));
  }
}

// The followed level after each second of a sound made of steady parts, against the bounds the
// rule sets: up to a louder part within the 3 s of the short-term loudness, down no faster than
// kFallDbPerSecond, and held through silence.
TEST(LoudnessFollower, RisesWithinTheShortTermWindowAndFallsSlowly) {
  const double quiet = loudnessOf(steady(-40.0, 3.0));
  const double loud = loudnessOf(steady(-10.0, 3.0));
  struct Part {
    std::optional<double> dbfs; // none: silence
    double seconds;
  };
  struct Case {
    const char *name;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"steady", {{-10.0, 6.0}}},
      {"quiet then loud", {{-40.0, 5.0}, {-10.0, 5.0}}},
      {"loud then quiet", {{-10.0, 5.0}, {-40.0, 20.0}}},
      {"loud then silence", {{-10.0, 5.0}, {std::nullopt, 20.0}}},
      // The short-term loudness still counts the silence when the quiet part begins: the level
      // holds until the window is sound again, then falls at the rate.
      {"loud, silence, then quiet", {{-10.0, 5.0}, {std::nullopt, 10.0}, {-40.0, 20.0}}},
      {"silence then loud", {{std::nullopt, 3.0}, {-10.0, 4.0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoudnessFollower follower(48000);
    std::optional<double> before; // the level when the part began
    bool afterSilence = false;    // the part before this one was silence
    for (const Part &part : c.parts) {
      const double partLoudness = part.dbfs == -10.0 ? loud : quiet;
      for (int second = 1; second <= static_cast<int>(part.seconds); ++second) {
        feed(follower, steady(part.dbfs, 1.0), 4096);
        const std::optional<double> level = follower.levelLufs();
        SCOPED_TRACE(::testing::Message() << second << " s into the part");
        if (!part.dbfs.has_value()) {
          EXPECT_EQ(level, before); // silence holds it, or leaves it unset
          continue;
        }
        ASSERT_TRUE(level.has_value());
        if (!before.has_value() || partLoudness >= *before) {
          // rising: at the part's level once the short-term window holds only this part
          EXPECT_LE(*level, partLoudness + 0.1);
          if (second >= 3) {
            EXPECT_NEAR(*level, partLoudness, 0.1);
          }
        } else {
          // falling: never faster than the rate, never below the part, and there in the end;
          // after silence held until the short-term window is sound again
          const double held = afterSilence ? kShortTermSeconds : 0.0;
          if (second < held) {
            EXPECT_EQ(level, before);
          }
          EXPECT_GE(*level, *before - kFallDbPerSecond * second - 0.01);
          EXPECT_GE(*level, partLoudness - 0.1);
          if (second > held + (*before - partLoudness) / kFallDbPerSecond + 1.0) {
            EXPECT_NEAR(*level, partLoudness, 0.1);
          }
        }
      }
      before = follower.levelLufs();
      afterSilence = !part.dbfs.has_value();
    }
  }
}

// The window is the one a whole file of that loudness gets, and none before any sound.
TEST(LoudnessFollower, PlacesTheWindowAsAWholeSoundOfItsLoudness) {
  LoudnessFollower follower(48000);
  EXPECT_EQ(follower.scale().floorDb, DbScale{}.floorDb);
  EXPECT_EQ(follower.scale().ceilingDb, DbScale{}.ceilingDb);
  const AudioClip clip = steady(-20.0, 4.0);
  feed(follower, clip, 4096);
  ClipSource source(clip);
  const DbScale whole = scaleFor(summarise(source));
  EXPECT_NEAR(follower.scale().floorDb, whole.floorDb, 0.1);
  EXPECT_NEAR(follower.scale().ceilingDb, whole.ceilingDb, 0.1);
  follower.reset();
  EXPECT_FALSE(follower.levelLufs().has_value());
}

// How the sound is cut into calls does not change a single reading.
TEST(LoudnessFollower, BlockSizeDoesNotMatter) {
  AudioClip clip = steady(-30.0, 2.0);
  const AudioClip loud = steady(-12.0, 2.0);
  clip.left.insert(clip.left.end(), loud.left.begin(), loud.left.end());
  clip.right.insert(clip.right.end(), loud.right.begin(), loud.right.end());
  LoudnessFollower whole(48000);
  feed(whole, clip, clip.left.size());
  for (const size_t block : {size_t{1}, size_t{777}, size_t{4800}, size_t{65536}}) {
    LoudnessFollower cut(48000);
    feed(cut, clip, block);
    ASSERT_TRUE(cut.levelLufs().has_value());
    EXPECT_DOUBLE_EQ(*cut.levelLufs(), *whole.levelLufs()) << "blocks of " << block;
  }
}

TEST(LoudnessFollower, RefusesRatesTheMeterCannotTake) {
  for (const int32_t rate : {0, -44100, 5}) {
    EXPECT_THROW(LoudnessFollower follower(rate), HostError) << rate << " Hz";
  }
}

} // namespace loudness_following

// ---- White box: analysis --------------------------------------------------------------------

// The byte the documented scale gives a level in dB.
uint8_t scaledByte(double levelDb, DbScale scale) {
  const double scaled = 255.0 * (levelDb - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
  return static_cast<uint8_t>(std::clamp(std::round(scaled), 0.0, 255.0));
}

// One analysis block holding a whole number of cycles: a sine centred on FFT bin `bin`.
std::vector<float> binCentredBlock(int32_t bin, double amplitude) {
  std::vector<float> block(static_cast<size_t>(kWindowSize));
  for (size_t n = 0; n < block.size(); ++n) {
    block[n] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / kWindowSize));
  }
  return block;
}

TEST(Analysis, BinCentredSineLightsItsBinAndTheTwoNeighboursOnly) {
  // Through a periodic Hann window such a sine reaches its amplitude at its bin and half of it
  // at each neighbour, and exactly nothing elsewhere.
  const DbScale scale{-80.0, 0.0};
  constexpr double kAmplitude = 0.5;
  SpectrumAnalysis analysis(Bands::Linear, scale);
  for (const int32_t bin : {2, 16, 100, 254}) {
    SCOPED_TRACE(::testing::Message() << "bin " << bin);
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    const std::vector<float> block = binCentredBlock(bin, kAmplitude);
    analysis.record(block, block, record);
    const uint8_t *const bins = record.data() + VQ_FIRST_SPECTRUM_OFFSET;
    for (int32_t k = 0; k < VQ_SPECTRUM_BINS; ++k) {
      const int32_t distance = std::abs(k - bin);
      const uint8_t expected = distance == 0 ? scaledByte(20.0 * std::log10(kAmplitude), scale)
                               : distance == 1
                                   ? scaledByte(20.0 * std::log10(kAmplitude / 2.0), scale)
                                   : uint8_t{0};
      EXPECT_EQ(bins[static_cast<size_t>(k)], expected) << "at bin " << k;
    }
  }
}

TEST(Analysis, LeftFillsTheFirstSpectrumRightTheSecondTheRestIsZero) {
  SpectrumAnalysis analysis(Bands::Linear, DbScale{});
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record;
  record.fill(0xAA);
  const std::vector<float> silence(static_cast<size_t>(kWindowSize), 0.0f);
  analysis.record(binCentredBlock(40, 0.5), silence, record);
  for (size_t i = 0; i < VQ_FIRST_SPECTRUM_OFFSET; ++i) {
    ASSERT_EQ(record[i], 0) << "host byte " << i;
  }
  EXPECT_GT(record[VQ_FIRST_SPECTRUM_OFFSET + 40], 0);
  EXPECT_EQ(record[VQ_FIRST_SPECTRUM_OFFSET + 10], 0);
  for (size_t i = VQ_SECOND_SPECTRUM_OFFSET; i < VQ_ANALYSIS_RECORD_SIZE; ++i) {
    ASSERT_EQ(record[i], 0) << "second spectrum byte " << i - VQ_SECOND_SPECTRUM_OFFSET;
  }
}

TEST(Analysis, LevelByteFollowsTheDecibelScale) {
  const DbScale scale{-60.0, -10.0};
  // the magnitude a centred sine of level `db` dB reaches through the window
  const auto magnitude = [](double db) { return kWindowSize / 4.0 * std::pow(10.0, db / 20.0); };
  struct Case {
    double magnitude;
    uint8_t expected;
  };
  const Case cases[] = {
      {magnitude(-60.0), 0},
      {magnitude(-10.0), 255},
      {magnitude(-30.0), 153},
      {magnitude(-90.0), 0},
      {magnitude(+6.0), 255},
      {magnitude(-50.0), 51},
      {0.0, 0},
      {std::nan(""), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(levelByte(c.magnitude, scale), c.expected) << "magnitude " << c.magnitude;
  }
}

// ---- White box: which samples a frame shows ----------------------------------------------------

TEST(FrameRule, FrameCountCoversTheAudioExactly) {
  struct Case {
    int64_t samples;
    int32_t rate;
    int32_t fps;
    int64_t frames;
  };
  const Case cases[] = {
      {48000, 48000, 30, 30},
      {48001, 48000, 30, 31},
      {1, 44100, 30, 1},
      {0, 44100, 30, 0},
      {1470, 44100, 30, 1},
      {1471, 44100, 30, 2},
      {44100 * 3600, 44100, 60, 216000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(framesOf(c.samples, c.rate, FrameRate{c.fps, 1}), c.frames)
        << c.samples << " samples at " << c.rate << " Hz, " << c.fps << " fps";
  }
}

} // namespace
