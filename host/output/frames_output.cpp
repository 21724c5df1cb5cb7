/*
 * Writes each picture as a PNG of its own into one folder and remembers what it may take away
 * again. The constructor notes which folders are missing, makes them, locks the folder and lists
 * the frames already there; shownFrames() deletes those before new ones are written. write() can
 * run on several threads at once, which share only the list of written frames under the mutex.
 * abort() works back from that list and the list of made folders, while the destructor only gives
 * up the lock.
 */
#include "host/output/frames_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/common/png_output.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"
#include "safefile/temporary_files.h"

namespace vq::host {
namespace {

constexpr const char *kPrefix = "frame_";
constexpr const char *kSuffix = ".png";
// The least number of digits, not the exact one: higher frame numbers simply grow longer.
constexpr size_t kDigits = 6;
constexpr int32_t kMaxWriters = 32;

} // namespace

// Pads but never cuts: 42 gives frame_000042.png, 1234567 gives frame_1234567.png. The longest
// int64_t takes 20 characters, so 31 bytes with the final zero fit the buffer.
std::string frameFileName(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
  return name;
}

bool isFrameFileName(const std::string &name) {
  const std::string prefix = kPrefix;
  const std::string suffix = kSuffix;
  // The length test keeps the subtraction below from wrapping and leaves at least six characters
  // between prefix and suffix: 6 + 6 + 4 = 16 at the shortest.
  if (name.size() < prefix.size() + kDigits + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FramesSink::FramesSink(const RenderOptions &options, const InputFiles &inputs)
    : folder_(options.output), inputs_(inputs), width_(options.width), height_(options.height),
      withAlpha_(options.background.transparent), compression_(options.pngCompression),
      threads_(renderThreads(options)) {
  namespace fs = std::filesystem;
  // This must come before create_directories, after which new and old folders look alike. If only
  // "a" exists, "a/b/c" records "a/b/c", then "a/b". symlink_status does not follow links, so a
  // dangling link counts as existing and is not recorded.
  std::error_code error;
  // The folders this render makes, deepest first, so that a stopped render can take them away
  // again (only while empty: nothing of anyone else's goes with them).
  for (fs::path missing = fs::path(folder_).lexically_normal();
       !missing.empty() && !fs::exists(fs::symlink_status(missing, error));
       missing = missing.parent_path()) {
    if (missing.filename().empty()) { // "frames/" names the folder "frames"
      continue;
    }
    created_.push_back(missing.string());
  }
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_)) {
    throw HostError("cannot create the frames folder '" + folder_ +
                    "': " + (error ? error.message() : "a file of that name exists"));
  }
  // One render at a time in a folder: the first to come holds the folder's lock until it ends.
  lock_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0) {
    throw HostError("cannot open the frames folder '" + folder_ + "': " + std::strerror(errno));
  }
  // LOCK_NB makes a held lock fail at once instead of waiting for the other render.
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(lock_);
    lock_ = -1;
    throw UsageError("-o: another render is writing frames into the folder '" + folder_ +
                     "'; wait for it to end, or choose another folder");
  }
  // Only after the lock is taken: before it, these could be the files a running render is still
  // writing.
  safefile::removeStaleTemporaries(folder_);
  for (const fs::directory_entry &entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (isFrameFileName(name)) {
      // A frame that is also an input of this render must not be listed for removal.
      inputs_.refuseIfInput(entry.path().string(), "-o: the frame");
      earlier_.push_back(entry.path().string());
    }
  }
  if (error) {
    throw HostError("cannot read the frames folder '" + folder_ + "': " + error.message());
  }
  if (!earlier_.empty() && !options.force) {
    // Directory order is unspecified; sorting makes the message name the first file.
    std::sort(earlier_.begin(), earlier_.end());
    throw UsageError("-o: the folder '" + folder_ + "' holds " +
                     countText(static_cast<int64_t>(earlier_.size()), "frame") +
                     " of an earlier render (" + fs::path(earlier_.front()).filename().string() +
                     " ...); --force removes them, or choose another folder");
  }
}

FramesSink::~FramesSink() {
  if (lock_ >= 0) {
    close(lock_);
  }
}

std::vector<int64_t> FramesSink::shownFrames(int64_t) {
  // Rendering starts now: the earlier frames go (each checked once more against the inputs).
  for (const std::string &path : earlier_) {
    inputs_.refuseIfInput(path, "-o: the frame");
    // A frame that has gone in the meantime is no failure.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw HostError("--force: cannot remove '" + path + "': " + std::strerror(errno));
    }
  }
  earlier_.clear();
  return {};
}

// At least one writer even for a thread count of 0, and at most 32 for a count of 100.
int32_t FramesSink::writers() const { return std::clamp(threads_, 1, kMaxWriters); }

void FramesSink::write(int64_t frame, std::span<const uint8_t> pixels) {
  const std::string path = (std::filesystem::path(folder_) / frameFileName(frame)).string();
  OutputFile file(path, inputs_, false);
  writePng(file.stream(), path, pixels, width_, height_, withAlpha_, compression_);
  file.commit(false);
  // Encoding runs outside the lock so that writers work in parallel. The frame is recorded only
  // after commit, so abort() never removes a name this render did not complete.
  const std::lock_guard lock(mutex_);
  written_.push_back(frame);
}

bool FramesSink::claims(const std::string &path) const {
  namespace fs = std::filesystem;
  const fs::path file(path);
  if (!isFrameFileName(file.filename().string())) {
    return false;
  }
  // Only the folder is compared, so the file itself need not exist. A bare name is looked up in
  // the current folder, and a parent that cannot be examined claims nothing.
  const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  return fs::equivalent(parent, folder_, error);
}

// Frames go first, because rmdir takes only empty folders; then the folders, deepest first.
// Failures are passed over, as nothing may be thrown here. Earlier frames that shownFrames()
// removed do not come back.
void FramesSink::abort() noexcept {
  const std::lock_guard lock(mutex_);
  for (const int64_t frame : written_) {
    const std::string path = (std::filesystem::path(folder_) / frameFileName(frame)).string();
    unlink(path.c_str());
  }
  written_.clear();
  for (const std::string &folder : created_) {
    if (rmdir(folder.c_str()) != 0) {
      break; // not empty (another's file, or a parent of one): it stays, and so do its parents
    }
  }
}

} // namespace vq::host
