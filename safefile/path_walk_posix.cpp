#include "safefile/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vq::safefile {
namespace {

// A folder is only a place to look names up, make and rename files: no need to read it.
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// As many levels of symbolic links as the system itself follows in one path.
constexpr int kMaxLinkLevels = 40;

constexpr const char *kLinkRefused =
    "a symbolic link of another user in a shared folder (one that everyone may write, with the "
    "sticky bit), which is not followed";

// `path` as a folder to open and a name in it; false when it names no file (empty, or ending in
// '/').
bool splitPath(std::string_view path, std::string &folder, std::string &name) {
  const size_t separator = path.rfind('/');
  if (separator == std::string_view::npos) {
    folder = ".";
    name = path;
  } else {
    folder = separator == 0 ? std::string("/") : std::string(path.substr(0, separator));
    name = path.substr(separator + 1);
  }
  return !name.empty() && name != "." && name != "..";
}

// The target of the symbolic link `name` in `folder` as it is written in the link.
bool readLinkAt(int folder, const std::string &name, std::string &target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return false;
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      target = std::move(buffer);
      return true;
    }
    if (buffer.size() >= (size_t{1} << 20)) {
      return false; // no system writes a link as long as that
    }
    buffer.resize(2 * buffer.size()); // it may have been cut: once more with room to spare
  }
}

// Puts the names of the path's components onto `pending`, the first one last, so that the
// next component to walk is always at the back; empty names and "." are left out.
void pushComponents(std::string_view path, std::vector<std::string> &pending) {
  const size_t firstNew = pending.size();
  while (!path.empty()) {
    const size_t separator = std::min(path.find('/'), path.size());
    const std::string_view component = path.substr(0, separator);
    if (!component.empty() && component != ".") {
      pending.emplace_back(component);
    }
    path.remove_prefix(std::min(separator + 1, path.size()));
  }
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstNew), pending.end());
}

// Follows the link `name` of `folder` (its status `entry`) if the rule allows: its target in
// `target`. False, with `why`, when it is not followed.
WalkProblem followLink(int folder, const std::string &name, const struct stat &entry, int &links,
                       std::string &target, std::string &why) {
  struct stat folderStatus {};
  if (++links > kMaxLinkLevels) {
    why = "more than " + std::to_string(kMaxLinkLevels) + " symbolic links on the way";
    return WalkProblem::Refused;
  }
  if (fstat(folder, &folderStatus) != 0) {
    why = std::strerror(errno);
    return WalkProblem::Failed;
  }
  if (!trusted(folderStatus, entry)) {
    why = "'" + name + "' is " + kLinkRefused;
    return WalkProblem::Refused;
  }
  if (!readLinkAt(folder, name, target) || target.empty()) {
    why = "the symbolic link '" + name + "' cannot be read";
    return WalkProblem::Failed;
  }
  return WalkProblem::None;
}

// Opens the folder that `path` names, seen from the open folder `base` (or AT_FDCWD), walking
// it one component at a time, so that every link on the way is looked at before it is
// followed. ".." is the parent of the folder reached so far, as for the system. -1 when a
// component is missing, is not a folder, or is a link that is not followed (`problem` says which).
int openFolder(int base, std::string_view path, int &links, WalkProblem &problem,
               std::string &why) {
  const bool absolute = !path.empty() && path.front() == '/';
  Descriptor folder(openat(absolute ? AT_FDCWD : base, absolute ? "/" : ".", kFolderFlags));
  std::vector<std::string> pending;
  pushComponents(path, pending);
  while (folder.get() >= 0 && !pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      problem = errno == ENOENT ? WalkProblem::Missing : WalkProblem::Failed;
      why = "the folder '" + std::string(path) + "': " + std::strerror(errno);
      return -1;
    }
    if (!S_ISLNK(entry.st_mode)) {
      // O_NOFOLLOW: should the name have become a link since, it is not followed
      folder.reset(openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (folder.get() < 0) {
        problem = WalkProblem::Failed;
        why = "the folder '" + std::string(path) + "': " + std::strerror(errno);
      }
      continue;
    }
    std::string target;
    problem = followLink(folder.get(), name, entry, links, target, why);
    if (problem != WalkProblem::None) {
      return -1;
    }
    pushComponents(target, pending);
    if (target.front() == '/') {
      folder.reset(openat(AT_FDCWD, "/", kFolderFlags));
    }
  }
  if (folder.get() < 0 && problem == WalkProblem::None) {
    problem = WalkProblem::Failed;
    why = std::strerror(errno);
  }
  return folder.release();
}

} // namespace

bool trusted(const struct stat &folder, const struct stat &entry) noexcept {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

WalkProblem locate(std::string_view path, Descriptor &folder, std::string &name, std::string &why) {
  std::string folderPath;
  if (!splitPath(path, folderPath, name)) {
    why = "it names no file";
    return WalkProblem::Failed;
  }
  int links = 0;
  WalkProblem problem = WalkProblem::None;
  folder.reset(openFolder(AT_FDCWD, folderPath, links, problem, why));
  while (folder.get() >= 0) {
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        return WalkProblem::None;
      }
      why = std::strerror(errno);
      return WalkProblem::Failed;
    }
    if (!S_ISLNK(entry.st_mode)) {
      return WalkProblem::None;
    }
    std::string target;
    problem = followLink(folder.get(), name, entry, links, target, why);
    if (problem != WalkProblem::None) {
      return problem;
    }
    if (!splitPath(target, folderPath, name)) {
      why = "the symbolic link names no file";
      return WalkProblem::Failed;
    }
    folder.reset(openFolder(folder.get(), folderPath, links, problem, why));
  }
  return problem;
}

} // namespace vq::safefile
