#include "host/output/video_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/common/host_error.h"
#include "host/output/pipe_size.h"

extern char **environ;

namespace vq::host {
namespace {

constexpr const char *kFfmpeg = "ffmpeg";
constexpr size_t kMessageTail = 4000; // how much of ffmpeg's error output an error repeats

std::string lowerExtension(const std::string &path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string fileUrl(const std::string &path) { return "file:" + path; }

} // namespace

std::optional<VideoFormat> videoFormatOf(const std::string &path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".mp4") {
    return VideoFormat::Mp4;
  }
  if (extension == ".mkv") {
    return VideoFormat::Mkv;
  }
  if (extension == ".webm") {
    return VideoFormat::Webm;
  }
  if (extension == ".mov") {
    return VideoFormat::Mov;
  }
  return std::nullopt;
}

bool keepsAlpha(VideoFormat format) {
  return format == VideoFormat::Webm || format == VideoFormat::Mov;
}

bool needsEvenSize(VideoFormat format) { return format != VideoFormat::Mov; }

PipeFormat pipeFormatFor(VideoFormat format, bool transparent) {
  switch (format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv:
    return PipeFormat::Yuv420p;
  case VideoFormat::Webm:
    return transparent ? PipeFormat::Yuva420p : PipeFormat::Yuv420p;
  case VideoFormat::Mov:
    break;
  }
  // ProRes 4444 is 4:4:4 at 10 bits: ffmpeg converts from RGBA itself.
  return PipeFormat::Rgba;
}

std::vector<std::string> ffmpegArguments(const VideoSettings &settings) {
  const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
  const bool yuv = settings.input != PipeFormat::Rgba;
  const char *const pipeFormat = settings.input == PipeFormat::Yuv420p    ? "yuv420p"
                                 : settings.input == PipeFormat::Yuva420p ? "yuva420p"
                                                                          : "rgba";
  std::vector<std::string> arguments = {kFfmpeg,     "-hide_banner", "-nostats",
                                        "-loglevel", "error",        "-y"};
  const auto add = [&](std::initializer_list<const char *> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
  };
  // input 0: the frames on standard input; Y'CbCr from the host says what it is
  add({"-f", "rawvideo", "-pix_fmt", pipeFormat, "-video_size", size.c_str()});
  arguments.push_back("-framerate");
  arguments.push_back(frameRateText(settings.fps));
  if (yuv) {
    add({"-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
         "bt709"});
  }
  add({"-i", "pipe:0"});
  // input 1: the soundtrack
  arguments.push_back("-i");
  arguments.push_back(fileUrl(settings.audioPath));
  add({"-map", "0:v:0", "-map", "1:a:0"});
  const bool alpha = settings.transparent && keepsAlpha(settings.format);
  // H.264 and VP9: BT.709, limited range, and the file says so, since players assume BT.709 for
  // video of this kind; then the colours come back as the module drew them. From RGBA, ffmpeg
  // converts with that matrix. (ffmpeg's ProRes encoder writes no colour tags, so .mov keeps
  // ffmpeg's default matrix, which its decoders assume for an untagged file.)
  const auto addBt709 = [&] {
    if (!yuv) {
      add({"-vf", "scale=out_color_matrix=bt709"});
    }
    add({"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
  };
  switch (settings.format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv:
    addBt709();
    add({"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
         "-b:a", "192k"});
    if (settings.format == VideoFormat::Mp4) {
      add({"-movflags", "+faststart"}); // index first, so playback starts before the download ends
    }
    break;
  case VideoFormat::Webm:
    addBt709();
    add({"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
         "-row-mt", "1", "-pix_fmt", alpha ? "yuva420p" : "yuv420p", "-c:a", "libopus", "-b:a",
         "160k"});
    break;
  case VideoFormat::Mov:
    add({"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
         alpha ? "yuva444p10le" : "yuv444p10le", "-c:a", "aac", "-b:a", "192k"});
    break;
  }
  arguments.push_back(fileUrl(settings.outputPath));
  return arguments;
}

VideoWriter::VideoWriter(const VideoSettings &settings) : settings_(settings) {
  // ffmpeg's messages go to a temporary file rather than a pipe, so a chatty ffmpeg can never
  // block while we block writing its input.
  std::error_code error;
  std::string messagesName =
      (std::filesystem::temp_directory_path(error) / "velquorandine-ffmpeg-XXXXXX").string();
  messages_ = mkostemp(messagesName.data(), O_CLOEXEC);
  if (messages_ < 0) {
    throw HostError(std::string("cannot create a temporary file for ffmpeg: ") +
                    std::strerror(errno));
  }
  unlink(messagesName.c_str());

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    close(messages_);
    throw HostError(std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno));
  }

  const std::vector<std::string> arguments = ffmpegArguments(settings_);
  std::vector<char *> argv;
  for (const std::string &argument : arguments) {
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, messages_, STDERR_FILENO);
  // An ignored signal stays ignored across exec. We ignore SIGPIPE ourselves, and whoever
  // started us may have ignored SIGCHLD; ffmpeg gets the defaults of both, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int spawned = posix_spawnp(&child_, kFfmpeg, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  input_ = pipeEnds[1];
  enlargePipe(input_,
              2 * static_cast<size_t>(settings_.width) * static_cast<size_t>(settings_.height) * 4);
  if (spawned != 0) {
    child_ = -1;
    close(input_);
    close(messages_);
    input_ = messages_ = -1;
    if (spawned == ENOENT) {
      throw HostError("cannot start ffmpeg: it is not on PATH (Debian package: ffmpeg)");
    }
    throw HostError(std::string("cannot start ffmpeg: ") + std::strerror(spawned));
  }
}

VideoWriter::~VideoWriter() {
  if (child_ > 0) {
    close(input_);
    kill(child_, SIGTERM);
    waitForExit();
  }
  if (messages_ >= 0) {
    close(messages_);
  }
}

void VideoWriter::writeFrame(std::span<const uint8_t> frame) {
  const uint8_t *data = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    const ssize_t written = write(input_, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // EPIPE: ffmpeg has stopped reading, most likely because it failed; its messages say why.
      fail("ffmpeg stopped taking frames");
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

void VideoWriter::finish() {
  close(input_);
  input_ = -1;
  const std::optional<int> status = waitForExit();
  if (!status) {
    // Without its exit status there is no telling whether ffmpeg finished the file.
    const std::string messages = ffmpegMessages();
    throw HostError("cannot learn whether ffmpeg wrote '" + outputName() +
                    "': waiting for it failed (" + std::strerror(waitError_) + ")" +
                    (messages.empty() ? std::string() : ":\n" + messages));
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    const std::string how = WIFEXITED(*status)
                                ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                : "killed by signal " + std::to_string(WTERMSIG(*status));
    const std::string messages = ffmpegMessages();
    throw HostError("ffmpeg could not write '" + outputName() + "' (" + how + ")" +
                    (messages.empty() ? std::string() : ":\n" + messages));
  }
}

void VideoWriter::fail(const std::string &what) {
  close(input_);
  input_ = -1;
  waitForExit();
  const std::string messages = ffmpegMessages();
  throw HostError(what + " while writing '" + outputName() + "'" +
                  (messages.empty() ? std::string() : ":\n" + messages));
}

std::optional<int> VideoWriter::waitForExit() {
  if (child_ <= 0) {
    waitError_ = ECHILD;
    return std::nullopt;
  }
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(child_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  child_ = -1;
  if (waited < 0) {
    waitError_ = errno;
    return std::nullopt;
  }
  return status;
}

std::string VideoWriter::outputName() const {
  return settings_.name.empty() ? settings_.outputPath : settings_.name;
}

std::string VideoWriter::ffmpegMessages() const {
  std::string text;
  if (messages_ < 0 || lseek(messages_, 0, SEEK_SET) != 0) {
    return text;
  }
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(messages_, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
  }
  if (text.size() > kMessageTail) {
    text = "..." + text.substr(text.size() - kMessageTail);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

namespace {

VideoFormat checkedFormat(const RenderOptions &options, VideoFormat format) {
  if (needsEvenSize(format) && (options.width % 2 != 0 || options.height % 2 != 0)) {
    throw UsageError("--size: " + std::filesystem::path(options.output).extension().string() +
                     " video needs an even width and height, got " + std::to_string(options.width) +
                     "x" + std::to_string(options.height));
  }
  if (options.background.transparent && !keepsAlpha(format) && !options.quiet) {
    std::fprintf(stderr,
                 "note: %s keeps no alpha channel, so the transparent background comes out "
                 "black; .webm and .mov keep it\n",
                 std::filesystem::path(options.output).extension().c_str());
  }
  return format;
}

} // namespace

VideoSink::VideoSink(const RenderOptions &options, VideoFormat format, const SinkContext &context)
    : file_((checkedFormat(options, format), options.output), *context.inputs) {
  const PipeFormat pipe = pipeFormatFor(format, options.background.transparent);
  if (pipe != PipeFormat::Rgba) {
    converter_.emplace(options.width, options.height, pipe == PipeFormat::Yuva420p);
  }
  writer_.emplace(VideoSettings{file_.temporaryPath(), context.soundtrack(), format, options.width,
                                options.height, options.fps, options.background.transparent, pipe,
                                options.output});
}

void VideoSink::write(int64_t, std::span<const uint8_t> pixels) {
  writer_->writeFrame(converter_ ? converter_->convert(pixels) : pixels);
}

void VideoSink::finish() {
  writer_->finish();
  writer_.reset();
  file_.commit(true);
}

void VideoSink::abort() noexcept {
  writer_.reset(); // stops ffmpeg
  file_.discard();
}

} // namespace vq::host
