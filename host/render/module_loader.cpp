#include "host/render/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "host/common/host_error.h"

namespace vq::host {
namespace {

std::string dlerrorText() {
  const char *const text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

} // namespace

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
  // A name without a slash would make dlopen search the system's library paths; the user
  // means a file, so say so.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;

  dlerror(); // clear any earlier message
  void *const library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw HostError("cannot load module '" + path + "': " + dlerrorText());
  }
  dlerror();
  void *const symbol = dlsym(library, "QueryModule");
  if (symbol == nullptr) {
    const std::string reason = dlerrorText();
    dlclose(library); // nothing of the module ran, so nothing of it is lost
    throw HostError("module '" + path + "' has no QueryModule: " + reason);
  }
  // dlsym hands out a data pointer; POSIX guarantees it converts to the function's type.
  const auto queryModule = reinterpret_cast<QueryModuleFunction>(symbol);
  const ModuleDescriptor *const descriptor = queryModule();
  if (descriptor == nullptr || descriptor->displayName == nullptr ||
      descriptor->render == nullptr || descriptor->loadSettings == nullptr ||
      descriptor->saveSettings == nullptr) {
    throw HostError("module '" + path +
                    "': QueryModule gave no descriptor with a display name and " +
                    "the render, loadSettings and saveSettings callbacks");
  }
  return LoadedModule(path, descriptor);
}

} // namespace vq::host
