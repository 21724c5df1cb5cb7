// What a render will make, said before it starts: the frame count against the --max-frames
// limit, and one line on the sound, the analysis and the video's length.
#pragma once

#include <cstdint>
#include <string>

#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/loudness.h"
#include "playerkit/section.h"

namespace vq::host {

// A duration as people write it: "0.5 s", "42 s", "3:25", "1:02:03".
std::string durationText(double seconds);

// A time as the time options take it, to the millisecond: "0:30", "1:10.25", "1:02:03".
std::string clockText(double seconds);

// A sound's name with the section taken from it, for messages: "song.flac", "song.flac from
// 1:10.5".
std::string sectionName(const std::string &name, const Section &section);

// Throws a UsageError if `frames` is over `limit`, saying how long that video would be and how
// to lift the limit. `because` starts the message ("song.flac says it lasts 13:53:20, so ").
void checkFrameLimit(int64_t frames, FrameRate fps, int64_t limit, const std::string &because);

// Prints to stderr, e.g. "song.flac: 3:25 of sound at 44.1 kHz, loudness -9.8 LUFS: bars from
// -64.8 to -4.8 dB, log bands; 6,150 frames, 3:25 of video at 30 fps".
void announce(const std::string &name, const SoundSummary &summary,
              const AnalysisSettings &analysis, int64_t frames);

} // namespace vq::host
