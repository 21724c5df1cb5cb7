// The render pipeline: audio in -> analysis -> module -> one of the outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis.h"
#include "host/audio_input.h"
#include "host/frame_analyser.h"
#include "host/frame_buffer.h"
#include "host/sample_source.h"

namespace vq::host {

// Sane upper limits for the options.
inline constexpr int32_t kMaxDimension = 8192;
inline constexpr int32_t kMaxPitch = 16384;
inline constexpr int32_t kMaxFps = 240;
inline constexpr int32_t kMaxSheetTiles = 100;
inline constexpr int32_t kMaxSheetDimension = 16384;
inline constexpr double kMaxOffsetMs = 600000.0;
inline constexpr double kMinDb = -200.0;
inline constexpr double kMaxDb = 40.0;
// The most frames a render makes unless --max-frames says otherwise: four hours at 30 fps.
inline constexpr int64_t kDefaultMaxFrames = 432000;

// A frame shown on its own (one PNG, a contact sheet's tile) is preceded by this many rendered
// frames, so its peak markers stand where a full render would have them: a peak is at most 255
// rows (one bin byte), sinks one row per frame and never below the bar, so after 256 frames
// nothing older is left in it. With --keep-pixels the whole history is rendered instead.
inline constexpr int64_t kPeakHistoryFrames = 256;

enum class OutputKind { Video, Picture, Sheet, Frames };

struct RenderOptions {
  std::string output;
  int32_t width = 1280;
  int32_t height = 720;
  int32_t pitch = 0; // 0: the width
  int32_t fps = 30;
  std::string profile;    // empty: the module's defaults
  std::string modulePath; // empty: the library beside the program
  Background background;
  bool keepPixels = false;
  std::optional<double> atSeconds; // a single PNG: the frame at this time (default: the middle)
  int32_t sheet = 0;               // a PNG contact sheet of this many frames (0: none)
  double offsetMs = 0.0;
  DbScale scale;             // the window set by hand, where floorGiven / ceilingGiven say so
  bool floorGiven = false;   // --db-floor given; else placed by the sound's loudness
  bool ceilingGiven = false; // --db-ceiling given; else placed by the sound's loudness
  Bands bands = Bands::Log;
  std::vector<std::string> settings; // --set KEY=VALUE, in order
  int64_t maxFrames = kDefaultMaxFrames;
  bool quiet = false;
};

// The sound of a render. It is read twice: once to the end to count and measure it (so the
// frame count is known, and said, before the render starts), then again for the pictures.
struct SoundInput {
  std::string name; // for messages
  std::function<std::unique_ptr<SampleSource>()> open;
  std::string soundtrack; // the audio file that a video takes its sound from
  // What the file says about its length, checked against --max-frames before the first reading;
  // 0 when it says nothing.
  int64_t declaredSamples = 0;
  int32_t declaredRate = 0;
};

struct Size {
  int32_t width;
  int32_t height;
};

// "WxH", e.g. 1280x720. Throws a UsageError naming the option.
Size parseSize(const std::string &text);

// What `options.output` asks for. Throws a UsageError for a name that says nothing known.
OutputKind outputKindOf(const RenderOptions &options);

// Checks every option that does not need the audio: sizes, pitch, fps, offset, scale, output
// name and folder, module and profile files. Throws a UsageError naming what was wrong.
void checkOptions(const RenderOptions &options);

// The frames an output shows, in order; an empty list means every frame. Checks --at and
// --sheet against the frame count.
std::vector<int64_t> shownFrames(const RenderOptions &options, int64_t frameCount);

// The frames to render so that each shown frame is right (see kPeakHistoryFrames).
std::vector<int64_t> renderedFrames(const std::vector<int64_t> &shown, int64_t frameCount,
                                    bool keepPixels);

// Renders the sound to `options.output`. Throws a HostError on any failure.
void renderSound(const RenderOptions &options, const SoundInput &sound);

// Renders a sound held in memory; `soundtrack` as in SoundInput.
void renderClip(const RenderOptions &options, const AudioClip &clip, const std::string &soundtrack);

} // namespace vq::host
