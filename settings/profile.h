// Loading and saving the seven settings in the host's profile file.
#pragma once

#include <string_view>

#include "module/velquorandine.h"
#include "settings/profile_store.h"
#include "settings/settings_table.h" // kDefaultSettings

namespace vq {

// The name of the module, and the profile section that holds its settings.
inline constexpr const char *kModuleName = "Velquorandine";

// Reads the seven keys of kSettingsTable from `path` into `settings`, in table order, each with
// its default text and read limit, in one load of the store, parses them and clamps them
// (clampSettings). Never fails: a
// key that cannot be read takes its default text, an unparsable value gives 0 before clamping.
// A null `path` names no file and gives the defaults. `path` goes to the store unchanged.
void loadProfile(Settings &settings, const char *path, const ProfileStore &store) noexcept;
void loadProfile(Settings &settings, const char *path) noexcept; // platformProfileStore()

// The seven reads of a load, in table order: each row's key, default text and read limit, and
// a buffer for what the store reads.
struct SettingReads {
  SettingReads() noexcept;
  SettingReads(const SettingReads &) = delete;
  SettingReads &operator=(const SettingReads &) = delete;

  // The text the store read for row `row` of kSettingsTable: up to its terminator, and never
  // past the read limit.
  std::string_view text(int row) const noexcept;

  char buffers[kSettingsCount][kLargestReadLimit] = {};
  ProfileRead reads[kSettingsCount];
};

// The settings that the texts of a load spell, before clamping.
Settings parsedSettings(const SettingReads &reads) noexcept;

// Writes the seven keys of `settings`, as they stand (unclamped), to `path` in table order, in one
// save of the store: integers as "%d", reals as "%f" (formatFixed). A save the store refuses
// leaves the file as it was; when the texts cannot even be made (out of memory), or `path` is
// null, the store is not called at all.
void saveProfile(const Settings &settings, const char *path, const ProfileStore &store) noexcept;
void saveProfile(const Settings &settings, const char *path) noexcept; // platformProfileStore()

} // namespace vq
