// The live window: an SDL window that shows the module's frames at the window's own size.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "playerkit/drawing_size.h"

namespace vq::host {

struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PixelSize &) const = default;
};

class LiveWindow {
public:
  // A resizable window of `size` (at least 1 x 1). With `vsync` the present call waits for the
  // display's refresh. Throws a HostError naming SDL's reason (no display, ...).
  LiveWindow(const std::string &title, PixelSize size, bool vsync);
  ~LiveWindow();
  LiveWindow(const LiveWindow &) = delete;
  LiveWindow &operator=(const LiveWindow &) = delete;

  // The size in pixels to draw at now (the window's drawable size, larger than its size in
  // screen units on a high-density display).
  PixelSize frameSize() const;

  // Seconds between two refreshes of the display the window is on (1/60 if it does not say).
  double refreshPeriod() const;

  // Shows a frame of packed words in the module's default channel order (0xFFBBGGRR: red in
  // the lowest byte) of `drawn`'s size, `pitch` words per row, scaled up to fill `size` as
  // `drawn` says, nearest neighbour (pixel for pixel when it is not scaled); with `help`, the
  // key help laid over it at the window's own size (help_overlay.h).
  void present(const uint32_t *words, const DrawingSize &drawn, PixelSize size, int32_t pitch,
               const std::vector<std::string> *help);

  // Full screen on / off. On X11 full screen is a borderless window that covers the display,
  // moved and sized by us: every window manager (and none) gives the window the size asked
  // for or tells the size it gave, so the picture always follows the window's real size.
  // SDL's own full-screen request, which a window manager may ignore, leaves SDL taking the
  // window for the display's size while it keeps its old one. Elsewhere (Wayland, ...) the
  // request is SDL's.
  void toggleFullscreen();
  void setTitle(const std::string &title);

private:
  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  PixelSize textureSize_;
  std::string title_;
  bool covering_ = false; // X11: the window covers the display
  SDL_Rect windowed_{};   // X11: where it was before
};

} // namespace vq::host
