// Profile text on arbitrary bytes: a value stored into any text reads back, and every other line
// reads as before; then the same text as a profile file, loaded and saved whole.
//
// The input: a section, a key and a value (each up to a NUL byte or 24 bytes), then the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"
#include "module/velquorandine.h"
#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/settings_table.h"
#include "settings/text_encoding.h"

namespace {

using vq::fuzz::check;

constexpr std::string_view kBlanks = " \t\n\v\f\r\x1A";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

bool sameName(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The value as a read gives it back: without blanks around it, up to a NUL, without one pair of
// matching quotes.
std::string_view asRead(std::string_view value) {
  value = trim(value);
  value = value.substr(0, value.find('\0'));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Section and key names that the text might hold: what stands in its lines before '=' or inside
// '[' ... ']', cut at any line break.
void candidateNames(std::string_view text, std::vector<std::string> &sections,
                    std::vector<std::string> &keys) {
  sections.push_back("");
  size_t at = 0;
  while (at < text.size() && keys.size() < 24) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line = trim(text.substr(at, end - at));
    if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
      sections.emplace_back(line.substr(1, line.rfind(']') - 1));
    } else if (!line.empty()) {
      keys.emplace_back(line.substr(0, line.find('=')));
    }
    at = end + 1;
  }
}

void checkStore(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value) {
  if (!vq::ini::canStore(section, key, value)) {
    return;
  }
  const std::string stored = vq::ini::storeValue(text, section, key, value);
  const std::optional<std::string_view> readBack = vq::ini::findValue(stored, section, key);
  check(readBack.has_value() && *readBack == asRead(value), "a stored value reads back");

  // Only bytes within one line change: no line ending of the text is taken away.
  const size_t prefix = static_cast<size_t>(
      std::mismatch(text.begin(), text.end(), stored.begin(), stored.end()).first - text.begin());
  size_t suffix = 0;
  while (suffix < text.size() - prefix && suffix < stored.size() - prefix &&
         text[text.size() - 1 - suffix] == stored[stored.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = text.substr(prefix, text.size() - prefix - suffix);
  check(removed.find('\n') == std::string_view::npos, "no line of the text is joined or lost");

  // Every other name reads as it did.
  std::vector<std::string> sections;
  std::vector<std::string> keys;
  candidateNames(text, sections, keys);
  sections.emplace_back(section);
  keys.emplace_back("probe");
  for (const std::string &s : sections) {
    for (const std::string &k : keys) {
      if (sameName(s, section) && sameName(k, key)) {
        continue;
      }
      check(vq::ini::findValue(text, s, k) == vq::ini::findValue(stored, s, k),
            "other keys read as before");
    }
  }
}

// A folder of this process for the profile file, in memory where the system has one.
const std::string &scratchFile() {
  static const std::string path = [] {
    std::string folder =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/vq-ini-fuzz-XXXXXX" : "/tmp/vq-ini-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      std::abort();
    }
    return folder + "/profile.ini";
  }();
  return path;
}

void checkProfileFile(std::string_view text, const Settings &saved) {
  const std::string &path = scratchFile();
  FILE *const file = std::fopen(path.c_str(), "wb");
  check(file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
            std::fclose(file) == 0,
        "the scratch file");
  Settings loaded{};
  vq::loadProfile(loaded, path.c_str(), vq::kIniFileStore); // any text: no crash

  // A save is the seven writes in table order on the text, as one replacement; a UTF-16 file
  // is written as its text and stays UTF-16, its other bytes as they were (but an odd last byte,
  // which becomes a whole code unit).
  const vq::ini::Encoding encoding = vq::ini::encodingOf(text);
  std::string expected = vq::ini::decodedText(text, encoding);
  if (encoding == vq::ini::Encoding::Bytes || text.size() % 2 == 0) {
    check(vq::ini::encodedText(expected, encoding) == text, "the text goes back to its bytes");
  }
  std::string texts[vq::kSettingsCount];
  for (int i = 0; i < vq::kSettingsCount; ++i) {
    const vq::SettingRow &row = vq::kSettingsTable[i];
    texts[i] = row.kind == vq::SettingKind::Integer
                   ? vq::formatInteger(saved.*row.integerField)
                   : vq::formatFixed(static_cast<double>(saved.*row.realField));
    expected = vq::ini::storeValue(expected, vq::kModuleName, row.key, texts[i]);
  }
  expected = vq::ini::encodedText(expected, encoding);
  vq::saveProfile(saved, path.c_str(), vq::kIniFileStore);
  std::string after;
  {
    FILE *const in = std::fopen(path.c_str(), "rb");
    check(in != nullptr, "the saved file");
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
      after.append(chunk, got);
    }
    std::fclose(in);
  }
  check(after == expected, "the file is the old text with the seven values stored");
  for (int i = 0; i < vq::kSettingsCount; ++i) {
    char buffer[400];
    const uint32_t length = vq::readIniValue(vq::kModuleName, vq::kSettingsTable[i].key, "", buffer,
                                             sizeof buffer, path.c_str());
    check(std::string_view(buffer, length) == texts[i], "a saved value reads back");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(24);
  const std::string key = input.ConsumeRandomLengthString(24);
  const std::string value = input.ConsumeRandomLengthString(24);
  Settings saved{};
  saved.Inverted = input.ConsumeIntegral<int32_t>();
  saved.Enhance = input.ConsumeIntegral<int32_t>();
  saved.ColouredHighs = input.ConsumeIntegral<int32_t>();
  saved.MinHue = input.ConsumeFloatingPoint<float>();
  saved.MaxHue = input.ConsumeFloatingPoint<float>();
  saved.Brightness = input.ConsumeFloatingPoint<float>();
  saved.Saturation = input.ConsumeFloatingPoint<float>();
  const std::string text = input.ConsumeRemainingBytesAsString();
  checkStore(text, section, key, value);
  checkProfileFile(text, saved);
  return 0;
}
