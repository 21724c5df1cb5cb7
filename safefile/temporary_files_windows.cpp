/*
 * Names, makes and clears away temporary files by path. folderOf gives the prefix that the other
 * two join to a name as it stands, adding no separator. createTemporary opens its file without
 * sharing, and removeStaleTemporaries relies on that: deleting fails for a file still being
 * written.
 */
#include "safefile/temporary_files.h"

#include <windows.h>

#include <ntsecapi.h>

#include <vector>

#include "safefile/temporary_name.h"

namespace vq::safefile {
namespace {

constexpr int kTemporaryAttempts = 16;

} // namespace

std::string folderOf(const std::string &path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) {
    // D:a.txt yields D: so that the temporary file lands on the same drive and folder; adding a
    // separator would mean the root of D instead.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  }
  return path.substr(0, separator + 1);
}

void *createTemporary(const std::string &folder, std::string_view finalName, std::string &path) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    unsigned char random[kTemporaryRandomChars];
    if (!RtlGenRandom(random, sizeof random)) {
      return INVALID_HANDLE_VALUE;
    }
    path = folder + temporaryName(finalName, random);
    const HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name already taken is worth another try; other errors go straight back with
    // GetLastError still telling why.
    if (made != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return made;
    }
  }
  return INVALID_HANDLE_VALUE;
}

int removeStaleTemporaries(const std::string &folder) noexcept {
  try {
    WIN32_FIND_DATAA found;
    const HANDLE search =
        FindFirstFileA((folder + ".*" + std::string(kTemporaryMarker) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      return 0;
    }
    std::vector<std::string> leftovers;
    try {
      do {
        // The search pattern is only a coarse filter; isTemporaryName decides. Names are collected
        // first and deleted after the search is closed.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            isTemporaryName(found.cFileName)) {
          leftovers.emplace_back(found.cFileName);
        }
      } while (FindNextFileA(search, &found));
    } catch (...) {
      // Closes the search handle when the list cannot grow, then lets the outer handler return 0.
      FindClose(search);
      throw;
    }
    FindClose(search);
    int removed = 0;
    for (const std::string &name : leftovers) {
      // A temporary file still being written is shared with no one: it cannot be deleted.
      removed += DeleteFileA((folder + name).c_str()) ? 1 : 0;
    }
    return removed;
  } catch (...) {
    return 0; // out of memory: the leftovers wait for the next write
  }
}

} // namespace vq::safefile
