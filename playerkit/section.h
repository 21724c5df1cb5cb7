// A section of a sound: the part that --start and --duration take. Frame 0 of a section is on
// screen from its start and the frame rule (frame_analyser.h) counts from there: frame k shows
// the sound from start + k / fps. The sound is cut at the section's end, so that the analysis
// hears silence after it and a video's sound stops with it. Before the start the sound is not
// cut: the frames before frame 0 (frame -1 showing the sound 1 / fps before the start, and so
// on) are drawn unseen first, so that the peak markers of frame 0 stand where a render of the
// whole sound has them, as they do for a single picture of the whole sound.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "playerkit/frame_rate.h"

namespace vq::host {

struct Section {
  double startSeconds = 0.0;
  std::optional<double> durationSeconds; // none: to the end of the sound

  bool whole() const { return startSeconds == 0.0 && !durationSeconds.has_value(); }
};

// A frame drawn for its own sake (one picture, a sheet's tile, a section's frame 0) is preceded
// by this many drawn frames, so that its peak markers stand where a full render would have them:
// a peak is at most 255 rows (one bin byte), sinks one row per frame and never below the bar, so
// after 256 frames nothing older is left in it. With kept pixels the whole history is drawn.
inline constexpr int64_t kPeakHistoryFrames = 256;

// The first frame to draw before frame `target`, of the frames from `earliest` on that the sound
// has (see kPeakHistoryFrames).
int64_t firstHistoryFrame(int64_t target, int64_t earliest, bool keepPixels);

// Samples [first, end) of a sound at some rate; end kToTheEnd: to the end of the sound.
inline constexpr int64_t kToTheEnd = std::numeric_limits<int64_t>::max();
struct SampleRange {
  int64_t first = 0;
  int64_t end = kToTheEnd;
};

// The section's samples at `rate`: from round(start * rate), for round(duration * rate).
SampleRange sectionSamples(const Section &section, int32_t rate);

// Frame 0's first sample in the whole sound, at the analysis rate: round(start * 44100).
int64_t sectionStartSample(const Section &section);

// How many frames before frame 0 show some of the sound: ceil(start * fps). Their numbers are
// -1 down to minus this.
int64_t framesBeforeStart(const Section &section, FrameRate fps);

// Where to begin reading a sound at `sourceRate` so that the analysis has every sample from
// analysis sample `needed` on: a point that is a whole sample at both rates, at or before
// `needed` (and not before the sound's start).
struct ReadStart {
  int64_t sourceSample = 0;
  int64_t analysisSample = 0;
};
ReadStart readStartFor(int64_t needed, int32_t sourceRate);

} // namespace vq::host
