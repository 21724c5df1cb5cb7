/*
 * Loads and saves batches of profile values for one section of one file, leaving the text rules to
 * ini:: and the file handling to profile_file.h. A load turns the file into one string, decoded if
 * need be, and copies each value, or its default, into the caller's buffer. A save decodes the
 * contents, stores the writes one after another in memory, encodes the result as before and
 * replaces the file at most once. The single-key functions are batches of one.
 */
#include "settings/ini_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "settings/ini_text.h"
#include "settings/text_encoding.h"

namespace vq {
namespace {

// Copies `text` into the caller's buffer, cut to bufferSize - 1 characters and terminated.
uint32_t copyOut(std::string_view text, char *buffer, uint32_t bufferSize) noexcept {
  // lookUp has turned away a bufferSize of 0, which would wrap here. With bufferSize 4, "12345" is
  // stored as "123" and 3 is returned.
  const size_t length = std::min<size_t>(text.size(), bufferSize - 1);
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (length > 0) {
    std::memcpy(buffer, text.data(), length);
  }
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// One look-up in `contents`, the text of the file, or in no file at all when it is null.
uint32_t lookUp(const std::string *contents, const char *section, const ProfileRead &r) noexcept {
  if (r.buffer == nullptr || r.bufferSize == 0) {
    return 0;
  }
  if (contents != nullptr && section != nullptr && r.key != nullptr) {
    if (const std::optional<std::string_view> value = ini::findValue(*contents, section, r.key)) {
      return copyOut(*value, r.buffer, r.bufferSize);
    }
  }
  return copyOut(ini::fallbackValue(r.defaultText != nullptr ? r.defaultText : ""), r.buffer,
                 r.bufferSize);
}

// The null tests come first because a string_view cannot be built from a null pointer;
// saveIniValues has already checked the section.
bool storable(const char *section, const ProfileWrite &w) noexcept {
  return w.key != nullptr && w.value != nullptr && ini::canStore(section, w.key, w.value);
}

} // namespace

bool readIniText(const char *path, std::string &text, std::string *why) {
  if (!readProfileFile(path, text, why)) {
    return false;
  }
  if (const ini::Encoding encoding = ini::encodingOf(text); encoding != ini::Encoding::Bytes) {
    text = ini::decodedText(text, encoding);
  }
  return true;
}

void lookUpIniValues(const std::string *text, const char *section, ProfileRead *reads,
                     size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    reads[i].length = lookUp(text, section, reads[i]);
  }
}

void loadIniValues(const char *section, ProfileRead *reads, size_t count,
                   const char *path) noexcept {
  std::string text;
  bool read = false;
  if (section != nullptr && path != nullptr) {
    try {
      // If this throws, `read` stays false, so a half-built text is never searched and every read
      // gets its default.
      read = readIniText(path, text);
    } catch (...) {
      // out of memory: as if the file could not be read
    }
  }
  lookUpIniValues(read ? &text : nullptr, section, reads, count);
}

bool saveIniValues(const char *section, const ProfileWrite *writes, size_t count,
                   const char *path) noexcept {
  if (section == nullptr || path == nullptr || *path == '\0') {
    return false;
  }
  // Counted before the file is opened, so a save with no storable write never touches it.
  const size_t storableCount = static_cast<size_t>(std::count_if(
      writes, writes + count, [section](const ProfileWrite &w) { return storable(section, w); }));
  if (storableCount == 0) {
    return false;
  }
  try {
    ProfileFileUpdate file;
    if (!file.open(path)) {
      return false;
    }
    // A UTF-16 file is changed as text and stays UTF-16.
    const ini::Encoding encoding = ini::encodingOf(file.contents());
    std::string updated = ini::decodedText(file.contents(), encoding);
    for (size_t i = 0; i < count; ++i) {
      if (storable(section, writes[i])) {
        // Each write works on the result of the one before, so for a repeated key the last value
        // stands.
        updated = ini::storeValue(updated, section, writes[i].key, writes[i].value);
      }
    }
    updated = ini::encodedText(updated, encoding);
    if (!(file.exists() && updated == file.contents()) && !file.replace(updated)) {
      return false;
    }
    file.removeLeftovers();
    // False here can also mean a partial save: of three writes, one with '=' in its key, two are
    // stored and the result is still false.
    return storableCount == count;
  } catch (...) {
    return false; // out of memory before the file was replaced: nothing changed
  }
}

uint32_t readIniValue(const char *section, const char *key, const char *defaultText, char *buffer,
                      uint32_t bufferSize, const char *path) noexcept {
  ProfileRead read{key, defaultText, buffer, bufferSize, 0};
  loadIniValues(section, &read, 1, path);
  return read.length;
}

bool writeIniValue(const char *section, const char *key, const char *value,
                   const char *path) noexcept {
  const ProfileWrite write{key, value};
  return saveIniValues(section, &write, 1, path);
}

// constinit has the table filled in at compile time, so other static initialisers can already use
// it.
constinit const ProfileStore kIniFileStore{loadIniValues, saveIniValues};

} // namespace vq
