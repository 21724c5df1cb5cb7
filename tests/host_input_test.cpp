// The preview host's input, end to end and through the decoder: the containers read (made by the
// ffmpeg program), the multichannel downmix, paths that are not audio files, files that would
// make the host open other files or addresses, the frame limit, the module's settings on the
// command line, and `settings show`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "host/input/audio_decoder.h"
#include "host/input/containers.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/host_error.h"
#include "tests/support/host.h"

namespace {

using namespace vq::host;
using namespace vq::host::testing;

Channel sine(int32_t rate, double seconds, double hz, double amplitude) {
  Channel out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// Everything a decoder gives, channel by channel.
struct Decoded {
  int32_t rate = 0;
  int32_t channels = 0;
  Channel left;
  Channel right;
};

Decoded decodeAll(const std::string &path) {
  AudioDecoder decoder(path);
  Decoded all{decoder.sampleRate(), decoder.channels(), {}, {}};
  Channel left;
  Channel right;
  while (decoder.read(left, right)) {
    EXPECT_EQ(left.size(), right.size());
    all.left.insert(all.left.end(), left.begin(), left.end());
    all.right.insert(all.right.end(), right.begin(), right.end());
  }
  return all;
}

double rms(const Channel &samples, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to && i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
  }
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

class Input : public HostTest {
protected:
  // Converts in.wav with the ffmpeg program; the test is skipped where it cannot.
  void convert(const std::string &to, const std::vector<std::string> &options) {
    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(to);
    const ProgramRun run = runIn(dir, "ffmpeg", arguments);
    ASSERT_EQ(run.status, 0) << "ffmpeg: " << run.err;
  }
};

// The containers read, each with a 1 kHz tone in the left channel and 3 kHz in the right: both
// come out, in their channels, at the right length.
struct FormatCase {
  const char *name;
  const char *file;
  std::vector<std::string> options; // ffmpeg's, after the input
};

void PrintTo(const FormatCase &c, std::ostream *out) { *out << c.name; }

class Formats : public Input, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, DecodeToTheirChannelsAndLength) {
  const FormatCase &c = GetParam();
  constexpr int32_t kRate = 48000;
  writeWav(path("in.wav"), kRate, {sine(kRate, 2.0, 1000.0, 0.5), sine(kRate, 2.0, 3000.0, 0.5)});
  std::vector<std::string> options = {"-i", "in.wav"};
  if (std::string(c.name) == "VideoSoundTrack") {
    options = {"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=2", "-i", "in.wav"};
  }
  options.insert(options.end(), c.options.begin(), c.options.end());
  convert(c.file, options);

  const Decoded decoded = decodeAll(path(c.file));
  EXPECT_EQ(decoded.rate, kRate);
  EXPECT_NEAR(static_cast<double>(decoded.left.size()), 2.0 * kRate, 0.05 * kRate);
  // Each channel holds its own tone: analysed, the left one peaks at 1 kHz, the right at 3 kHz.
  AudioDecoder decoder(path(c.file));
  FrameAnalyser analyser(decoder, AnalysisSettings{{10, 1}, 0.0, Bands::Linear, DbScale{}});
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  analyser.record(10, record);
  const auto peakBin = [&record](size_t offset) {
    const auto first = record.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::max_element(first, first + VQ_SPECTRUM_BINS) - first;
  };
  EXPECT_NEAR(static_cast<double>(peakBin(VQ_FIRST_SPECTRUM_OFFSET)),
              1000.0 * kWindowSize / kAnalysisRate, 1.0);
  EXPECT_NEAR(static_cast<double>(peakBin(VQ_SECOND_SPECTRUM_OFFSET)),
              3000.0 * kWindowSize / kAnalysisRate, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Formats,
    ::testing::Values(
        FormatCase{"Wav", "out.wav", {"-c:a", "pcm_s24le"}}, FormatCase{"W64", "out.w64", {}},
        FormatCase{"Aiff", "out.aiff", {}}, FormatCase{"Caf", "out.caf", {}},
        FormatCase{"Au", "out.au", {}}, FormatCase{"Flac", "out.flac", {}},
        FormatCase{"VorbisInOgg", "out.ogg", {"-c:a", "libvorbis"}},
        FormatCase{"OpusInOgg", "out.opus", {"-c:a", "libopus"}},
        FormatCase{"Mp3", "out.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        FormatCase{"Mp2", "out.mp2", {}}, FormatCase{"AdtsAac", "out.aac", {}},
        FormatCase{"Ac3", "out.ac3", {}}, FormatCase{"Eac3", "out.eac3", {}},
        FormatCase{"WavPack", "out.wv", {}}, FormatCase{"Tta", "out.tta", {}},
        FormatCase{"AlacInM4a", "alac.m4a", {"-c:a", "alac"}},
        FormatCase{"PcmInAvi", "out.avi", {"-c:a", "pcm_s16le"}},
        FormatCase{"AacInFlv", "out.flv", {"-c:a", "aac"}},
        FormatCase{"Mp2InMpegTs", "out.ts", {"-c:a", "mp2"}},
        FormatCase{"Mp2InMpegPs", "out.mpg", {"-c:a", "mp2"}},
        FormatCase{"PcmInNut", "out.nut", {"-c:a", "pcm_s16le"}},
        FormatCase{"AacInM4a", "out.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        FormatCase{"Wma", "out.wma", {"-c:a", "wmav2", "-b:a", "128k"}},
        FormatCase{"FlacInMatroska", "out.mka", {"-c:a", "flac"}},
        FormatCase{"OpusInWebm", "out.webm", {"-c:a", "libopus", "-b:a", "128k"}},
        FormatCase{"VideoSoundTrack",
                   "out.mp4",
                   {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}}),
    [](const auto &test) { return std::string(test.param.name); });

// Every seed of the audio fuzzer's corpus is a sound file that reads to its end.
TEST(Corpus, EverySeedOfTheAudioFuzzerReads) {
  size_t seeds = 0;
  for (const auto &entry : fs::directory_iterator(VQ_AUDIO_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    const Decoded decoded = decodeAll(entry.path().string());
    EXPECT_GT(decoded.rate, 0);
    EXPECT_GT(decoded.left.size(), size_t{0});
    ++seeds;
  }
  EXPECT_GT(seeds, size_t{0}) << "no seeds in " << VQ_AUDIO_CORPUS;
}

// Every container named as read is one that the installed libavformat has: a misspelt name
// would quietly refuse a whole kind of file.
TEST(Containers, EveryNameReadIsADemuxerOfLibavformat) {
  std::string_view names = readContainers();
  while (!names.empty()) {
    const size_t comma = names.find(',');
    const std::string name(names.substr(0, comma));
    EXPECT_NE(av_find_input_format(name.c_str()), nullptr) << name;
    EXPECT_EQ(containerRefusal(name, ""), "") << name;
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
  }
}

// A four-channel ProTracker module ("M.K."), made byte by byte: one sample, a sine of 8 steps
// per cycle looped, played in the first channel (the left one) at period 428 for 8 rows, after
// which a pattern break in the second channel ends the song. At the Amiga's PAL clock
// (7093789.2 / (2 * 428) = 8287 steps a second) that is a 1036 Hz tone for 8 rows of 6 ticks
// at 125 BPM: 0.96 s.
std::string trackerModule() {
  std::string mod(20, '\0'); // the song's name
  mod.replace(0, 4, "tone");
  constexpr int kSampleWords = 32; // 64 bytes: 8 cycles of the sine
  for (int sample = 0; sample < 31; ++sample) {
    std::string header(30, '\0'); // name (22), length, finetune, volume, loop start, loop length
    if (sample == 0) {
      header[22] = 0;
      header[23] = kSampleWords;
      header[25] = 64;           // full volume
      header[29] = kSampleWords; // loop over the whole sample
    } else {
      header[29] = 1; // an empty sample's loop length is one word
    }
    mod += header;
  }
  mod += static_cast<char>(1);    // one position in the song
  mod += static_cast<char>(0x7f); // the restart byte old trackers wrote
  mod += std::string(128, '\0');  // the positions: pattern 0
  mod += "M.K.";
  std::string pattern(64 * 4 * 4, '\0'); // 64 rows of 4 channels, 4 bytes a cell
  const auto cell = [&pattern](int row, int channel) {
    return pattern.begin() + (row * 4 + channel) * 4;
  };
  constexpr int kPeriod = 428;
  const char note[] = {static_cast<char>(kPeriod >> 8), static_cast<char>(kPeriod & 0xff), 0x10, 0};
  std::copy(std::begin(note), std::end(note), cell(0, 0)); // sample 1, no effect
  const char patternBreak[] = {0, 0, 0x0d, 0};
  std::copy(std::begin(patternBreak), std::end(patternBreak), cell(7, 1));
  mod += pattern;
  for (int i = 0; i < kSampleWords * 2; ++i) {
    mod += static_cast<char>(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * i / 8.0)));
  }
  return mod;
}

// A tracker module is read through libavformat's libopenmpt demuxer: it decodes to its tone
// in its channel for its length, and renders end to end.
TEST_F(Input, TrackerModulesAreRead) {
  vq::testing::writeFile(path("tone.mod"), trackerModule());
  const Decoded decoded = decodeAll(path("tone.mod"));
  ASSERT_GT(decoded.rate, 0);
  // The song's 0.96 s, and the short fade libopenmpt adds after the last row.
  const double seconds = static_cast<double>(decoded.left.size()) / decoded.rate;
  EXPECT_GE(seconds, 0.96);
  EXPECT_LE(seconds, 1.2);
  EXPECT_GT(rms(decoded.left, 0, decoded.left.size() / 2), 0.05);

  AudioDecoder decoder(path("tone.mod"));
  FrameAnalyser analyser(decoder, AnalysisSettings{{10, 1}, 0.0, Bands::Linear, DbScale{}});
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  analyser.record(4, record);
  const auto left = record.begin() + VQ_FIRST_SPECTRUM_OFFSET;
  const auto peak = std::max_element(left, left + VQ_SPECTRUM_BINS) - left;
  EXPECT_NEAR(static_cast<double>(peak), 1036.0 * kWindowSize / kAnalysisRate, 1.0);

  const ProgramRun run = preview({"render", "tone.mod", "-o", "tone.png", "--size", "64x64"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "tone.png"));
}

// A 5.1 file with sound in one channel at a time: the centre and the surrounds reach both sides
// or their own side, the low-frequency channel neither, as the standard downmix has it.
TEST_F(Input, SurroundIsDownmixedWithTheStandardCoefficients) {
  constexpr int32_t kRate = 48000;
  const Channel tone = sine(kRate, 1.0, 1000.0, 0.5);
  const Channel quiet(tone.size(), 0.0f);
  // WAV channel order of 5.1: front left, front right, centre, LFE, back left, back right.
  struct Case {
    size_t channel;
    bool left;
    bool right;
  };
  const Case cases[] = {{0, true, false},  {1, false, true}, {2, true, true},
                        {3, false, false}, {4, true, false}, {5, false, true}};
  double frontLevel = 0.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "sound in channel " << c.channel);
    std::vector<Channel> channels(6, quiet);
    channels[c.channel] = tone;
    writeWav(path("surround.wav"), kRate, channels);
    convert("surround.flac", {"-i", "surround.wav", "-channel_layout", "5.1"});
    const Decoded decoded = decodeAll(path("surround.flac"));
    ASSERT_EQ(decoded.channels, 6);
    const double left = rms(decoded.left, 1000, decoded.left.size() - 1000);
    const double right = rms(decoded.right, 1000, decoded.right.size() - 1000);
    if (c.channel == 0) {
      frontLevel = left;
    }
    EXPECT_EQ(left > 1e-3, c.left) << left;
    EXPECT_EQ(right > 1e-3, c.right) << right;
    if (c.channel == 2) {
      // centre at -3 dB against a front channel
      EXPECT_NEAR(20.0 * std::log10(left / frontLevel), -3.0, 0.1);
      EXPECT_NEAR(left, right, 1e-4);
    }
  }
}

// A chained Ogg file whose second part has another channel count and rate: the downmix follows
// the change (it once read six channels out of a mono part's one), at one rate throughout.
TEST_F(Input, ChannelCountAndRateChangingMidwayAreFollowed) {
  for (const bool surroundFirst : {true, false}) {
    SCOPED_TRACE(surroundFirst ? "5.1 then mono" : "mono then 5.1");
    convert("mono.ogg",
            {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=1", "-ac", "1", "-c:a", "libvorbis"});
    convert("six.ogg",
            {"-f", "lavfi", "-i", "sine=f=880:r=44100:d=1", "-ac", "6", "-c:a", "libvorbis"});
    {
      std::ofstream chained(path("chained.ogg"), std::ios::binary);
      for (const char *part :
           surroundFirst ? std::array{"six.ogg", "mono.ogg"} : std::array{"mono.ogg", "six.ogg"}) {
        chained << std::ifstream(path(part), std::ios::binary).rdbuf();
      }
    }
    const Decoded decoded = decodeAll(path("chained.ogg"));
    // (Which of the two rates the stream reports at the start is libavformat's choice.)
    EXPECT_TRUE(decoded.rate == 48000 || decoded.rate == 44100) << decoded.rate;
    ASSERT_NEAR(static_cast<double>(decoded.left.size()), 2.0 * decoded.rate, 0.05 * decoded.rate);
    // Both parts are heard, on both sides.
    const size_t half = decoded.left.size() / 2;
    for (const Channel *side : {&decoded.left, &decoded.right}) {
      const auto margin = static_cast<size_t>(decoded.rate / 10);
      EXPECT_GT(rms(*side, margin, half - margin), 0.05);
      EXPECT_GT(rms(*side, half + margin, side->size() - margin), 0.05);
    }
  }
}

// Paths that are not audio files: a clear error naming the file and what it is, quickly, never
// a hang (a FIFO with no writer), a crash or a huge allocation.
struct BadInputCase {
  const char *name;
  const char *audio;
  std::vector<std::string> expected;
};

void PrintTo(const BadInputCase &c, std::ostream *out) { *out << c.name; }

class BadInput : public Input, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, IsRefusedNamingTheFileAndTheReason) {
  const BadInputCase &c = GetParam();
  ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.wav");
  // A FLAC file of 0.5 s whose header claims 2^36 samples (99 days): refused from what it
  // claims, before any decoding. (A WAV header's claim is not taken: libavformat goes by the size
  // of the file.)
  writeWav(path("in.wav"), 8000, {sine(8000, 0.5, 440.0, 0.3)});
  convert("claims-days.flac", {"-i", "in.wav", "-c:a", "flac"});
  {
    std::fstream flac(path("claims-days.flac"), std::ios::in | std::ios::out | std::ios::binary);
    // STREAMINFO starts at byte 8; its 36-bit sample count ends at byte 8 + 18.
    flac.seekg(21);
    const auto high = static_cast<char>(flac.get() | 0x0F);
    flac.seekp(21);
    flac.put(high);
    for (int i = 0; i < 4; ++i) {
      flac.put(static_cast<char>(0xFF));
    }
  }
  {
    // 100 KB of 16-bit mono samples at 1 Hz: 50,000 s, 1,500,000 frames at 30 fps.
    std::vector<Channel> channels = {Channel(50000, 0.0f)};
    writeWav(path("one-hertz.wav"), 1, channels, WavSamples::Pcm16);
  }
  {
    // An Ogg Vorbis file whose header pages are damaged: the Ogg reader's own reason is said.
    convert("damaged.ogg", {"-i", "in.wav", "-c:a", "libvorbis"});
    std::fstream ogg(path("damaged.ogg"), std::ios::in | std::ios::out | std::ios::binary);
    for (std::streamoff at = 100; at < 3000; at += 7) {
      ogg.seekg(at);
      const int byte = ogg.get();
      ogg.seekp(at);
      ogg.put(static_cast<char>(byte ^ 0x55));
    }
  }
  // The start of a record file of `analyse`, which some demuxer would take for its own.
  std::ofstream(path("song.vqrec"), std::ios::binary)
      << std::string("\x89VQREC\r\n\x01\0\0\0", 12) << std::string(4000, '\xFF');
  const ProgramRun run = preview({"render", c.audio, "-o", "out.png"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.status, -1) << "killed by a signal";
  for (const std::string &part : c.expected) {
    EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in: " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadInput,
    ::testing::Values(
        BadInputCase{"FifoWithoutWriter", "fifo.wav", {"fifo.wav", "FIFO"}},
        BadInputCase{
            "RecordFile", "song.vqrec", {"song.vqrec", "this is a record file: use --records"}},
        BadInputCase{"Folder", "folder.wav", {"folder.wav", "folder"}},
        BadInputCase{"DevZero", "/dev/zero", {"/dev/zero", "character device"}},
        BadInputCase{"TinyFileClaimingDays",
                     "claims-days.flac",
                     {"claims-days.flac", "says it lasts", "frames", "--max-frames"}},
        BadInputCase{"DamagedOggHeaders",
                     "damaged.ogg",
                     {"damaged.ogg", "libavformat cannot read it: ogg: "}},
        BadInputCase{"OneHertzWav",
                     "one-hertz.wav",
                     {"one-hertz.wav", "13:53:20", "1500000 frames", "--max-frames 1500000"}}),
    [](const auto &test) { return std::string(test.param.name); });

// A TCP listener on a loopback port that notes whether anything connected, and closes every
// connection at once (so a client that did connect fails fast instead of waiting for an answer).
class LoopbackListener {
public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto *const any = reinterpret_cast<sockaddr *>(&address);
    ok_ = fd_ >= 0 && ::bind(fd_, any, sizeof address) == 0 && ::listen(fd_, 8) == 0 &&
          ::getsockname(fd_, any, &length) == 0;
    port_ = ntohs(address.sin_port);
    if (ok_) {
      accepting_ = std::thread([this] {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
          connected_ = true;
          ::close(client);
        }
      });
    }
  }
  ~LoopbackListener() {
    if (accepting_.joinable()) {
      ::shutdown(fd_, SHUT_RDWR); // ends the accept above
      accepting_.join();
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  // Whether a connection came (or is waiting in the backlog).
  bool connected() const {
    pollfd waiting{fd_, POLLIN, 0};
    return connected_ || ::poll(&waiting, 1, 0) > 0;
  }

private:
  int fd_;
  bool ok_ = false;
  int port_ = 0;
  std::atomic<bool> connected_ = false;
  std::thread accepting_;
};

// Sees every open of one file (inotify reports it as the open happens).
class OpenWatch {
public:
  explicit OpenWatch(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ok_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;

  bool ok() const { return ok_; }
  bool opened() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

private:
  int fd_;
  bool ok_ = false;
};

// Files disguised as MP3 whose container names other files or addresses: refused with what
// they are, before anything they name is reached. {PORT} is a loopback port the test listens on,
// watched.wav a sound file beside them that the test watches.
struct ElsewhereCase {
  const char *name;
  const char *text;
  const char *kind;
};

void PrintTo(const ElsewhereCase &c, std::ostream *out) { *out << c.name; }

class ElsewhereInput : public Input, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(ElsewhereInput, IsRefusedWithoutReachingWhatItNames) {
  const ElsewhereCase &c = GetParam();
  writeWav(path("watched.wav"), 8000, {sine(8000, 0.5, 440.0, 0.3)});
  const LoopbackListener listener;
  ASSERT_TRUE(listener.ok()) << std::strerror(errno);
  const OpenWatch watch(path("watched.wav"));
  ASSERT_TRUE(watch.ok()) << std::strerror(errno);
  std::string text = c.text;
  if (const size_t at = text.find("{PORT}"); at != std::string::npos) {
    text.replace(at, 6, std::to_string(listener.port()));
  }
  std::ofstream(path("evil.mp3"), std::ios::binary) << text;

  const ProgramRun run = preview({"render", "evil.mp3", "-o", "out.png", "--size", "64x64"});
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string &part : {std::string("evil.mp3"), std::string(c.kind)}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in: " << run.err;
  }
  EXPECT_FALSE(listener.connected()) << "the render connected to 127.0.0.1:" << listener.port();
  EXPECT_FALSE(watch.opened()) << "the render opened watched.wav";
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ElsewhereInput,
    ::testing::Values(
        ElsewhereCase{"HlsPlaylistOfAnAddress",
                      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                      "http://127.0.0.1:{PORT}/seg.ts\n#EXT-X-ENDLIST\n",
                      "is an HLS playlist, which names other files or addresses"},
        ElsewhereCase{"HlsPlaylistOfALocalFile",
                      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                      "watched.wav\n#EXT-X-ENDLIST\n",
                      "is an HLS playlist"},
        ElsewhereCase{"ConcatenationOfALocalFile", "ffconcat version 1.0\nfile watched.wav\n",
                      "is a concatenation list, which names other files"},
        ElsewhereCase{"ConcatenationOfAnAddress",
                      "ffconcat version 1.0\nfile 'http://127.0.0.1:{PORT}/x.wav'\n",
                      "is a concatenation list"},
        ElsewhereCase{"SessionDescriptionOfALoopbackStream",
                      "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                      "m=audio {PORT} RTP/AVP 0\n",
                      "is a session description (SDP), which names network addresses"}),
    [](const auto &test) { return std::string(test.param.name); });

// Other containers that are not sound: refused, naming the kind libavformat found.
TEST_F(Input, ContainersThatAreNotSoundAreRefusedByKind) {
  // The smallest PNG: one black pixel.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
      0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xaf, 0xa4, 0x71, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::ofstream(path("picture.mp3"), std::ios::binary)
      .write(reinterpret_cast<const char *>(png), sizeof png);
  const ProgramRun run = preview({"render", "picture.mp3", "-o", "out.png"});
  EXPECT_EQ(run.status, 1);
  for (const std::string part : {"picture.mp3", "'png_pipe' format", "not one of the sound"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in: " << run.err;
  }
}

// The frame count and the video's length are said before the render; over the limit nothing is
// rendered and the message says how to lift it.
TEST_F(Input, FrameCountIsSaidAndTheLimitHolds) {
  writeWav(path("in.wav"), 8000, {sine(8000, 2.0, 440.0, 0.3)});
  const ProgramRun refused =
      preview({"render", "in.wav", "-o", "frames/", "--size", "32x32", "--max-frames", "59"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("60 frames"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--max-frames 60"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "frames" / "frame_000000.png"));

  const ProgramRun done =
      preview({"render", "in.wav", "-o", "frames/", "--size", "32x32", "--max-frames", "60"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.err.find("60 frames, 2 s of video at 30 fps"), std::string::npos) << done.err;
  EXPECT_TRUE(fs::exists(dir / "frames" / "frame_000059.png"));
}

// --set reaches the module on top of a profile, whose other values stay.
TEST_F(Input, SetOverridesTheProfileAndKeepsItsOtherValues) {
  writeWav(path("in.wav"), 44100, {sine(44100, 1.0, 1000.0, 0.5)});
  // Hue 4 (blue) everywhere; with Inverted=0 the module writes red and blue swapped, so the host
  // reads the module's blue as red.
  std::ofstream(path("blue.ini")) << "[Velquorandine]\nMinHue=4\nMaxHue=4\n";
  const auto litColours = [this](const std::vector<std::string> &more) {
    std::vector<std::string> arguments = {"render", "in.wav", "-o",        "out.png",
                                          "--size", "64x64",  "--profile", "blue.ini"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const Picture picture = readPng(path("out.png"));
    int64_t red = 0;
    int64_t blue = 0;
    int64_t lit = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        const Rgb pixel = picture.rgb(x, y);
        if (pixel != kBlack && pixel != kWhite) {
          red += pixel.red;
          blue += pixel.blue;
          ++lit;
        }
      }
    }
    EXPECT_GT(lit, 0);
    return std::pair{red, blue};
  };
  const auto [profileRed, profileBlue] = litColours({});
  EXPECT_EQ(profileRed, 0);
  EXPECT_GT(profileBlue, 0);
  const auto [setRed, setBlue] = litColours({"--set", "Inverted=0"});
  EXPECT_GT(setRed, 0);
  EXPECT_EQ(setBlue, 0);
  // The last of a key wins.
  const auto [backRed, backBlue] = litColours({"--set", "Inverted=0", "--set", "Inverted=1"});
  EXPECT_EQ(backRed, 0);
  EXPECT_GT(backBlue, 0);
  // A key in any case the module reads, with the blanks it trims; the last value of a key wins
  // whatever the case of each.
  const auto [caseRed, caseBlue] = litColours({"--set", " inverted =0"});
  EXPECT_GT(caseRed, 0);
  EXPECT_EQ(caseBlue, 0);
  const auto [mixedRed, mixedBlue] = litColours({"--set", "INVERTED=0", "--set", "Inverted=1"});
  EXPECT_EQ(mixedRed, 0);
  EXPECT_GT(mixedBlue, 0);
}

struct SetCase {
  const char *name;
  std::vector<std::string> arguments;
  std::vector<std::string> expected;
};

void PrintTo(const SetCase &c, std::ostream *out) { *out << c.name; }

class SetErrors : public HostTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetErrors, NameTheOptionAndTheProblem) {
  writeWav(path("in.wav"), 8000, {sine(8000, 0.5, 440.0, 0.3)});
  std::vector<std::string> arguments = {"render", "in.wav", "-o", "out.png"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ProgramRun run = preview(arguments);
  EXPECT_EQ(run.status, 2);
  for (const std::string &part : GetParam().expected) {
    EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in: " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, SetErrors,
    ::testing::Values(
        SetCase{"UnknownKey", {"--set", "Enhanse=1"}, {"--set", "Enhanse", "Enhance"}},
        SetCase{"NotANumber", {"--set", "Enhance=yes"}, {"--set", "Enhance", "not a whole number"}},
        SetCase{"OutOfRange", {"--set", "MaxHue=9"}, {"--set", "MaxHue", "out of range", "6"}},
        SetCase{"NoEquals", {"--set", "Enhance"}, {"--set", "KEY=VALUE"}},
        SetCase{"LongerThanRead", {"--set", "Enhance=00001"}, {"Enhance", "4 characters"}},
        SetCase{"LineBreakInTheValue", {"--set", "MaxHue=3\nEnhance=1"}, {"--set", "MaxHue"}},
        SetCase{"NotANumberInAnotherCase",
                {"--set", "maxhue=0.5.5"},
                {"--set", "MaxHue", "not a number", "uses 0.500000"}},
        SetCase{"UnknownBands", {"--bands", "mel"}, {"--bands", "mel"}},
        SetCase{"ZeroMaxFrames", {"--max-frames", "0"}, {"--max-frames"}}),
    [](const auto &test) { return std::string(test.param.name); });

// `settings show` says what is wrong before it prints anything.
using SettingsShow = HostTest;

TEST_F(SettingsShow, RefusesWhatIsNotAProfileBeforePrinting) {
  ASSERT_EQ(mkfifo(path("fifo.ini").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.ini");
  struct Case {
    std::string profile;
    std::string expected;
  };
  const Case cases[] = {{"missing.ini", "no such file"},
                        {"folder.ini", "folder"},
                        {"fifo.ini", "FIFO"},
                        {"/dev/zero", "character device"}};
  for (const Case &c : cases) {
    const ProgramRun run = preview({"settings", "show", c.profile});
    EXPECT_EQ(run.status, 2) << c.profile;
    EXPECT_EQ(run.out, "") << c.profile;
    EXPECT_NE(run.err.find(c.profile), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
}

TEST_F(SettingsShow, WarnsAboutEveryValueItCannotTakeAsWritten) {
  std::ofstream(path("odd.ini")) << "[Velquorandine]\nEnhance=yes\nMaxHue=9\nMinHue=1.5\n"
                                    "Brightness=0.5x\nColour=3\nSaturation=0.5\n"
                                    "[Other]\nNotOurs=1\n";
  const ProgramRun run = preview({"settings", "show", "odd.ini"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("[Velquorandine]"), std::string::npos);
  EXPECT_NE(run.out.find("MaxHue=6.000000"), std::string::npos) << run.out;
  for (const std::string part : {"Enhance: 'yes' is not a whole number",
                                 "MaxHue: 9 is out of range (at most 6); the module uses 6.000000",
                                 "Brightness: '0.5x' is not a number", "unknown key 'Colour'"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in: " << run.err;
  }
  // Good values and other sections draw no warning.
  EXPECT_EQ(run.err.find("MinHue:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Saturation:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("NotOurs"), std::string::npos) << run.err;
}

} // namespace
