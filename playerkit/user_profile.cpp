#include "playerkit/user_profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr const char *kProfileInConfig = "velquorandine/velquorandine.ini";
constexpr mode_t kPrivateFolder = 0700;

bool absolute(const char *folder) { return folder != nullptr && folder[0] == '/'; }

} // namespace

std::string userProfilePath() {
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); absolute(config)) {
    return (std::filesystem::path(config) / kProfileInConfig).string();
  }
  if (const char *home = std::getenv("HOME"); absolute(home)) {
    return (std::filesystem::path(home) / ".config" / kProfileInConfig).string();
  }
  return {};
}

void makeProfileFolder(const std::string &profile) {
  const std::filesystem::path folder = std::filesystem::path(profile).parent_path();
  if (folder.empty()) {
    return;
  }
  // From the top down, each missing folder made by mkdir, which gives it this user's owner and
  // the mode (less the umask) and never follows or replaces what is there.
  std::filesystem::path made;
  for (const auto &part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
      throw HostError("cannot make the folder '" + made.string() + "': " + std::strerror(errno));
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw HostError("'" + folder.string() + "' is not a folder");
  }
}

} // namespace vq::host
