// write_profile MODULE PROFILE: loads the built module the way a host does and has it save its
// settings, which are the defaults as nothing has loaded a profile, into a new file PROFILE.
// The build runs it to make the default profile that the packages ship, so that the file holds
// exactly the texts the module itself writes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "loader/module_library.h"
#include "loader/platform_path.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_profile MODULE PROFILE\n");
    return 2;
  }
  const std::string profile = vq::loader::platformPath(argv[2]);

  vq::loader::ModuleLibrary module(argv[1]);
  if (!module.ok()) {
    std::fprintf(stderr, "write_profile: %s\n", module.error().c_str());
    return 1;
  }
  module.keepLoaded();
  const ModuleDescriptor *const descriptor = module.descriptor();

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
