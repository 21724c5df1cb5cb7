// The render pipeline: audio in -> analysis -> module -> one output sink.
//
// One thread asks the record source for each frame's analysis record and has the module draw
// it; the output sink's writers (one, or a pool for a frame folder) take the finished frames
// from a short queue, so the next frame is drawn while the last one is encoded or written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/analysis/record_source.h"
#include "host/render/render_options.h"
#include "playerkit/sample_source.h"

namespace vq::host {

// The frames to render so that each shown frame is right (see kPeakHistoryFrames, section.h):
// `shown` is increasing, and an empty list means every frame; `earliest` is the first frame the
// records have (below 0 for a section's frames before its start, drawn but never shown).
std::vector<int64_t> renderedFrames(const std::vector<int64_t> &shown, int64_t frameCount,
                                    bool keepPixels, int64_t earliest = 0);

// What a render reads.
struct RenderInput {
  // The files it reads, none of which an output may overwrite (the profile and the module are
  // added from the options).
  std::vector<std::string> files;
  // Opens the analysis records (decoding what must be decoded first). Throws a HostError.
  std::function<std::unique_ptr<RecordSource>()> open;
  // The sound a video carries, from its start; called only for a video. Empty for a video
  // without sound.
  std::function<std::unique_ptr<SampleSource>()> soundtrack;
};

// Where the time went, in seconds of each stage's own thread (stages overlap, so they can add
// up to more than the wall time).
struct RenderTimes {
  double decode = 0.0;
  double analysis = 0.0;
  double render = 0.0; // the module, and clearing or copying its frame buffers
  double output = 0.0;
  double wall = 0.0;
};

// Renders `input` to the output the options name, prints the progress and the closing line
// (and with --stats the times), and returns the times. `started` is when the program started,
// for the wall time. Throws a HostError on any failure, a Stopped on SIGINT or SIGTERM; either
// way nothing partial is left behind.
RenderTimes renderAll(const RenderOptions &options, const RenderInput &input,
                      std::chrono::steady_clock::time_point started);

} // namespace vq::host
