// The frames of a sound that comes in pieces (playerkit/frame_stream.h) against the frames of the
// whole sound: the same records, the same count, however the sound is cut, and a frame ready only
// once its sound is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/input/clip_source.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_stream.h"
#include "tests/support/sounds.h"

namespace {

using namespace vq::host;
using Record = std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE>;

// Every record of `clip` given to a FrameStream in pieces of `piece` samples, frames `height`
// rows high; each frame is taken as soon as it is ready, and only then. With `skipEvery`, every
// such frame is skipped (left out, as a frame too late to show), its record left empty.
std::vector<Record> streamed(const AudioClip &clip, FrameRate fps, Bands bands, Levels levels,
                             size_t piece, int32_t height, int64_t skipEvery = 0) {
  FrameStream stream(fps, bands, levels, "the ends");
  std::vector<Record> records;
  std::vector<float> interleaved;
  const auto take = [&] {
    while (stream.ready()) {
      records.emplace_back();
      if (skipEvery > 0 && stream.next() % skipEvery == skipEvery - 1) {
        stream.skip();
      } else {
        stream.record(height, records.back());
      }
    }
  };
  for (size_t at = 0; at < clip.left.size(); at += piece) {
    interleaved.clear();
    for (size_t i = at; i < std::min(at + piece, clip.left.size()); ++i) {
      interleaved.push_back(clip.left[i]);
      interleaved.push_back(clip.right[i]);
    }
    stream.push(interleaved, 2);
    take();
    // Nothing is ready whose blocks reach past the sound that came.
    EXPECT_FALSE(stream.ready());
  }
  stream.end();
  take();
  return records;
}

TEST(FrameStream, GivesTheWholeSoundsFramesHoweverItIsCut) {
  struct Case {
    FrameRate fps;
    Bands bands;
    double seconds;
  };
  // Rates above the sample rate have frames of no sample or one: a short sound holds many.
  const Case cases[] = {
      {{30, 1}, Bands::Log, 0.6123},       {{25, 1}, Bands::Linear, 0.6123},
      {{30000, 1001}, Bands::Log, 0.6123}, {{240, 1}, Bands::Linear, 0.6123},
      {{48000, 1}, Bands::Log, 0.0512},    {{96001, 2}, Bands::Linear, 0.0512},
  };
  const DbScale fixed{-70.0, -10.0};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.fps.numerator) + "/" + std::to_string(c.fps.denominator) +
                 (c.bands == Bands::Log ? " log" : " linear"));
    const AudioClip clip = vq::host::testing::music(kAnalysisRate, c.seconds);
    const int64_t count = framesOf(clip.sampleCount(), kAnalysisRate, c.fps);
    ClipSource source(clip, 1000);
    FrameAnalyser whole(source, AnalysisSettings{c.fps, 0.0, c.bands, fixed});
    std::vector<Record> expected(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
      whole.record(k, expected[static_cast<size_t>(k)]);
    }
    for (const size_t piece : {size_t{7}, size_t{441}, size_t{1024}, size_t{100000}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      const std::vector<Record> records =
          streamed(clip, c.fps, c.bands, Levels{fixed.floorDb, fixed.ceilingDb}, piece, 200);
      ASSERT_EQ(records.size(), expected.size());
      for (size_t k = 0; k < records.size(); ++k) {
        ASSERT_EQ(records[k], expected[k]) << "frame " << k;
      }
    }
    // Frames left out leave the others as they were.
    const std::vector<Record> skipping =
        streamed(clip, c.fps, c.bands, Levels{fixed.floorDb, fixed.ceilingDb}, 1024, 200, 3);
    ASSERT_EQ(skipping.size(), expected.size());
    for (size_t k = 0; k < skipping.size(); ++k) {
      if (k % 3 != 2) {
        ASSERT_EQ(skipping[k], expected[k]) << "frame " << k << ", every third left out";
      }
    }
  }
}

TEST(FrameStream, TheFollowedWindowHangsOnTheSoundNotOnItsPieces) {
  // Following the loudness, each frame's window is placed from the sound that frame reads, so
  // the records are the same whatever pieces the sound came in.
  const AudioClip clip = vq::host::testing::music(kAnalysisRate, 4.1);
  struct Case {
    Levels levels;
    const char *what;
  };
  const Case cases[] = {{{}, "both ends following"},
                        {{-80.0, std::nullopt}, "the floor given"},
                        {{std::nullopt, -5.0}, "the ceiling given"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Record> first = streamed(clip, 30, Bands::Log, c.levels, 4096, 300);
    const std::vector<Record> second = streamed(clip, 30, Bands::Log, c.levels, 333, 300);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
  }
}

} // namespace
