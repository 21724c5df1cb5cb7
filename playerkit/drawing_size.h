// The size the module draws at for a picture of a given size, and the whole factors that scale
// its frame up to that picture.
//
// A bar is one spectrum byte long, at most 255 rows each way from the centre row, so a tall
// picture drawn pixel for pixel leaves its upper and lower fifths unused: at 1920x1080 the bars
// reach 47% of the half height. Drawn at a whole fraction of the size and scaled up, the same
// bars fill it. The factor chosen is the smallest that brings the longest bar to at least
// kFilledShare of the picture's half height, so the module keeps as many columns and rows as it
// can: 1280x720 and 1920x1080 draw at half size, 2560x1440 at a third, 3840x2160 at a quarter,
// and pictures up to 601 rows high pixel for pixel.
//
// The module draws ceil(width / factorX) x ceil(height / factorY); scaled up, that frame is at
// most factor - 1 pixels wider or taller than the picture, and the excess is cut evenly from
// both sides (the odd pixel at the right and bottom), so the module's centre row stays on the
// picture's centre. Every host of the module (render, the live window, the GStreamer element)
// takes its size from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vq::host {

// The longest bar the module draws: one spectrum byte.
inline constexpr int32_t kLongestBarRows = 255;
// The share of the picture's half height that the longest bar reaches at least, where a whole
// factor up to kMaxDrawingFactor does it.
inline constexpr double kFilledShare = 0.85;
// The largest factor: 8192 rows (the tallest picture) need 14.
inline constexpr int32_t kMaxDrawingFactor = 16;

// How the module's frame is scaled: the same factor across and down, or down only (the module
// then draws every column of the picture).
enum class ScaleAxes { Both, Vertical };

struct DrawingSize {
  int32_t width = 0; // the module's frame
  int32_t height = 0;
  int32_t factorX = 1; // each module pixel becomes factorX x factorY picture pixels
  int32_t factorY = 1;
  int32_t cropLeft = 0; // columns and rows of the scaled frame left of and above the picture
  int32_t cropTop = 0;

  bool scaled() const { return factorX != 1 || factorY != 1; }
  bool operator==(const DrawingSize &) const = default;
};

// The smallest factor for a picture `outputHeight` rows high (>= 1) whose longest bar reaches
// kFilledShare of the half height; kMaxDrawingFactor if none does.
int32_t fillingFactor(int32_t outputHeight);

// The module's frame for a picture of `outputWidth` x `outputHeight` (each >= 1) at `factor`
// (1 .. kMaxDrawingFactor, at most the picture's height; across too with ScaleAxes::Both, where
// it is also kept to the width).
DrawingSize drawingSizeAt(int32_t outputWidth, int32_t outputHeight, int32_t factor,
                          ScaleAxes axes);

// The module's frame for that picture at fillingFactor: what a host draws unless told otherwise.
DrawingSize fillingDrawingSize(int32_t outputWidth, int32_t outputHeight,
                               ScaleAxes axes = ScaleAxes::Both);

// How the module's frame is scaled up: nearest neighbour (each module pixel a block of one
// colour), or a smooth filter that blends the blocks' edges.
enum class ScaleFilter { Nearest, Smooth };

// What a host was asked for: a factor (0: fillingFactor) and the axes it scales.
struct ScaleChoice {
  int32_t factor = 0;
  ScaleAxes axes = ScaleAxes::Both;
};

// The module's frame for that picture as `choice` asks, a factor given kept to the picture's size.
DrawingSize drawingSizeFor(int32_t outputWidth, int32_t outputHeight, ScaleChoice choice);

// The rows of a picture `outputHeight` high that the module's longest upper bar covers when drawn
// at `size`: min(255, the module's half height) x factorY, less what the crop cuts off.
int32_t longestBarInPicture(const DrawingSize &size, int32_t outputHeight);

// The texts a front end takes for the choice: "auto" (0) or a whole factor 1 ..
// kMaxDrawingFactor; "both" or "vertical". Empty for any other text.
std::optional<int32_t> scaleFactorOf(const std::string &text);
std::optional<ScaleAxes> scaleAxesOf(const std::string &text);

// What the module drew, for a host's messages: "the module drew 960x540, scaled 2x to 1920x1080",
// "the module drew 1920x540, scaled 1x2 to 1920x1080", "the module drew 320x200".
std::string drawingSizeText(const DrawingSize &size, int32_t outputWidth, int32_t outputHeight);

} // namespace vq::host
