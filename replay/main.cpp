// velquorandine-replay: draws every frame of a record file with the module, loaded as a player
// loads it, and prints the frame hashes, so that one build's pictures can be checked against
// another's, on Linux or on Windows, bit for bit.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include "safefile/file_size_limit.h"
#endif

#include "loader/module_library.h"
#include "loader/platform_path.h"
#include "playerkit/colour_rebuild.h"
#include "playerkit/shown_text.h"
#include "records/frame_hashes.h"
#include "records/record_open.h"
#include "records/record_reader.h"
#include "records/settings_schedule.h"
#include "replay/hash_file.h"
#include "replay/module_path.h"
#include "replay/replay_options.h"
#include "settings/profile_file.h"

namespace {

using namespace vq;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char *kProgram = "velquorandine-replay";
// What the preview host puts in a frame before the module draws, by default: opaque black.
constexpr uint32_t kBackground = 0xFF000000u;

class Stream {
public:
  explicit Stream(std::FILE *stream, bool owned) : stream_(stream), owned_(owned) {}
  ~Stream() {
    if (owned_ && stream_ != nullptr) {
      std::fclose(stream_);
    }
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  std::FILE *get() const { return stream_; }
  // Closes an owned stream, reporting whether everything reached it.
  bool close() {
    const bool ok = owned_ ? std::fclose(stream_) == 0 : std::fflush(stream_) == 0;
    stream_ = nullptr;
    return ok;
  }

private:
  std::FILE *stream_;
  bool owned_;
};

// A profile as loadSettings must be given it. On Windows the profile functions look for a name
// without a folder in the Windows folder, not the working one: the path is made whole first, so
// that "warm.ini" means the file here, as it does for the preview host.
std::string profilePath(const std::string &path) {
  std::string result = loader::platformPath(path);
#if defined(_WIN32)
  std::vector<char> full(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameA(result.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      break; // left as given; opening it below says what is wrong
    }
    if (length < full.size()) {
      result.assign(full.data(), length);
      break;
    }
    full.resize(length + 1);
  }
#endif
  return result;
}

void replayFrames(const replay::ReplayOptions &options) {
  loader::ModuleLibrary module(options.module.empty() ? replay::moduleBesideProgram()
                                                      : options.module);
  if (!module.ok()) {
    throw std::runtime_error(module.error());
  }
  module.keepLoaded();
  const ModuleDescriptor &descriptor = *module.descriptor();

  const std::string recordsPath = loader::platformPath(options.records);
  Stream input(records::openRecordFile(recordsPath), true);
  records::RecordReader reader(options.records, records::readFrom(input.get(), options.records));
  const records::RecordHeader &header = reader.header();

  records::SettingsSchedule schedule(options.settingsAt);
  if (schedule.lastFrame() >= 0 &&
      static_cast<uint64_t>(schedule.lastFrame()) >= header.frameCount) {
    throw std::invalid_argument("--settings-at " + std::to_string(schedule.lastFrame()) + ": " +
                                options.records + " has " + std::to_string(header.frameCount) +
                                " frames, numbered from 0");
  }
  // A profile that is missing, or that the module would not read (not a regular file, too large
  // for a settings file, another user's link in a shared folder), would load as the defaults
  // without a word: refused, read as the module reads it.
  std::vector<std::string> profiles;
  for (const records::SettingsChange &change : schedule.changes()) {
    profiles.push_back(profilePath(change.profile));
    std::string text;
    std::string why;
    if (!readProfileFile(profiles.back().c_str(), text, &why)) {
      throw std::invalid_argument("--settings-at: the profile '" + change.profile +
                                  "' cannot be read" + (why.empty() ? "" : ": " + why));
    }
  }

  // The files the replay reads, which its output may not be.
  std::vector<std::string> inputs = {recordsPath, module.path()};
  inputs.insert(inputs.end(), profiles.begin(), profiles.end());
  replay::HashFile output(options.output, inputs);
  // The module draws at the size render draws for that picture; the hashes are of its frames.
  const host::DrawingSize drawn =
      host::drawingSizeFor(options.width, options.height, options.scale);
  records::FrameHashWriter hashes(output.stream(), output.name(), header.fpsNumerator,
                                  header.fpsDenominator, drawn.width, drawn.height);

  const int32_t pitch = options.pitch != 0 ? options.pitch : drawn.width;
  std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * static_cast<size_t>(drawn.height));
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  size_t nextProfile = 0;
  while (reader.next(record)) {
    const auto frame = static_cast<int64_t>(reader.nextFrame() - 1);
    bool loaded = false;
    schedule.before(frame, [&](const std::string &) {
      descriptor.loadSettings(profiles[nextProfile++].c_str());
      loaded = true;
    });
    if (loaded) {
      host::rebuildColours(descriptor, drawn.width);
    }
    std::fill(pixels.begin(), pixels.end(), kBackground);
    descriptor.render(pixels.data(), drawn.width, drawn.height, pitch, record.data());
    hashes.add(frame, pixels.data(), pitch);
  }
  output.finish();
}

} // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  // A crash fails at once instead of waiting on a dialog (under Wine as well).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#else
  // A write past the file size limit fails and is said, instead of ending the program.
  safefile::ignoreFileSizeSignal();
#endif
  try {
    const replay::Parsed parsed =
        replay::parseArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!parsed.options) {
      std::fputs(parsed.help.c_str(), stdout);
      return 0;
    }
    replayFrames(*parsed.options);
  } catch (const std::invalid_argument &error) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, host::shownText(error.what()).c_str());
    return kExitUsage;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, host::shownText(error.what()).c_str());
    return kExitFailure;
  }
  return 0;
}
