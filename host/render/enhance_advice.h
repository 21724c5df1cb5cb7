// Enhance with log bands: a combination that looks broken, and the one place that says so.
//
// The module's Enhance setting spreads the low spectrum bins across the width (column x shows
// bin x/width*255 / ln(width + 1 - x)), which suits a player's linear FFT bins, where the bass
// is crowded into the first few. The host's log bands have already spread the low frequencies
// over most of the width; Enhance then stretches the first few bands again, and the picture
// smears into one smooth slab. Both render (a profile or --set) and the live window (the E key)
// warn with the same words.
#pragma once

#include <optional>
#include <string>

#include "playerkit/frame_analyser.h"
#include "playerkit/module_loader.h"

namespace vq::host {

// The warning for Enhance `on` with `bands`, or none when the combination is fine. `howToFix`
// ends the line: what the user of that command does to get the linear view.
std::optional<std::string> enhanceAdvice(bool enhanceOn, Bands bands, const std::string &howToFix);

// Whether the module holds Enhance on now (any non-zero value).
bool enhanceIsOn(const LoadedModule &module);

} // namespace vq::host
