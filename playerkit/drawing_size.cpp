/*
 * Works out the frame size, whole factors and crop for a picture. The factor comes from the caller
 * or from fillingFactor, and drawingSizeAt turns it into a DrawingSize by rounding each side up
 * and centring the excess. The functions keep no state, so they can be called in any order.
 */
#include "playerkit/drawing_size.h"

#include <algorithm>

namespace vq::host {
namespace {

// Rounds up for a value of at least 0 and a divisor above 0: 1081 / 2 gives 541.
int32_t ceilDiv(int32_t value, int32_t divisor) { return (value + divisor - 1) / divisor; }

// The scaled frame's excess over the picture cut before its first row or column.
int32_t leadingCrop(int32_t drawn, int32_t factor, int32_t output) {
  // Halving rounds down, so an odd excess leaves its extra pixel at the far side: 800 at factor 3
  // draws 267, scales to 801 and crops 0 here.
  return (drawn * factor - output) / 2;
}

} // namespace

int32_t longestBarInPicture(const DrawingSize &size, int32_t outputHeight) {
  // The upper bar covers the module's rows centre - bar .. centre - 1, which scaled up begin
  // factorY times as far down; the picture starts cropTop rows into the scaled frame.
  const int32_t centre = size.height / 2;
  // A frame under 510 rows has no room for the full bar, so its half height limits it.
  const int32_t bar = std::min(kLongestBarRows, centre);
  const int32_t end = std::min(centre * size.factorY - size.cropTop, outputHeight);
  // A bar that fills its half starts in the cropped rows, hence the floor of 0. For 1080 rows at
  // factor 2, end is 540 and top 30, giving 510.
  const int32_t top = std::max((centre - bar) * size.factorY - size.cropTop, 0);
  return std::max(end - top, 0);
}

int32_t fillingFactor(int32_t outputHeight) {
  // For 1080 rows this is 459: factor 1 reaches 255, factor 2 reaches 510 and is returned.
  const double wanted = kFilledShare * (outputHeight / 2);
  for (int32_t factor = 1; factor < kMaxDrawingFactor && factor < outputHeight; ++factor) {
    const int32_t drawnHeight = ceilDiv(outputHeight, factor);
    if (std::min(kLongestBarRows, drawnHeight / 2) * factor >= wanted) {
      return factor;
    }
  }
  // The largest factor is returned without a test, since the loop stops before it.
  return std::min(kMaxDrawingFactor, std::max(1, outputHeight));
}

DrawingSize drawingSizeAt(int32_t outputWidth, int32_t outputHeight, int32_t factor,
                          ScaleAxes axes) {
  DrawingSize size;
  // The inner max keeps the upper bound from falling below 1, which std::clamp requires.
  size.factorY = std::clamp(factor, 1, std::max(1, outputHeight));
  size.factorX = axes == ScaleAxes::Both ? std::clamp(factor, 1, std::max(1, outputWidth)) : 1;
  size.width = ceilDiv(outputWidth, size.factorX);
  size.height = ceilDiv(outputHeight, size.factorY);
  size.cropLeft = leadingCrop(size.width, size.factorX, outputWidth);
  size.cropTop = leadingCrop(size.height, size.factorY, outputHeight);
  return size;
}

DrawingSize fillingDrawingSize(int32_t outputWidth, int32_t outputHeight, ScaleAxes axes) {
  return drawingSizeAt(outputWidth, outputHeight, fillingFactor(outputHeight), axes);
}

std::optional<int32_t> scaleFactorOf(const std::string &text) {
  if (text == "auto") {
    return 0;
  }
  int32_t factor = 0;
  for (const char c : text) {
    // Testing the size before the next digit keeps factor at 169 or less, so long input cannot
    // overflow.
    if (c < '0' || c > '9' || factor > kMaxDrawingFactor) {
      return std::nullopt;
    }
    factor = factor * 10 + (c - '0');
  }
  // "0" is refused, so a result of 0 comes from "auto" alone.
  if (text.empty() || factor < 1 || factor > kMaxDrawingFactor) {
    return std::nullopt;
  }
  return factor;
}

std::optional<ScaleAxes> scaleAxesOf(const std::string &text) {
  if (text == "both") {
    return ScaleAxes::Both;
  }
  if (text == "vertical") {
    return ScaleAxes::Vertical;
  }
  return std::nullopt;
}

DrawingSize drawingSizeFor(int32_t outputWidth, int32_t outputHeight, ScaleChoice choice) {
  return drawingSizeAt(outputWidth, outputHeight,
                       choice.factor > 0 ? choice.factor : fillingFactor(outputHeight),
                       choice.axes);
}

std::string drawingSizeText(const DrawingSize &size, int32_t outputWidth, int32_t outputHeight) {
  const auto pair = [](int32_t a, int32_t b) {
    return std::to_string(a) + "x" + std::to_string(b);
  };
  std::string text = "the module drew " + pair(size.width, size.height);
  if (size.scaled()) {
    text += ", scaled " +
            (size.factorX == size.factorY ? std::to_string(size.factorX) + "x"
                                          : pair(size.factorX, size.factorY)) +
            " to " + pair(outputWidth, outputHeight);
  }
  return text;
}

} // namespace vq::host
