// Placeholder until the profile store lands: loading and saving do nothing yet.
#include "settings/profile.h"

namespace vq {

void loadProfile(Settings &, const char *) noexcept {}
void saveProfile(const Settings &, const char *) noexcept {}

} // namespace vq
