// Helpers of the preview host's tests: generated WAV files, running the program, a fresh folder
// per test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

extern char **environ;

namespace vq::host::testing {

namespace fs = std::filesystem;

using Channel = std::vector<float>;

enum class WavSamples { Float32, Pcm16 };

// Writes a WAV file (libavformat's muxer) with any number of channels of equal length, as 32-bit
// floats or 16-bit integers (clipped to full scale).
inline void writeWav(const std::string &path, int32_t rate, const std::vector<Channel> &channels,
                     WavSamples samples = WavSamples::Float32) {
  const bool asFloat = samples == WavSamples::Float32;
  const int bytes = asFloat ? 4 : 2;
  const auto count = static_cast<int>(channels.size());
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<uint8_t> data;
  data.reserve(frames * channels.size() * static_cast<size_t>(bytes));
  for (size_t i = 0; i < frames; ++i) {
    for (const Channel &channel : channels) {
      uint8_t raw[4];
      if (asFloat) {
        std::memcpy(raw, &channel[i], 4);
      } else {
        const auto value = static_cast<int16_t>(
            std::lrint(32767.0 * std::clamp(static_cast<double>(channel[i]), -1.0, 1.0)));
        std::memcpy(raw, &value, 2);
      }
      data.insert(data.end(), raw, raw + bytes);
    }
  }
  AVFormatContext *format = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, "wav", nullptr), 0);
  AVStream *const stream = avformat_new_stream(format, nullptr);
  ASSERT_NE(stream, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = asFloat ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_PCM_S16LE;
  stream->codecpar->sample_rate = rate;
  av_channel_layout_default(&stream->codecpar->ch_layout, count);
  stream->codecpar->bits_per_coded_sample = 8 * bytes;
  stream->codecpar->block_align = count * bytes;
  stream->time_base = AVRational{1, rate};
  ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0) << path;
  EXPECT_GE(avformat_write_header(format, nullptr), 0);
  AVPacket *packet = av_packet_alloc();
  packet->data = data.data();
  packet->size = static_cast<int>(data.size());
  packet->pts = packet->dts = 0;
  packet->duration = static_cast<int64_t>(frames);
  if (!data.empty()) {
    EXPECT_GE(av_write_frame(format, packet), 0);
  }
  av_packet_free(&packet);
  EXPECT_GE(av_write_trailer(format), 0);
  avio_closep(&format->pb);
  avformat_free_context(format);
}

// A sine of `frequency` Hz and `amplitude`, rising over `fadeSeconds` with a raised cosine so
// that its start does not splash energy over the whole spectrum.
inline Channel fadedTone(int32_t rate, double seconds, double frequency, double amplitude,
                         double fadeSeconds = 0.2) {
  const auto samples = static_cast<size_t>(seconds * rate);
  Channel out(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double fade =
        t < fadeSeconds ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / fadeSeconds) : 1.0;
    out[i] =
        static_cast<float>(amplitude * fade * std::sin(2.0 * std::numbers::pi * frequency * t));
  }
  return out;
}

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb &) const = default;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

inline bool isRed(Rgb pixel) { return pixel.red > 0 && pixel.green == 0 && pixel.blue == 0; }

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0; // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> bytes;

  const uint8_t *at(int32_t x, int32_t y) const {
    return bytes.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
               static_cast<size_t>(channels);
  }
  Rgb rgb(int32_t x, int32_t y) const {
    const uint8_t *const p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  uint8_t alpha(int32_t x, int32_t y) const { return channels == 4 ? at(x, y)[3] : 255; }
};

// Reads a PNG in its own layout: RGBA if it has alpha, else RGB.
inline Picture readPng(const std::string &path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return picture;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  picture.width = static_cast<int32_t>(image.width);
  picture.height = static_cast<int32_t>(image.height);
  picture.channels = alpha ? 4 : 3;
  picture.bytes.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
  }
  return picture;
}

struct ProgramRun {
  int status = -1; // the exit status; -1 if the program was killed by a signal
  std::string out;
  // Standard error with the host's line wrapping undone (each break and the two-space indent
  // of the line after it joined back into one space), so that a test can look for a phrase
  // wherever the 80-column wrap fell; wrappedErr is what the program wrote.
  std::string err;
  std::string wrappedErr;
};

// `text` with every line break that the host's message wrapping made ("\n  ") turned back
// into the space it replaced.
inline std::string unwrapped(std::string text) {
  for (size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at + 1)) {
    text.replace(at, 3, " ");
  }
  return text;
}

using vq::testing::readFile;

// Starts `program` with `arguments` in the folder `cwd`, without a shell: standard input from
// /dev/null, standard output and error into the files `out` and `err`. The child's pid, or -1
// with the reason in `error`.
inline pid_t spawnIn(const fs::path &cwd, const std::string &program,
                     const std::vector<std::string> &arguments, const fs::path &out,
                     const fs::path &err, std::string &error) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = "cannot start " + program + ": " + std::strerror(spawned);
    return -1;
  }
  return child;
}

// Runs `program` with `arguments` in the folder `cwd`, without a shell.
inline ProgramRun runIn(const fs::path &cwd, const std::string &program,
                        const std::vector<std::string> &arguments) {
  const fs::path out = cwd / ".run-stdout";
  const fs::path err = cwd / ".run-stderr";
  ProgramRun run;
  const pid_t child = spawnIn(cwd, program, arguments, out, err, run.err);
  if (child < 0) {
    return run;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(out);
  run.wrappedErr = readFile(err);
  run.err = unwrapped(run.wrappedErr);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Sets an environment variable for one scope; afterwards it is as it was.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const std::string &value) : name_(name) {
    const char *const old = std::getenv(name);
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

#ifdef VQ_PREVIEW_PATH
// A fresh folder for each test, with the program run inside it.
class HostTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.ok());
    dir = scratch.path();
  }

  std::string path(const std::string &name) const { return (dir / name).string(); }
  ProgramRun preview(const std::vector<std::string> &arguments) const {
    return runIn(dir, VQ_PREVIEW_PATH, arguments);
  }

  vq::testing::TempFolder scratch; // removed with everything in it
  fs::path dir;
};

#endif

} // namespace vq::host::testing
