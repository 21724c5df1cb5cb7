/*
 * Makes a uniquely named folder for temporary files and removes it with its contents when the
 * object is destroyed. file() only builds a path inside it, while createFile() also puts an empty
 * file there for the caller to open by name.
 */
#include "playerkit/scratch_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "playerkit/host_error.h"

namespace vq::host {

ScratchFolder::ScratchFolder(const std::string &prefix) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) {
    throw HostError("no folder for temporary files: " + error.message() +
                    " (see the TMPDIR variable)");
  }
  std::string name = (temporary / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place and gives only the owner access, so `name` is the real path
  // only after this call.
  if (mkdtemp(name.data()) == nullptr) {
    throw HostError("cannot create a temporary folder in '" + temporary.string() +
                    "': " + std::strerror(errno));
  }
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The error_code form reports a failed removal without throwing, which a destructor must not do;
  // the result is ignored.
  std::filesystem::remove_all(path_, error);
}

std::string ScratchFolder::file(const std::string &name) const {
  return (std::filesystem::path(path_) / name).string();
}

std::string ScratchFolder::createFile(const std::string &name) const {
  const std::string path = file(name);
  // O_EXCL makes a name that already exists an error instead of reusing that file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw HostError("cannot create the temporary file '" + path + "': " + std::strerror(errno));
  }
  close(fd);
  return path;
}

} // namespace vq::host
