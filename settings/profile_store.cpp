/*
 * Chooses the platform's profile store at compile time, by _WIN32.
 */
#include "settings/profile_store.h"

namespace vq {

const ProfileStore &platformProfileStore() noexcept {
#if defined(_WIN32)
  return kWindowsProfileStore;
#else
  return kIniFileStore;
#endif
}

} // namespace vq
