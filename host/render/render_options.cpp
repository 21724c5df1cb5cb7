/*
 * Works out values a render derives from its options and rejects combinations that cannot stand
 * together. checkOptions stops at the first fault with a UsageError, and takes from drawingSizeOf
 * the width a pitch is measured against. The options are not changed, so the functions can be
 * called in any order.
 */
#include "host/render/render_options.h"

#include "host/common/processors.h"
#include "playerkit/host_error.h"

namespace vq::host {

DrawingSize drawingSizeOf(const RenderOptions &options) {
  return drawingSizeFor(options.width, options.height, options.scale);
}

void checkSheetTiles(int32_t tiles) {
  if (tiles < 1 || tiles > kMaxSheetTiles) {
    throw UsageError("--sheet: must be 1 to " + std::to_string(kMaxSheetTiles) + ", got " +
                     std::to_string(tiles));
  }
}

int32_t renderThreads(const RenderOptions &options) {
  return options.threads > 0 ? options.threads : usableProcessors();
}

void checkOptions(const RenderOptions &options) {
  const int32_t drawnWidth = drawingSizeOf(options).width;
  // A pitch of 0 passes, as it stands for the drawn width. Otherwise the lower limit is the
  // module's width, not the picture's: a 1280 wide output drawn at 640 accepts a pitch of 640.
  if (options.pitch != 0 && (options.pitch < drawnWidth || options.pitch > kMaxPitch)) {
    throw UsageError("--pitch: must be at least the width the module draws (" +
                     std::to_string(drawnWidth) + ") and at most " + std::to_string(kMaxPitch) +
                     ", got " + std::to_string(options.pitch));
  }
  if (options.pngCompression < 0 || options.pngCompression > kMaxPngCompression) {
    throw UsageError("--png-compression: must be 0 to " + std::to_string(kMaxPngCompression) +
                     ", got " + std::to_string(options.pngCompression));
  }
  if (options.sheet != 0) {
    checkSheetTiles(options.sheet);
  }
  // Together these two tests let through exactly one of --null and -o.
  if (options.nullOutput && !options.output.empty()) {
    throw UsageError("--null: renders to nowhere, so it takes no -o");
  }
  if (!options.nullOutput && options.output.empty()) {
    throw UsageError("-o: no output given (or --null to render to nowhere)");
  }
}

} // namespace vq::host
