// The system's profile-string functions, for Windows builds: one call per key, as the system
// offers nothing wider.
#include "settings/profile_store.h"

#include <windows.h>

namespace vq {
namespace {

uint32_t readWindowsProfile(const char *section, const char *key, const char *defaultText,
                            char *buffer, uint32_t bufferSize, const char *path) noexcept {
  if (buffer == nullptr || bufferSize == 0) {
    return 0;
  }
  return GetPrivateProfileStringA(section, key, defaultText, buffer, bufferSize, path);
}

bool writeWindowsProfile(const char *section, const char *key, const char *value,
                         const char *path) noexcept {
  return WritePrivateProfileStringA(section, key, value, path) != 0;
}

} // namespace

constinit const ProfileStore kWindowsProfileStore{loadKeyByKey<readWindowsProfile>,
                                                  saveKeyByKey<writeWindowsProfile>};

} // namespace vq
