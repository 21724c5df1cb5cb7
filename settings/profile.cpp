#include "settings/profile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "settings/clamp.h"
#include "settings/numbers.h"
#include "settings/settings_table.h"

namespace vq {
namespace {

// The text the store put into `buffer`: up to its terminator, and never past the read limit.
std::string_view storedText(const char *buffer, uint32_t readLimit, uint32_t reported) noexcept {
  const char *const limit = buffer + (readLimit - 1);
  const char *const terminator = std::find(buffer, limit, '\0');
  const auto length = static_cast<size_t>(terminator - buffer);
  return {buffer, std::min<size_t>(length, reported)};
}

} // namespace

void loadProfile(Settings &settings, const char *path, const ProfileStore &store) noexcept {
  Settings loaded = kDefaultSettings;
  if (path != nullptr) {
    char buffers[kSettingsCount][kLargestReadLimit] = {};
    ProfileRead reads[kSettingsCount];
    for (int i = 0; i < kSettingsCount; ++i) {
      const SettingRow &row = kSettingsTable[i];
      reads[i] = {row.key, row.defaultText, buffers[i], row.readLimit, 0};
    }
    store.load(kModuleName, reads, kSettingsCount, path);
    for (int i = 0; i < kSettingsCount; ++i) {
      const SettingRow &row = kSettingsTable[i];
      const std::string_view text = storedText(buffers[i], row.readLimit, reads[i].length);
      if (row.kind == SettingKind::Integer) {
        loaded.*row.integerField = parseInteger(text);
      } else {
        loaded.*row.realField = parseFloat(text);
      }
    }
  }
  clampSettings(loaded);
  settings = loaded;
}

void saveProfile(const Settings &settings, const char *path, const ProfileStore &store) noexcept {
  if (path == nullptr) {
    return;
  }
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
