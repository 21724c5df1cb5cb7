#include "playerkit/module_loader.h"

#include <filesystem>
#include <system_error>

#include "loader/module_library.h"
#include "playerkit/host_error.h"

namespace vq::host {

std::string defaultModulePath() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return kModuleFileName;
  }
  const auto beside = program.parent_path() / kModuleFileName;
  // Installed, the module has a folder of its own (VQ_INSTALLED_MODULE_DIR, relative to the
  // program's); a copy beside the program, as in the build tree, comes first.
  const auto installed = program.parent_path() / VQ_INSTALLED_MODULE_DIR / kModuleFileName;
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
    return installed.lexically_normal().string();
  }
  return beside.string();
}

LoadedModule LoadedModule::open(const std::string &path) {
  loader::ModuleLibrary library(path);
  if (!library.ok()) {
    throw HostError(library.error());
  }
  library.keepLoaded();
  return LoadedModule(path, library.descriptor());
}

} // namespace vq::host
