/*
 * Opens an SDL window and shows frames in it by copying packed words into a streaming texture,
 * which the renderer scales onto the window. The window, renderer and texture are owned here: the
 * first two last as long as the object, while the texture is made by the first present call and
 * replaced when the drawn size changes. Full screen takes one of two paths, chosen by the video
 * driver in use.
 */
#include "host/live/live_window.h"

#include <string>

#include "host/live/help_overlay.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr double kDefaultRefreshHz = 60.0;
constexpr int kMinimumSide = 16;
constexpr int kBytesPerPixel = 4;

// The word 0xAABBGGRR, as the module packs it by default, in SDL's naming.
constexpr Uint32 kModuleFormat = SDL_PIXELFORMAT_ABGR8888;

constexpr const char *kNoDisplay = "no display to open a window on: set DISPLAY (X11) or "
                                   "WAYLAND_DISPLAY, or run under xvfb-run";

} // namespace

// A constructor that throws never runs its destructor, so each failure below releases by hand what
// was already made.
LiveWindow::LiveWindow(const std::string &title, PixelSize size, bool vsync) : title_(title) {
  // Nothing to show a window on: said before SDL tries its drivers, whose libraries print their
  // own complaints (Wayland's about XDG_RUNTIME_DIR).
  if (SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
      SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    throw HostError(kNoDisplay);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw HostError(std::string("cannot open a window (no display?): ") + SDL_GetError());
  }
  // With no display SDL falls back to drivers that show nothing; a window nobody sees, with no
  // key to quit it, is refused unless SDL_VIDEODRIVER asked for it.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw HostError(kNoDisplay);
  }
  window_ =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width,
                       size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    // Copied before the clean-up, since later SDL calls may overwrite SDL's error text.
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw HostError("cannot open a window: " + reason);
  }
  SDL_SetWindowMinimumSize(window_, kMinimumSide, kMinimumSide);
  renderer_ = SDL_CreateRenderer(window_, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (renderer_ == nullptr) {
    const std::string reason = SDL_GetError();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw HostError("cannot draw into the window: " + reason);
  }
}

LiveWindow::~LiveWindow() {
  if (texture_ != nullptr) {
    SDL_DestroyTexture(texture_);
  }
  // The texture belongs to the renderer and the renderer to the window, so they go in that order,
  // with the video subsystem last.
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

PixelSize LiveWindow::frameSize() const {
  PixelSize size;
  // If the renderer cannot tell its output size, the window's size in screen units stands in for
  // it.
  if (SDL_GetRendererOutputSize(renderer_, &size.width, &size.height) != 0) {
    SDL_GetWindowSize(window_, &size.width, &size.height);
  }
  return size;
}

double LiveWindow::refreshPeriod() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  // SDL reports a rate of 0 when it is unspecified, so the check also prevents a division by zero.
  // A 144 Hz display gives about 0.0069 s.
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return 1.0 / mode.refresh_rate;
  }
  return 1.0 / kDefaultRefreshHz;
}

void LiveWindow::present(const uint32_t *words, const DrawingSize &drawn, PixelSize size,
                         int32_t pitch, const std::vector<std::string> *help) {
  const PixelSize frame{drawn.width, drawn.height};
  // The texture is reused while the drawn size stays the same. If making a new one fails, texture_
  // is left null, so another call would try again.
  if (texture_ == nullptr || !(frame == textureSize_)) {
    if (texture_ != nullptr) {
      SDL_DestroyTexture(texture_);
    }
    texture_ = SDL_CreateTexture(renderer_, kModuleFormat, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                 frame.height);
    if (texture_ == nullptr) {
      throw HostError(std::string("cannot make a ") + std::to_string(frame.width) + "x" +
                      std::to_string(frame.height) + " picture in the window: " + SDL_GetError());
    }
    // whole blocks of one colour, as render's nearest neighbour makes them
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    textureSize_ = frame;
  }
  // SDL wants the row length in bytes: a pitch of 960 words becomes 3840.
  SDL_UpdateTexture(texture_, nullptr, words, pitch * kBytesPerPixel);
  SDL_RenderClear(renderer_);
  // the scaled frame, its crop outside the window
  const SDL_Rect target{-drawn.cropLeft, -drawn.cropTop, drawn.width * drawn.factorX,
                        drawn.height * drawn.factorY};
  // With a drawn width of 161, factorX 2 and cropLeft 1, the target starts at x = -1 and is 322
  // wide, which fills a 321-pixel window exactly.
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  // Drawn after the frame so that it lies on top, and from the window's size so that the drawing
  // scale does not affect it.
  if (help != nullptr) {
    drawHelp(renderer_, size.width, size.height, *help);
  }
  SDL_RenderPresent(renderer_);
}

void LiveWindow::toggleFullscreen() {
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // Leaving full screen puts back the border, size and position saved on entry.
  if (covering_) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    covering_ = false;
    return;
  }
  SDL_Rect display{};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0) {
    return; // no display to cover: stay as it is
  }
  // Saved before the border and geometry change, and only once the display's bounds are known, so
  // the early return above leaves the saved state untouched.
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, display.x, display.y);
  SDL_SetWindowSize(window_, display.w, display.h);
  SDL_RaiseWindow(window_);
  covering_ = true;
}

void LiveWindow::setTitle(const std::string &title) {
  // An unchanged title costs no call to SDL, so callers may set it as often as they like.
  if (title != title_) {
    title_ = title;
    SDL_SetWindowTitle(window_, title_.c_str());
  }
}

} // namespace vq::host
