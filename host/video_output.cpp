#include "host/video_output.h"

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

#include "host/host_error.h"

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

std::vector<std::string> ffmpegArguments(const VideoSettings &settings) {
  const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
  std::vector<std::string> arguments = {
      kFfmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
      // input 0: the frames on standard input
      "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate",
      std::to_string(settings.fps), "-i", "pipe:0",
      // input 1: the soundtrack
      "-i", fileUrl(settings.audioPath), "-map", "0:v:0", "-map", "1:a:0"};
  const auto add = [&](std::initializer_list<const char *> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
  };
  const bool alpha = settings.transparent && keepsAlpha(settings.format);
  // H.264 and VP9: RGB to YUV with the BT.709 matrix, and the file says so, since players
  // assume BT.709 for video of this kind; then the colours come back as the module drew them.
  // (ffmpeg's ProRes encoder writes no colour tags, so .mov keeps ffmpeg's default matrix,
  // which its decoders assume for an untagged file.)
  const auto addBt709 = [&] {
    add({"-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709", "-color_primaries", "bt709",
         "-color_trc", "bt709"});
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawnp(&child_, kFfmpeg, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  input_ = pipeEnds[1];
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

void VideoWriter::writeFrame(std::span<const uint8_t> rgba) {
  const uint8_t *data = rgba.data();
  size_t left = rgba.size();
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
    throw HostError("cannot learn whether ffmpeg wrote '" + settings_.outputPath +
                    "': waiting for it failed (" + std::strerror(waitError_) + ")" +
                    (messages.empty() ? std::string() : ":\n" + messages));
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    const std::string how = WIFEXITED(*status)
                                ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                : "killed by signal " + std::to_string(WTERMSIG(*status));
    const std::string messages = ffmpegMessages();
    throw HostError("ffmpeg could not write '" + settings_.outputPath + "' (" + how + ")" +
                    (messages.empty() ? std::string() : ":\n" + messages));
  }
}

void VideoWriter::fail(const std::string &what) {
  close(input_);
  input_ = -1;
  waitForExit();
  const std::string messages = ffmpegMessages();
  throw HostError(what + " while writing '" + settings_.outputPath + "'" +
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

} // namespace vq::host
