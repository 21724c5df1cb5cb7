/*
 * Moves settings between memory and a profile store, with row i of kSettingsTable choosing the
 * key, field and conversion for element i of each array here. A load lends the store a set of
 * buffers, parses what lands in them and clamps the result before the caller's settings change. A
 * save makes every text first, then hands them over in one call.
 */
#include "settings/profile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "settings/clamp.h"
#include "settings/numbers.h"
#include "settings/settings_table.h"

namespace vq {

SettingReads::SettingReads() noexcept {
  for (int i = 0; i < kSettingsCount; ++i) {
    const SettingRow &row = kSettingsTable[i];
    // The read refers to this object's own buffer, which is why copying is deleted. Length starts
    // at 0, so a read the store leaves untouched yields an empty text.
    reads[i] = {row.key, row.defaultText, buffers[i], row.readLimit, 0};
  }
}

std::string_view SettingReads::text(int row) const noexcept {
  // Up to the terminator the store put in, and never past the read limit.
  const char *const buffer = buffers[row];
  // One place is kept for the terminator: a read limit of 8 gives at most 7 characters, even when
  // no terminator is found.
  const char *const limit = buffer + (kSettingsTable[row].readLimit - 1);
  const char *const terminator = std::find(buffer, limit, '\0');
  const auto length = static_cast<size_t>(terminator - buffer);
  return {buffer, std::min<size_t>(length, reads[row].length)};
}

Settings parsedSettings(const SettingReads &reads) noexcept {
  Settings parsed = kDefaultSettings;
  for (int i = 0; i < kSettingsCount; ++i) {
    const SettingRow &row = kSettingsTable[i];
    if (row.kind == SettingKind::Integer) {
      parsed.*row.integerField = parseInteger(reads.text(i));
    } else {
      parsed.*row.realField = parseFloat(reads.text(i));
    }
  }
  return parsed;
}

void loadProfile(Settings &settings, const char *path, const ProfileStore &store) noexcept {
  Settings loaded = kDefaultSettings;
  if (path != nullptr) {
    SettingReads reads;
    store.load(kModuleName, reads.reads, kSettingsCount, path);
    loaded = parsedSettings(reads);
  }
  // Defaults taken for a null path are clamped too.
  clampSettings(loaded);
  settings = loaded;
}

void saveProfile(const Settings &settings, const char *path, const ProfileStore &store) noexcept {
  if (path == nullptr) {
    return;
  }
  // Declared outside the try block because the writes below point into these strings until the
  // save returns.
  std::string texts[kSettingsCount];
  try {
    for (int i = 0; i < kSettingsCount; ++i) {
      const SettingRow &row = kSettingsTable[i];
      texts[i] = row.kind == SettingKind::Integer
                     ? formatInteger(settings.*row.integerField)
                     : formatFixed(static_cast<double>(settings.*row.realField));
    }
  } catch (...) {
    return; // out of memory: write nothing rather than some keys
  }
  ProfileWrite writes[kSettingsCount];
  for (int i = 0; i < kSettingsCount; ++i) {
    writes[i] = {kSettingsTable[i].key, texts[i].c_str()};
  }
  (void)store.save(kModuleName, writes, kSettingsCount, path); // a refused save changes nothing
}

void loadProfile(Settings &settings, const char *path) noexcept {
  loadProfile(settings, path, platformProfileStore());
}

void saveProfile(const Settings &settings, const char *path) noexcept {
  saveProfile(settings, path, platformProfileStore());
}

} // namespace vq
