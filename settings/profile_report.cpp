/*
 * Builds a ProfileReport in two passes over the same text. The first lists the section's entries
 * and marks the one that decides each setting; the second runs the load's own lookup, parsing and
 * clamping and keeps each stage. Both entry points, for bytes and for a path, end in reportOf,
 * which takes a null text when nothing could be read and still fills in the settings.
 */
#include "settings/profile_report.h"

#include "settings/clamp.h"
#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/text_encoding.h"

namespace vq {
namespace {

int rowOf(std::string_view name) noexcept {
  for (int i = 0; i < kSettingsCount; ++i) {
    if (ini::sameName(name, kSettingsTable[i].key)) {
      return i;
    }
  }
  return -1;
}

bool onlyBlanks(std::string_view text) noexcept {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Called by visitSection for each entry, with the report as `context`. Name and value are copied,
// so the report does not depend on the text; `read` stays false until reportOf finds the deciding
// entries.
void addEntry(void *context, const ini::Entry &entry) {
  auto &report = *static_cast<ProfileReport *>(context);
  ReportedEntry reported;
  reported.line = entry.line;
  reported.name = std::string(entry.name);
  reported.hasValue = entry.hasValue;
  reported.value = std::string(entry.value);
  reported.row = rowOf(entry.name);
  report.entries.push_back(std::move(reported));
}

// The report of a text, or of no readable file when `text` is null.
ProfileReport reportOf(const std::string *text) {
  ProfileReport report;
  report.readable = text != nullptr;
  if (text != nullptr) {
    const ini::SectionLines section = ini::visitSection(*text, kModuleName, addEntry, &report);
    report.sectionFound = section.found;
    report.sectionLine = section.line;
    report.laterSectionCount = section.laterCount;
    // laterCount can exceed the number of lines kept, so the copy stops at the array's size.
    report.laterSections.assign(
        section.later, section.later + std::min(section.laterCount, ini::kLaterSectionsKept));
    for (int i = 0; i < kSettingsCount; ++i) {
      const std::optional<ini::Entry> decides =
          ini::findEntry(*text, kModuleName, kSettingsTable[i].key);
      for (size_t e = 0; decides && e < report.entries.size(); ++e) {
        // The line number ties findEntry's result to the entry listed earlier.
        if (report.entries[e].line == decides->line) {
          report.entries[e].read = true;
          // A key without '=' is marked as read, but the setting's `entry` stays -1.
          if (decides->hasValue) {
            report.settings[i].entry = static_cast<int>(e);
            // The limit counts the terminator: with 5, "1234" fits and "12345" is cut.
            report.settings[i].cut = decides->value.size() >= kSettingsTable[i].readLimit;
          }
        }
      }
    }
  }

  // The load itself, as loadIniValues and loadProfile make it.
  SettingReads reads;
  lookUpIniValues(text, kModuleName, reads.reads, kSettingsCount);
  for (int i = 0; i < kSettingsCount; ++i) {
    ReportedSetting &setting = report.settings[i];
    const std::string_view read = reads.text(i);
    setting.text = std::string(read);
    setting.numberLength = kSettingsTable[i].kind == SettingKind::Integer
                               ? integerPrefixLength(read)
                               : realPrefixLength(read);
    // "12 " passes, while "12x" has a numberLength of 2 and fails. The length test rejects empty
    // text, which onlyBlanks accepts.
    setting.isNumber = setting.numberLength > 0 && onlyBlanks(read.substr(setting.numberLength));
  }
  report.parsed = parsedSettings(reads);
  report.loaded = report.parsed;
  clampSettings(report.loaded);
  return report;
}

} // namespace

ProfileReport reportProfileBytes(std::string_view bytes) {
  const std::string text = ini::decodedText(bytes, ini::encodingOf(bytes));
  return reportOf(&text);
}

ProfileReport reportProfile(const char *path) {
  std::string text;
  std::string why;
  const bool readable = path != nullptr && readIniText(path, text, &why);
  ProfileReport report = reportOf(readable ? &text : nullptr);
  // A null path, or a failure that gives no reason, leaves notRead empty, so notReadWarning stays
  // silent.
  if (!readable && path != nullptr && !why.empty()) {
    report.notRead = why;
  }
  return report;
}

std::string notReadWarning(const ProfileReport &report) {
  return report.notRead.empty() ? std::string()
                                : "not read: " + report.notRead + "; the module uses its defaults";
}

} // namespace vq
