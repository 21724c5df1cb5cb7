// Loading and saving the seven settings in the host's profile file.
#pragma once

#include "module/velquorandine.h"

namespace vq {

// The name of the module, and the profile section that holds its settings.
inline constexpr const char *kModuleName = "Velquorandine";

// The initial settings, in place before any profile is loaded.
inline constexpr Settings kDefaultSettings{1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f};

// Reads the seven keys from `path` into `settings` and clamps them. Never fails: what cannot be
// read takes its default text.
void loadProfile(Settings &settings, const char *path) noexcept;

// Writes the seven keys of `settings`, as they stand, to `path`. A write the system refuses
// leaves the file as it was.
void saveProfile(const Settings &settings, const char *path) noexcept;

} // namespace vq
