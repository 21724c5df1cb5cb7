/*
 * Splits the --set texts and passes them to the judging in setting_values, turning the first
 * problem into a UsageError and each note into a warning line.
 */
#include "host/render/setting_overrides.h"

#include "host/common/program_name.h"
#include "host/common/terminal_text.h"
#include "host/render/setting_values.h"
#include "playerkit/host_error.h"

namespace vq::host {

SettingValues splitSettings(const std::vector<std::string> &overrides) {
  SettingValues values;
  for (const std::string &text : overrides) {
    values.push_back(splitSetting(text));
  }
  return values;
}

void checkSettingOverrides(const std::vector<std::string> &overrides) {
  // The values are judged together, since MinHue and MaxHue depend on each other; only the first
  // problem is shown.
  const std::vector<std::string> problems = settingProblems(splitSettings(overrides));
  if (!problems.empty()) {
    throw UsageError("--set: " + problems.front());
  }
}

void warnAboutSettingOverrides(const std::vector<std::string> &overrides) {
  for (const std::string &note : settingNotes(splitSettings(overrides))) {
    say(std::string(kProgram) + ": warning: --set: " + note);
  }
}

} // namespace vq::host
