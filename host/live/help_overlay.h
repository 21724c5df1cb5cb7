// The key help that H lays over the live window: short items ("SPACE PAUSE", "Q QUIT") in a
// 5 x 7 pixel font of the host's own, on a dark band at the bottom of the window. It is drawn
// on the window after the module's frame, never into the module's buffer, so screenshots do
// not show it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vq::host {

// Draws `items` (upper-case letters, digits, space and / - : . , ( ) < > =; anything else
// shows as a blank) in rows that fit `width`, as large as fits, at the bottom of a window of
// `width` x `height` pixels. Draws nothing if not even one item fits.
void drawHelp(SDL_Renderer *renderer, int32_t width, int32_t height,
              const std::vector<std::string> &items);

} // namespace vq::host
