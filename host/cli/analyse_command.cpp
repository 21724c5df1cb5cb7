/*
 * Runs the analysis over a whole sound, frame by frame, and passes the records to a file writer
 * through one reused buffer. The header is built first, from the settings that the analysis
 * reports rather than from the raw options, so it describes what was really used. The output is
 * committed only after the writer has finished; an error or a stop signal on the way leaves by an
 * exception, with commit() never called.
 */
#include "host/cli/analyse_command.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/common/progress.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/output/output_file.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"
#include "records/record_writer.h"

namespace vq::host {
namespace {

// The header that says how `records` were made from the sound named `audio`.
records::RecordHeader headerOf(const AnalysisRecords &records, const std::string &audio) {
  const AnalysisSettings &analysis = records.settings();
  records::RecordHeader header;
  header.fpsNumerator = static_cast<uint32_t>(analysis.fps.numerator);
  header.fpsDenominator = static_cast<uint32_t>(analysis.fps.denominator);
  header.frameCount = static_cast<uint64_t>(records.frameCount());
  header.analysisRate = static_cast<uint32_t>(kAnalysisRate);
  // The record format has a Bands type of its own, so the value is mapped by name and does not
  // depend on the two enums sharing numbers.
  header.bands = analysis.bands == Bands::Linear ? records::Bands::Linear : records::Bands::Log;
  header.offsetMs = analysis.offsetMs;
  header.floorDb = analysis.scale.floorDb;
  header.ceilingDb = analysis.scale.ceilingDb;
  header.longestBar = static_cast<uint32_t>(analysis.scale.longestBar);
  header.sourceSamples = static_cast<uint64_t>(records.summary().samples);
  header.sourceRate = static_cast<uint32_t>(records.summary().sampleRate);
  header.sourceName = std::filesystem::path(audio).filename().string();
  // A name over the format's limit is cut to its first kMaxNameBytes bytes rather than refused.
  if (header.sourceName.size() > records::kMaxNameBytes) {
    header.sourceName.resize(records::kMaxNameBytes);
  }
  return header;
}

} // namespace

void analyseToFile(const std::string &audio, const SoundInput &sound,
                   const RenderOptions &options) {
  const auto started = std::chrono::steady_clock::now();
  InputFiles inputs;
  inputs.add(audio);
  // The output comes before the analysis, so whatever it refuses is reported before any analysis
  // is set up.
  OutputFile output(options.output, inputs);
  AnalysisRecords analysis(sound, options);
  const int64_t frames = analysis.frameCount();
  try {
    records::RecordWriter writer(options.output, headerOf(analysis, audio),
                                 records::writeTo(output.stream(), options.output));
    Progress progress(frames, options.quiet);
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    for (int64_t k = 0; k < frames; ++k) {
      // The test comes before frame k is made, so k is exactly the number of records already
      // appended.
      if (const int signal = stopSignal()) {
        throw Stopped(signal, "stopped by " + signalName(signal) + " after " + std::to_string(k) +
                                  " of " + countText(frames, "frame") +
                                  "; removed the unfinished " + options.output);
      }
      analysis.record(k, record);
      writer.append(record);
      progress.update(k + 1);
    }
    progress.clear();
    writer.finish();
  } catch (const records::RecordError &error) {
    // Callers are promised a HostError, so the record writer's own error type is translated here,
    // keeping its message.
    throw HostError(error.what());
  }
  // This must stay after writer.finish(), since committing is what turns the temporary file into
  // the finished output.
  output.commit(false);
  if (!options.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    say(options.output + ": the records of " + countText(frames, "frame") + ", made in " +
        secondsText(seconds));
  }
}

} // namespace vq::host
