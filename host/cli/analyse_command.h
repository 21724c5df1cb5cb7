// `analyse`: the analysis records of every frame of a sound, as `render` hands them to the
// module, written to a record file (.vqrec) as they are made.
#pragma once

#include <string>

#include "host/render/analysis_records.h"
#include "host/render/render_options.h"

namespace vq::host {

// Writes the records of `sound` (read from the file `audio`) under the analysis `options` to
// options.output, under a temporary name until complete. Prints a closing line unless quiet.
// Throws a HostError, or a Stopped on SIGINT or SIGTERM; either way no partial file is left.
void analyseToFile(const std::string &audio, const SoundInput &sound, const RenderOptions &options);

} // namespace vq::host
