#include "host/output/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

namespace vq::host {
namespace {

constexpr const char *kMarker = ".vq-";
constexpr size_t kRandomChars = 6;

bool sameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string temporaryPattern(const std::string &path, int &suffixLength) {
  const std::filesystem::path final(path);
  const std::string extension = final.extension().string();
  suffixLength = static_cast<int>(extension.size());
  const std::string name = "." + final.stem().string() + kMarker + "XXXXXX" + extension;
  return (final.parent_path() / name).string();
}

bool isTemporaryName(const std::string &name) {
  if (name.size() < 2 || name[0] != '.') {
    return false;
  }
  // The marker, six random letters or digits, then the end or the extension.
  for (size_t at = name.find(kMarker, 1); at != std::string::npos;
       at = name.find(kMarker, at + 1)) {
    const size_t random = at + std::char_traits<char>::length(kMarker);
    if (random + kRandomChars > name.size()) {
      return false;
    }
    bool letters = true;
    for (size_t i = random; i < random + kRandomChars; ++i) {
      letters = letters && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    }
    const size_t end = random + kRandomChars;
    if (letters && (end == name.size() || name[end] == '.')) {
      return true;
    }
  }
  return false;
}

bool lockTemporary(int fd, const std::string &path) {
  // Between the making and the lock, another render's clean-up may have taken the file for a
  // leftover: it then holds the lock and removes it. On a file system without locks the file
  // goes unlocked (and is never taken for a leftover, since the clean-up cannot lock it either).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return false;
  }
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

int removeStaleTemporaries(const std::string &folder) {
  const std::string where = folder.empty() ? "." : folder;
  const int listing = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return 0; // a folder we may not list: nothing found
  }
  const std::unique_ptr<DIR, int (*)(DIR *)> entries(fdopendir(listing), closedir);
  if (entries == nullptr) {
    close(listing);
    return 0;
  }
  std::vector<std::string> leftovers;
  while (const dirent *entry = readdir(entries.get())) {
    if (isTemporaryName(entry->d_name)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  int removed = 0;
  for (const std::string &name : leftovers) {
    const int file =
        openat(listing, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
      continue;
    }
    struct stat opened {};
    struct stat named {};
    if (fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(file, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(listing, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named) && unlinkat(listing, name.c_str(), 0) == 0) {
      ++removed;
    }
    close(file);
  }
  return removed;
}

} // namespace vq::host
