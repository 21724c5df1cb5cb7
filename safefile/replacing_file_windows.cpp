/*
 * Replaces a file by writing a temporary one beside it and moving it over the final name, working
 * with paths rather than an open folder. open checks the target, makes the temporary file and
 * wraps its HANDLE in a C runtime descriptor; commit closes it, checks the target again and moves
 * it; discard closes and deletes. A non-empty temporaryPath_ means there is a file to delete, so
 * it is cleared as soon as that stops being true.
 */
#include "safefile/replacing_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "safefile/temporary_files.h"

namespace vq::safefile {
namespace {

ReplaceResult problem(ReplaceProblem kind, std::string why) {
  return ReplaceResult{kind, std::move(why), nullptr};
}

// A system error in words for a message.
std::string errorText(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return "the folder does not exist";
  case ERROR_ACCESS_DENIED:
    return "permission denied";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return "another program has it open";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "no space left on the disk";
  case ERROR_WRITE_PROTECT:
    return "the disk is write-protected";
  default:
    return "Windows error " + std::to_string(error);
  }
}

} // namespace

ReplaceResult checkReplaceable(const std::string &path, const InputFiles &inputs) {
  // Access 0 asks for neither reading nor writing, only for querying the file.
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all; without it a folder would end as
  // an open error instead of NotRegular.
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Only a missing last name counts as a new file; a missing folder gives ERROR_PATH_NOT_FOUND
    // and fails below.
    if (error == ERROR_FILE_NOT_FOUND) {
      return {}; // a new file
    }
    return problem(ReplaceProblem::Failed, errorText(error));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool known = disk && GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!disk) {
    return problem(ReplaceProblem::NotRegular, "it is a device, not a regular file");
  }
  if (known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return problem(ReplaceProblem::NotRegular, "it is a folder, not a regular file");
  }
  if (const std::string *input = inputs.find(path)) {
    return ReplaceResult{ReplaceProblem::IsInput, "it is an input", input};
  }
  return {};
}

ReplaceResult ReplacingFile::open(const std::string &path, const InputFiles &inputs,
                                  bool cleanFolder) {
  discard();
  inputs_ = &inputs;
  name_ = path;
  if (ReplaceResult checked = checkReplaceable(path, inputs); !checked.ok()) {
    return checked;
  }
  const std::string folder = folderOf(path);
  if (cleanFolder) {
    removeStaleTemporaries(folder);
  }
  const HANDLE made = createTemporary(folder, path.substr(folder.size()), temporaryPath_);
  if (made == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The path may still hold the last name tried, perhaps a file that already existed; left set,
    // discard would delete it.
    temporaryPath_.clear();
    return problem(ReplaceProblem::Failed, errorText(error));
  }
  // On success the descriptor owns the HANDLE, and _close closes both. On failure the HANDLE must
  // be closed by hand, and before the delete, which an open unshared file would refuse.
  file_ = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_WRONLY | _O_BINARY);
  if (file_ < 0) {
    CloseHandle(made);
    DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
    return problem(ReplaceProblem::Failed, "out of file descriptors");
  }
  return {};
}

ReplaceResult ReplacingFile::commit(bool sync) {
  if (file_ < 0) {
    return problem(ReplaceProblem::Failed, "no file open");
  }
  const bool flushed =
      !sync || FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file_))) != 0;
  // Read before _close, which may overwrite the last error; it is used only when the flush failed.
  const DWORD flushError = GetLastError();
  const bool closed = _close(file_) == 0;
  // Reset before any discard, so the descriptor is not closed twice. The close has to precede the
  // move, because the file is shared with no one while open.
  file_ = -1;
  if (!flushed || !closed) {
    discard();
    return problem(ReplaceProblem::Failed,
                   flushed ? "the file could not be closed" : errorText(flushError));
  }
  // Checked once more: what stands at the final name may have changed while the file was written.
  if (ReplaceResult checked = checkReplaceable(name_, *inputs_); !checked.ok()) {
    discard();
    return checked;
  }
  if (!MoveFileExA(temporaryPath_.c_str(), name_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    discard();
    return problem(ReplaceProblem::Failed, errorText(error));
  }
  // The temporary name is gone after the move; clearing it leaves the destructor nothing to
  // delete.
  temporaryPath_.clear();
  return {};
}

void ReplacingFile::discard() noexcept {
  if (file_ >= 0) {
    _close(file_);
    file_ = -1;
  }
  if (!temporaryPath_.empty()) {
    DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}

} // namespace vq::safefile
