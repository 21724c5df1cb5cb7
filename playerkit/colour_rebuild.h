// The one way to have the module show new colour settings.
//
// The module builds its colour gradient from MinHue, MaxHue, Brightness, Saturation and Inverted
// when a frame's half height differs from the one it was built for, and only then: a profile
// loaded between two frames of one size changes the settings it holds but not the colours drawn.
// Every front end that loads settings while it draws (a profile given for a frame, a profile
// changed on disk, a key that turns a setting over) calls this after the load, before the next
// frame.
#pragma once

#include <cstdint>

#include "module/velquorandine.h"

namespace vq::host {

// Has `module` build its gradient afresh, from the settings it holds now, at the next frame it
// draws: one call of its render at `width` and height -2, a height whose gradient has no entry at
// all, so that every frame of one row or more differs from it. Below one row the module draws
// nothing and leaves the peak markers of a frame as wide as `width` where they are, so with the
// width of the frames being drawn the next frame follows on from the last one; with 0 the peak
// markers start afresh as well, as after a change of width.
void rebuildColours(const ModuleDescriptor &module, int32_t width);

} // namespace vq::host
