// Temporary files that nobody else can get at: a private folder of their own.
#pragma once

#include <string>

namespace vq::host {

// A folder made by mkdtemp in the temporary folder ($TMPDIR, else /tmp), named PREFIX-XXXXXX,
// open to this user only (mode 0700), and removed with everything in it when this goes out of
// scope, by an error as well. Nobody else can plant a file or a symbolic link inside it, so a
// name in it is safe to hand to code that opens files by name, as the module's
// saveSettings.
class ScratchFolder {
public:
  // Throws a HostError if there is no temporary folder or the folder cannot be made.
  explicit ScratchFolder(const std::string &prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &path() const { return path_; }

  // The path of `name` in the folder; no file is made.
  std::string file(const std::string &name) const;

  // Makes a new empty file `name` in the folder, open to this user only (mode 0600), and
  // returns its path. Throws a HostError if it cannot, or if something of that name exists.
  std::string createFile(const std::string &name) const;

private:
  std::string path_;
};

} // namespace vq::host
