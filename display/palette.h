// The gradient palette: one packed pixel per distance from the centre row, rebuilt only when
// the half height of the frame changes.
#pragma once

#include <cstdint>

#include "display/allocation.h"
#include "module/velquorandine.h"

namespace vq {

// Half the frame height, rounding toward zero: the row from which both bars grow.
constexpr int32_t centreRowOf(int32_t height) noexcept { return height / 2; }

// Module-wide palette. `entries` holds centreRow + 1 packed pixels for the height it was built
// for, entry d being the colour d rows away from the centre row. `paletteBytes` is the size of
// `entries` in bytes and the only cache key; -1 means "no palette yet". A plain aggregate so
// that it can live in static storage with no code run at load time.
struct GradientPalette {
  uint32_t *entries;
  int32_t paletteBytes;
};

constexpr GradientPalette kNoPalette{nullptr, -1};

// The colour of entry `distance` of a palette built for a frame whose height times 0.5 is
// `halfHeight`, under the given colour settings and channel order.
uint32_t gradientColour(const Settings &settings, float halfHeight, int32_t distance) noexcept;

// Makes `palette` fit a frame of `height` rows: rebuilds it from `settings` when its byte size
// 4 * (centreRow + 1) differs from the cached one, otherwise leaves it alone. Returns true when
// the palette now holds entries 0 .. centreRow for this height.
//
// Heights below 1 draw nothing, but the refresh still follows the rule above wherever the size
// is not negative: heights 0 and -1 build a one-entry palette, -2 and -3 an empty one. For -4
// and below the size would be negative: nothing is allocated and the palette is left as it is.
// A size beyond the range of int32 (heights near INT32_MAX) and an allocation that fails both
// leave no palette (key -1), so the next frame tries again; the call then returns false.
// Memory comes from `allocator`, which must be the same on every call for this palette.
bool refreshPalette(GradientPalette &palette, const Settings &settings, int32_t height,
                    const DisplayAllocator &allocator = kSystemAllocator) noexcept;

// Frees the palette and forgets its key.
void releasePalette(GradientPalette &palette,
                    const DisplayAllocator &allocator = kSystemAllocator) noexcept;

} // namespace vq
