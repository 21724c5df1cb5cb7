// write_profile MODULE PROFILE: loads the built module the way a host does and has it save its
// settings, which are the defaults as nothing has loaded a profile, into a new file PROFILE.
// The build runs it to make the default profile that the packages ship, so that the file holds
// exactly the texts the module itself writes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "module/velquorandine.h"

namespace {

QueryModuleFunction findQueryModule(const std::string &module) {
#if defined(_WIN32)
  const HMODULE library = LoadLibraryA(module.c_str());
  if (library == nullptr) {
    std::fprintf(stderr, "write_profile: LoadLibraryA failed for %s, error %lu\n", module.c_str(),
                 GetLastError());
    return nullptr;
  }
  return reinterpret_cast<QueryModuleFunction>(
      reinterpret_cast<void *>(GetProcAddress(library, "QueryModule")));
#else
  void *const library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "write_profile: %s\n", dlerror());
    return nullptr;
  }
  return reinterpret_cast<QueryModuleFunction>(dlsym(library, "QueryModule"));
#endif
}

// Under Wine, a path the build system hands over is a Unix one: drive Z: shows that tree.
std::string hostPath(std::string path) {
#if defined(_WIN32)
  if (!path.empty() && path.front() == '/') {
    path.insert(0, "Z:");
  }
  for (char &c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
#endif
  return path;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_profile MODULE PROFILE\n");
    return 2;
  }
  const std::string module = hostPath(argv[1]);
  const std::string profile = hostPath(argv[2]);

  const QueryModuleFunction queryModule = findQueryModule(module);
  if (queryModule == nullptr) {
    std::fprintf(stderr, "write_profile: no QueryModule in %s\n", module.c_str());
    return 1;
  }
  const ModuleDescriptor *const descriptor = queryModule();
  if (descriptor == nullptr || descriptor->saveSettings == nullptr) {
    std::fprintf(stderr, "write_profile: %s gave no saveSettings callback\n", module.c_str());
    return 1;
  }

  // A save keeps whatever else an existing file holds: start from none.
  std::error_code error;
  std::filesystem::remove(profile, error);
  if (error) {
    std::fprintf(stderr, "write_profile: cannot remove the old %s: %s\n", profile.c_str(),
                 error.message().c_str());
    return 1;
  }
  descriptor->saveSettings(profile.c_str());
  // saveSettings reports nothing, so look for its work.
  if (std::filesystem::file_size(profile, error) == 0 || error) {
    std::fprintf(stderr, "write_profile: the module wrote nothing to %s\n", profile.c_str());
    return 1;
  }
  return 0;
}
