// The options of a render, as the command line gives them, and their checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/png_output.h"
#include "host/render/frame_buffer.h"
#include "playerkit/analysis.h"
#include "playerkit/drawing_size.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/level_window.h"
#include "playerkit/section.h"
#include "records/settings_schedule.h"

namespace vq::host {

// Sane upper limits for the options.
inline constexpr int32_t kMaxPitch = 16384;
inline constexpr int32_t kMaxSheetTiles = 100;
inline constexpr int32_t kMaxSheetDimension = 16384;
// The most frames a render makes unless --max-frames says otherwise: four hours at 30 fps.
inline constexpr int64_t kDefaultMaxFrames = 432000;

// The output name that means standard output (raw RGBA frames).
inline constexpr const char *kStandardOutputName = "-";

// libvpx-vp9's deadline: realtime encodes several times faster than good, in a larger file at
// the same quality; good is libvpx's usual, with its look-ahead.
enum class Vp9Deadline { Good, Realtime };

// How a video is encoded: each encoder's own settings, as libx264 and libvpx name them (the
// command line's ranges: host/cli/encoder_options.cpp).
struct EncoderOptions {
  int32_t h264Crf = 18;              // libx264 constant rate factor, 0 (lossless) .. 51
  std::string h264Preset = "medium"; // libx264 preset, ultrafast .. placebo
  int32_t vp9Crf = 30;               // libvpx-vp9 constant quality, 0 .. 63
  int32_t vp9Speed = 8;              // libvpx-vp9 cpu-used, 0 (slowest, best) .. 8
  Vp9Deadline vp9Deadline = Vp9Deadline::Realtime;
  int32_t aacBitrate = 192000;  // bits per second
  int32_t opusBitrate = 160000; // bits per second
};

struct RenderOptions {
  std::string output; // a file, a folder, or "-"; empty with nullOutput
  bool nullOutput = false;
  int32_t width = 1280;
  int32_t height = 720;
  int32_t pitch = 0; // 0: the width the module draws
  // The module draws at a whole fraction of width x height that its bars fill
  // (playerkit/drawing_size.h), scaled up to the output with `scaleFilter`.
  ScaleChoice scale;
  ScaleFilter scaleFilter = ScaleFilter::Nearest;
  FrameRate fps;
  std::string profile;    // empty: the module's defaults
  std::string modulePath; // empty: the library beside the program
  Background background;
  bool keepPixels = false;
  Section section;                 // --start, --duration: the part of the sound rendered
  std::optional<double> atSeconds; // a single PNG: the frame at this time (default: the middle)
  int32_t sheet = 0;               // a PNG contact sheet of this many frames (0: none)
  int32_t tileWidth = 0;           // a sheet's tile width (0: the default)
  double offsetMs = 0.0;
  Levels levels; // --db-floor, --db-ceiling; an end not given is placed by the loudness
  Bands bands = Bands::Log;
  std::vector<std::string> settings; // --set KEY=VALUE, in order
  int64_t maxFrames = kDefaultMaxFrames;
  int32_t pngCompression = kDefaultPngCompression;
  bool force = false; // a frame folder: remove the frames of an earlier render
  bool quiet = false;
  bool stats = false; // print where the time went
  // --threads: the processors the render keeps busy (its PNG writers, frame converters, video
  // encoders and their threads); 0: those the process may use (processors.h).
  int32_t threads = 0;
  EncoderOptions encoder;
  // --hashes: one line per frame drawn, in ffmpeg's framemd5 layout, to this file ("-" for
  // standard output); empty for none.
  std::string hashesPath;
  // --settings-at FRAME=PROFILE: profiles loaded through loadSettings before those frames.
  std::vector<records::SettingsChange> settingsAt;
};

// The processors a render keeps busy: --threads, or those the process may use.
int32_t renderThreads(const RenderOptions &options);

// The module's frame for the output of `options`.
DrawingSize drawingSizeOf(const RenderOptions &options);

// Throws a UsageError naming --sheet unless 1 <= tiles <= kMaxSheetTiles.
void checkSheetTiles(int32_t tiles);

// Checks the options of a render that depend on each other or on no output: pitch against the
// width, compression, sheet, -o against --null. Throws a UsageError naming what was wrong. (The
// options that several commands share are checked as they are read, host/cli/command_options.h;
// what an output asks of the options, the output checks when it is made.)
void checkOptions(const RenderOptions &options);

} // namespace vq::host
