/*
 * Remembers input files by volume serial number and file index; add and find both get these
 * through keyOf, so a path that yields no identity is neither stored nor matched.
 */
#include "safefile/file_identity.h"

#include <windows.h>

namespace vq::safefile {
namespace {

struct FileKey {
  bool known = false;
  uint32_t volume = 0;
  uint64_t index = 0;
};

// The identity of the file `path` names (links followed): folders too, devices not.
FileKey keyOf(const std::string &path) noexcept {
  FileKey identity;
  if (path.empty()) {
    return identity;
  }
  // Access 0 asks for neither reading nor writing, and full sharing leaves other users of the file
  // undisturbed. Folders can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
    identity.known = true;
    identity.volume = information.dwVolumeSerialNumber;
    // The index comes in two halves of 32 bits: high 1 and low 2 make 0x100000002. The cast comes
    // before the shift, which would otherwise exceed the width of the type.
    identity.index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  }
  CloseHandle(file);
  return identity;
}

} // namespace

void InputFiles::add(const std::string &path) {
  const FileKey identity = keyOf(path);
  if (identity.known) {
    inputs_.push_back({identity.volume, identity.index, path});
  }
}

const std::string *InputFiles::find(const std::string &path) const noexcept {
  const FileKey identity = keyOf(path);
  if (!identity.known) {
    return nullptr;
  }
  for (const auto &input : inputs_) {
    if (input.volume == identity.volume && input.index == identity.index) {
      return &input.path;
    }
  }
  return nullptr;
}

} // namespace vq::safefile
