// Output files that can neither destroy an input nor leave half a file under the final name.
//
// Every file the host writes is a safefile::ReplacingFile (safefile/replacing_file.h): written
// under a temporary name beside its final name and renamed over it only when it is complete, so
// an earlier file of that name stays as it was until then, and for good when the render fails or
// is stopped. These are the host's words for what that refuses.
//
// The files a render reads (the audio, the profile, the module) are known by identity, device
// and inode, so an output that names one of them under another spelling ("./in.wav", a symbolic
// or a hard link) is refused before anything is written, and again just before the rename.
#pragma once

#include <cstdio>
#include <string>

#include "safefile/file_identity.h"
#include "safefile/replacing_file.h"

namespace vq::host {

class InputFiles {
public:
  // Remembers `path` as an input (following links); a path that does not exist is skipped.
  void add(const std::string &path) { files_.add(path); }
  const safefile::InputFiles &files() const { return files_; }

  // Throws a HostError if `path` (following links) is one of the inputs. `what` names the
  // output in the message, as in "-o: 'out.wav'".
  void refuseIfInput(const std::string &path, const std::string &what) const;

  // The same for an open file (standard output, a temporary file).
  void refuseIfInput(int fd, const std::string &what) const;

private:
  safefile::InputFiles files_;
};

// Throws a HostError unless `path` may be replaced by an output: it is no input, and if
// something of that name exists it is a regular file (not a folder, a FIFO or a device), and the
// links on the way are followed by the shared-folder rule.
void checkOutputPath(const std::string &path, const InputFiles &inputs);

// One output file being written. The destructor removes the temporary file unless commit() ran.
class OutputFile {
public:
  // Checks `path` (checkOutputPath) and creates its temporary file beside it, mode 0600 until
  // commit gives it the usual mode (0666 less the umask); with `cleanFolder`, first removes
  // the leftovers of killed renders from that folder. Throws a HostError if it cannot.
  OutputFile(std::string path, const InputFiles &inputs, bool cleanFolder = true);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const std::string &path() const { return path_; }
  const std::string &temporaryPath() const { return file_.temporaryPath(); }
  // The temporary file, open for reading and writing, for libraries that write to a descriptor.
  int descriptor() const { return file_.descriptor(); }
  // The temporary file as a stream, for libraries that write to a FILE *.
  std::FILE *stream();

  // With `sync`, flushes the file to the disk first; then checks the final name once more and
  // renames the temporary file over it. Throws a HostError (and removes the temporary file) if
  // anything fails.
  void commit(bool sync);
  // Removes the temporary file; the final name is left as it was.
  void discard() noexcept;

private:
  std::string path_;
  safefile::ReplacingFile file_;
  std::FILE *stream_ = nullptr;
};

} // namespace vq::host
