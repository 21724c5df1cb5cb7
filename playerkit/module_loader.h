// The preview host's module: opened by the project's loader (loader/module_library.h), found
// beside the program by default, and kept loaded.
#pragma once

#include <cstdint>
#include <string>

#include "module/velquorandine.h"

namespace vq::host {

// The library's file name, as the build puts it beside the program.
inline constexpr const char *kModuleFileName = "libvelquorandine.so";

// The default module: kModuleFileName in the folder of the running program (found through
// /proc/self/exe, so it does not depend on the working directory or on PATH), or else, when
// there is none, the installed one in the module folder of the program's install prefix.
std::string defaultModulePath();

// A loaded module and its descriptor.
//
// The library stays loaded until the process ends: the module keeps its palette and peak
// arrays in static storage and has no shutdown step, so unloading it would only turn those
// blocks into leaks.
class LoadedModule {
public:
  // Opens the library at `path` and asks it for its descriptor. A file that cannot be opened
  // (missing, not a library, wrong architecture), one without a QueryModule symbol, or a
  // descriptor without the callbacks throws a HostError with the loader's reason.
  static LoadedModule open(const std::string &path);

  const ModuleDescriptor &descriptor() const { return *descriptor_; }
  const std::string &path() const { return path_; }

  int32_t render(uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                 const uint8_t *record) const {
    return descriptor_->render(pixels, width, height, pitch, record);
  }
  void loadSettings(const std::string &profile) const {
    descriptor_->loadSettings(profile.c_str());
  }
  void saveSettings(const std::string &profile) const {
    descriptor_->saveSettings(profile.c_str());
  }

private:
  LoadedModule(std::string path, const ModuleDescriptor *descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}

  std::string path_;
  const ModuleDescriptor *descriptor_;
};

} // namespace vq::host
