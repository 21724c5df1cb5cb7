// The options of recording and replaying, in the manner of command_options.h: --records (render
// from a record file), --hashes (frame hashes) and --settings-at (profiles loaded midway).
#pragma once

#include <string>
#include <vector>

#include "host/cli/command_options.h"
#include "records/settings_schedule.h"

namespace vq::host {

// --records PATH into `path`, empty when not given.
void addRecordsOption(OptionSet &set, std::string &path);

// --hashes FILE into `path`, empty when not given; "-" is standard output.
void addHashesOption(OptionSet &set, std::string &path);

// --settings-at FRAME=PROFILE (repeatable) into `changes`, each profile an existing file.
void addSettingsAtOption(OptionSet &set, std::vector<records::SettingsChange> &changes);

// Throws a UsageError naming the first of the analysis options (--fps, --bands, --offset,
// --db-floor, --db-ceiling) given to `set`'s command: with --records they were fixed by the
// analysis.
void refuseAnalysisOptions(const OptionSet &set, const std::string &records);

} // namespace vq::host
