// Where the frames go: one sink object, made once from the options.
//
// The kind of output is decided here and nowhere else, by the name given to -o (or --null):
//
//   --null                    NullSink       renders every frame and keeps none
//   -o -                      RawSink        raw RGBA frames on standard output
//   NAME.mp4/.mkv/.webm/.mov  VideoSink      a video with the sound
//   NAME.nut                  VideoSink      raw RGBA frames with the sound, for frame hashes
//   NAME.png                  PictureSink    one frame (--at, default the middle)
//   NAME.png --sheet N        SheetSink      a contact sheet of N frames
//   FOLDER/ or a folder       FramesSink     numbered PNG frames
//
// A sink says which frames it shows, takes each shown frame once through write() in increasing
// order (a sink that allows it may take them from several threads at once, in any order), and
// completes its files in finish(). A sink destroyed without finish(), or told to abort(), leaves
// no partial file behind and every earlier file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/output/output_file.h"
#include "host/render/render_options.h"
#include "playerkit/sample_source.h"

namespace vq::host {

class OutputSink {
public:
  virtual ~OutputSink() = default;

  // The frames the output shows, in increasing order, given the render's frame count; an empty
  // list means every frame. Throws a UsageError if the options ask for frames that do not exist.
  virtual std::vector<int64_t> shownFrames(int64_t frameCount) {
    (void)frameCount;
    return {};
  }
  // Bytes per pixel that write() takes: 4 (R, G, B, A), 3 (R, G, B), or 0 for none at all.
  virtual int32_t pixelBytes() const = 0;
  // How many threads may call write() at once (frames then arrive in any order).
  virtual int32_t writers() const { return 1; }
  // Whether write() takes the module's frames at the size it draws (drawingSizeOf) where that
  // is a fraction of the output's, and enlarges them itself; else frames of the output's size.
  virtual bool enlargesDrawnFrames() const { return false; }

  // Frame `frame`, width x height pixels of pixelBytes() each, rows top first.
  virtual void write(int64_t frame, std::span<const uint8_t> pixels) = 0;
  // Completes the output. Throws a HostError if it cannot.
  virtual void finish() = 0;
  // Stops and removes what this render has written so far.
  virtual void abort() noexcept = 0;

  // What the output is, for the closing line: "out.mp4", "frames/", "standard output".
  virtual std::string name() const = 0;
  // Whether the output is files, which abort() removes.
  virtual bool writesFiles() const { return true; }
  // Whether the output is a still picture (one frame or a sheet), which has no playing speed.
  virtual bool isPicture() const { return false; }
  // Whether `path` is a file of this output beyond its own name: one it writes, or one of the
  // names it takes for its own (a frame folder's frames). No other output may be one.
  virtual bool claims(const std::string &path) const {
    (void)path;
    return false;
  }
};

// What a sink may need besides the options.
struct SinkContext {
  // The files this render reads; no output may be one of them.
  const InputFiles *inputs = nullptr;
  // The sound a video carries, from its start, as the analysis decodes it; called only by a
  // video output. Empty for a video without sound.
  std::function<std::unique_ptr<SampleSource>()> soundtrack;
};

// Decides the kind of output and makes it, checking what that output asks of the options
// (--at and --sheet only for a .png, an even size for 4:2:0 video, the folder of a file, an
// earlier render in a frame folder). Throws a UsageError naming the option that was wrong.
std::unique_ptr<OutputSink> makeOutputSink(const RenderOptions &options,
                                           const SinkContext &context);

} // namespace vq::host
