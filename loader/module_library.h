// A module opened the way a media player opens it: the shared library loaded by path (dlopen, or
// LoadLibraryA on Windows), its one export QueryModule looked up by name and called, and the
// descriptor it returns checked for the callbacks a player calls.
#pragma once

#include <string>

#include "module/velquorandine.h"

namespace vq::loader {

class ModuleLibrary {
public:
  // Opens the library at `path` (in either form platformPath takes). A name without a folder is
  // a file in the working directory, never one the system's library search would find. Nothing
  // is thrown: what went wrong is in error().
  explicit ModuleLibrary(const std::string &path);
  ModuleLibrary(ModuleLibrary &&other) noexcept;
  ModuleLibrary(const ModuleLibrary &) = delete;
  ModuleLibrary &operator=(const ModuleLibrary &) = delete;
  ModuleLibrary &operator=(ModuleLibrary &&) = delete;
  ~ModuleLibrary() { close(); }

  // The path as it was given.
  const std::string &path() const { return path_; }
  // The exported QueryModule; null when the library or the export could not be found.
  QueryModuleFunction queryModule() const { return queryModule_; }
  // What QueryModule returned, when it is a descriptor with a display name and the render,
  // loadSettings and saveSettings callbacks; null otherwise.
  const ModuleDescriptor *descriptor() const { return descriptor_; }
  // What went wrong, naming the path and giving the system's reason; empty when the library is
  // open and its descriptor complete.
  const std::string &error() const { return error_; }
  bool ok() const { return error_.empty(); }

  // Whether `address` lies inside the loaded library's image.
  bool holds(const void *address) const;

  // Closes the library; a no-op when it is not open or was kept.
  void close();
  // Keeps the library loaded until the process ends, whatever becomes of this object. A player
  // keeps its module so: the module holds its palette and peak arrays in static storage and has
  // no shutdown step, so unloading it would only turn those blocks into leaks.
  void keepLoaded() { kept_ = true; }

private:
  void findDescriptor();

  std::string path_;
  void *handle_ = nullptr;
  bool kept_ = false;
  QueryModuleFunction queryModule_ = nullptr;
  const ModuleDescriptor *descriptor_ = nullptr;
  std::string error_;
};

} // namespace vq::loader
