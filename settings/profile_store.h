// The platform's two profile-string operations, behind one plain record of function pointers.
//
// A record rather than a class with virtual functions: the stores are constants in static
// storage, initialised at compile time, so the module still runs no code when it is loaded.
#pragma once

#include <cstdint>

namespace vq {

// Like GetPrivateProfileStringA: copies the value of `key` in `section` of the profile file at
// `path` (or `defaultText` when the file, section or key is missing) into `buffer`, cut to
// bufferSize - 1 characters and terminated; returns the number of characters copied.
using ProfileReadFunction = uint32_t (*)(const char *section, const char *key,
                                         const char *defaultText, char *buffer, uint32_t bufferSize,
                                         const char *path);

// Like WritePrivateProfileStringA: stores `value` under `key` in `section` of the profile file at
// `path`, creating the file, section or key when absent. True when the value was stored.
using ProfileWriteFunction = bool (*)(const char *section, const char *key, const char *value,
                                      const char *path);

struct ProfileStore {
  ProfileReadFunction read;
  ProfileWriteFunction write;
};

// Our own INI file store, the same on every platform (ini_text.h and ini_store.h describe its
// rules).
extern const ProfileStore kIniFileStore;

#if defined(_WIN32)
// The system's GetPrivateProfileStringA and WritePrivateProfileStringA.
extern const ProfileStore kWindowsProfileStore;
#endif

// The store the module uses: the system's functions on Windows, our INI store elsewhere.
const ProfileStore &platformProfileStore() noexcept;

} // namespace vq
