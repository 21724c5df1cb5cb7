// What loading makes of a profile, key by key, for tools that check profiles (the preview host's
// `settings show` and --profile): the section that loading reads, each of its entries with the
// text as written and whether loading reads it, and for each setting the text loading parses,
// how much of it is a number, and the value before and after clamping. It is made by the very
// functions a load through our INI store runs (ini_store.h, profile.h), so it says what
// loadProfile does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "module/velquorandine.h"
#include "settings/settings_table.h"

namespace vq {

// One entry of the section that loading reads.
struct ReportedEntry {
  size_t line = 0;       // counting from 1, as reading splits the text into lines
  std::string name;      // as written, trimmed
  bool hasValue = false; // whether it has an '='
  std::string value;     // as reading sees it: trimmed, up to a NUL, unquoted, not yet cut
  int row = -1;          // the row of kSettingsTable it names, -1 for no key of ours
  bool read = false;     // whether loading reads this entry (the first of its key)
};

// What loading makes of one setting.
struct ReportedSetting {
  int entry = -1;          // the entry that decides it; -1 when there is none (the default text)
  std::string text;        // the text it parses: the value or the default text, cut
  bool cut = false;        // the value is longer than the read limit
  size_t numberLength = 0; // how much of `text` the number grammar takes, blanks before it too
  // Whether `text` is a number of the row's kind and nothing else but blanks after it.
  bool isNumber = false;
};

struct ProfileReport {
  bool readable = false; // the file could be read (a missing file gives the defaults)
  // Why a file that exists was not read (too large, not a regular file, a link not followed,
  // no permission), in words for a message; empty when it was read or is missing.
  std::string notRead;
  bool sectionFound = false; // the file has a section of the module's name
  size_t sectionLine = 0;
  // Later sections of the module's name, which loading never reaches (the first few of them).
  std::vector<size_t> laterSections;
  size_t laterSectionCount = 0;
  std::vector<ReportedEntry> entries; // in file order
  ReportedSetting settings[kSettingsCount];
  Settings parsed{}; // the values the texts spell
  Settings loaded{}; // after clamping: what loadProfile gives
};

// The report for a file holding `bytes` (decoded as a load decodes a file).
ProfileReport reportProfileBytes(std::string_view bytes);

// The report for the profile file at `path`, read as a load reads it.
ProfileReport reportProfile(const char *path);

// The warning for a profile that exists but was not read, in the words every front end uses
// ("not read: ...; the module uses its defaults"); empty when there is nothing to warn about.
std::string notReadWarning(const ProfileReport &report);

} // namespace vq
