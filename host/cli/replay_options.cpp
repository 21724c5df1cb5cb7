/*
 * Binds three options to a command's variables and turns away options that clash with a record
 * file. CLI11 fills the variables while it parses; the frame and profile pairs arrive as text and
 * are converted in a step run after parsing. The variables passed in are held by reference, so
 * they must outlive the parse.
 */
#include "host/cli/replay_options.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "playerkit/host_error.h"

namespace vq::host {

void addRecordsOption(OptionSet &set, std::string &path) {
  set.command()
      .add_option("--records", path,
                  "Draw the frames from this record file (made by analyse) instead of "
                  "analysing AUDIO; warns when they were made for a taller picture or from "
                  "another sound than AUDIO")
      ->type_name("FILE.vqrec");
}

void addHashesOption(OptionSet &set, std::string &path) {
  set.command()
      .add_option("--hashes", path,
                  "Write one line per frame in ffmpeg's framemd5 layout to FILE (- for standard "
                  "output)")
      ->type_name("FILE");
}

void addSettingsAtOption(OptionSet &set, std::vector<records::SettingsChange> &changes) {
  // Kept alive by the step below, which the set keeps as long as the command.
  const auto texts = std::make_shared<std::vector<std::string>>();
  set.command()
      .add_option("--settings-at", *texts,
                  "Load PROFILE through loadSettings before frame FRAME, counted from 0 "
                  "(repeatable)")
      ->type_name("FRAME=PROFILE");
  // The captured pointer keeps the strings CLI11 writes to alive after this function returns; a
  // local vector would leave the option with a dangling reference.
  set.afterParse([texts, &changes] {
    changes.clear();
    for (const std::string &text : *texts) {
      try {
        changes.push_back(records::parseSettingsChange(text));
      } catch (const std::invalid_argument &error) {
        throw UsageError(std::string("--settings-at: ") + error.what());
      }
      // With an error code passed, a path that cannot be examined counts as no file instead of
      // throwing, so it gets the same message.
      std::error_code error;
      if (!std::filesystem::is_regular_file(changes.back().profile, error)) {
        throw UsageError("--settings-at: the profile '" + changes.back().profile +
                         "' is not a file");
      }
    }
  });
}

void refuseAnalysisOptions(const OptionSet &set, const std::string &records) {
  // The order of this list, not of typing, decides which option is named: `--bands 8 --fps 30`
  // reports --fps. CLI11's count throws for an option the command lacks, so all five must be
  // registered.
  for (const char *name : {"--fps", "--bands", "--offset", "--db-floor", "--db-ceiling"}) {
    if (set.command().count(name) > 0) {
      throw UsageError(std::string(name) + ": the records of " + records +
                       " were analysed with their own; analyse the sound again to change it");
    }
  }
}

} // namespace vq::host
