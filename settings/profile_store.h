// The platform's profile store, behind one plain record of function pointers: loading and saving
// a set of keys of one section of one profile file.
//
// A record rather than a class with virtual functions: the stores are constants in static
// storage, initialised at compile time, so the module still runs no code when it is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq {

// Like GetPrivateProfileStringA: copies the value of `key` in `section` of the profile file at
// `path` (or `defaultText` when the file, section or key is missing) into `buffer`, cut to
// bufferSize - 1 characters and terminated; returns the number of characters copied.
using ProfileReadFunction = uint32_t (*)(const char *section, const char *key,
                                         const char *defaultText, char *buffer, uint32_t bufferSize,
                                         const char *path) noexcept;

// Like WritePrivateProfileStringA: stores `value` under `key` in `section` of the profile file at
// `path`, creating the file, section or key when absent. True when the value was stored.
using ProfileWriteFunction = bool (*)(const char *section, const char *key, const char *value,
                                      const char *path) noexcept;

// One key to load: the arguments of a ProfileReadFunction call, and its result in `length`.
struct ProfileRead {
  const char *key;
  const char *defaultText;
  char *buffer;
  uint32_t bufferSize;
  uint32_t length; // set by the load: the number of characters copied into `buffer`
};

// One key to save, with its value text.
struct ProfileWrite {
  const char *key;
  const char *value;
};

// Reads every key of `reads`, in order, as a ProfileReadFunction would, from `section` of the file
// at `path`. A store that can do so reads the file once, so the values come from one version of
// it.
using ProfileLoadFunction = void (*)(const char *section, ProfileRead *reads, size_t count,
                                     const char *path) noexcept;

// Stores every key of `writes`, in order, as a ProfileWriteFunction would, into `section` of the
// file at `path`; a write the store refuses is skipped. A store that can do so replaces the file
// once, so the file holds either all of the writes or none. True when every write was stored.
using ProfileSaveFunction = bool (*)(const char *section, const ProfileWrite *writes, size_t count,
                                     const char *path) noexcept;

struct ProfileStore {
  ProfileLoadFunction load;
  ProfileSaveFunction save;
};

// A load and a save made of one call of a one-key function per key, for stores that have only
// those (the system's profile functions).
template <ProfileReadFunction read>
void loadKeyByKey(const char *section, ProfileRead *reads, size_t count,
                  const char *path) noexcept {
  for (size_t i = 0; i < count; ++i) {
    ProfileRead &r = reads[i];
    r.length = read(section, r.key, r.defaultText, r.buffer, r.bufferSize, path);
  }
}

template <ProfileWriteFunction write>
bool saveKeyByKey(const char *section, const ProfileWrite *writes, size_t count,
                  const char *path) noexcept {
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    all = write(section, writes[i].key, writes[i].value, path) && all;
  }
  return all;
}

// Our own INI file store, the same on every platform (ini_text.h and ini_store.h describe its
// rules): one read of the file per load, one replacement of it per save.
extern const ProfileStore kIniFileStore;

#if defined(_WIN32)
// The system's GetPrivateProfileStringA and WritePrivateProfileStringA, one call per key.
extern const ProfileStore kWindowsProfileStore;
#endif

// The store the module uses: the system's functions on Windows, our INI store elsewhere.
const ProfileStore &platformProfileStore() noexcept;

} // namespace vq
