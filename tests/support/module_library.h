// The loader shim of the end-to-end tests: a shared library opened by path the way a host opens
// it (dlopen, or LoadLibraryA on Windows), its QueryModule looked up by name, and the system's
// error text when either fails.
#pragma once

#include <string>

#include "module/velquorandine.h"

namespace vq::testing {

class ModuleLibrary {
public:
  // Opens the library at `path`, as the build names it (a Unix path under Wine is taken as one on
  // drive Z:, where Wine shows the Unix file system).
  explicit ModuleLibrary(const std::string &path);
  ModuleLibrary(const ModuleLibrary &) = delete;
  ModuleLibrary &operator=(const ModuleLibrary &) = delete;
  ~ModuleLibrary() { close(); }

  // The exported QueryModule; null when the library or the export could not be found.
  QueryModuleFunction queryModule() const { return queryModule_; }
  // What went wrong, in the system's words, naming the path; empty when all is well.
  const std::string &error() const { return error_; }
  // Whether `address` lies inside the loaded library's image.
  bool holds(const void *address) const;
  // Closes the library; a no-op when it is not open.
  void close();

private:
  void *handle_ = nullptr;
  QueryModuleFunction queryModule_ = nullptr;
  std::string error_;
};

} // namespace vq::testing
