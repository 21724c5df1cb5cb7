#include "host/render/render_options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/common/host_error.h"
#include "host/common/number_text.h"

namespace vq::host {
namespace {

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool parseDimension(std::string_view text, int32_t &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

void requireFile(const std::string &path, const std::string &what) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw UsageError(what + " '" + path + "' does not exist");
  }
  if (std::filesystem::is_directory(status)) {
    throw UsageError(what + " '" + path + "' is a folder, not a file");
  }
}

} // namespace

Size parseSize(const std::string &text) {
  const size_t cross = text.find('x');
  Size size{0, 0};
  if (cross == std::string::npos ||
      !parseDimension(std::string_view(text).substr(0, cross), size.width) ||
      !parseDimension(std::string_view(text).substr(cross + 1), size.height)) {
    throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT (e.g. 1280x720)");
  }
  return size;
}

void checkOptions(const RenderOptions &options) {
  if (options.width < 1 || options.height < 1 || options.width > kMaxDimension ||
      options.height > kMaxDimension) {
    throw UsageError("--size: width and height must be 1 to " + std::to_string(kMaxDimension) +
                     ", got " + sizeText(options.width, options.height));
  }
  if (options.pitch != 0 && (options.pitch < options.width || options.pitch > kMaxPitch)) {
    throw UsageError("--pitch: must be at least the width (" + std::to_string(options.width) +
                     ") and at most " + std::to_string(kMaxPitch) + ", got " +
                     std::to_string(options.pitch));
  }
  if (!std::isfinite(options.offsetMs) || std::fabs(options.offsetMs) > kMaxOffsetMs) {
    throw UsageError("--offset: must be between -" + numberText(kMaxOffsetMs) + " and " +
                     numberText(kMaxOffsetMs) + " ms");
  }
  // A level not given is placed by the sound's loudness, and checked against the other then.
  const DbScale &scale = options.scale;
  const bool inRange =
      (!options.floorGiven || (scale.floorDb >= kMinDb && scale.floorDb <= kMaxDb)) &&
      (!options.ceilingGiven || (scale.ceilingDb >= kMinDb && scale.ceilingDb <= kMaxDb));
  const bool ordered =
      !options.floorGiven || !options.ceilingGiven || scale.floorDb < scale.ceilingDb;
  if (!inRange || !ordered) {
    throw UsageError("--db-floor/--db-ceiling: need " + numberText(kMinDb) +
                     " <= floor < ceiling <= " + numberText(kMaxDb) + " dB");
  }
  if (options.pngCompression < 0 || options.pngCompression > kMaxPngCompression) {
    throw UsageError("--png-compression: must be 0 to " + std::to_string(kMaxPngCompression) +
                     ", got " + std::to_string(options.pngCompression));
  }
  if (options.sheet < 0 || options.sheet > kMaxSheetTiles) {
    throw UsageError("--sheet: must be 1 to " + std::to_string(kMaxSheetTiles) + ", got " +
                     std::to_string(options.sheet));
  }
  if (options.nullOutput && !options.output.empty()) {
    throw UsageError("--null: renders to nowhere, so it takes no -o");
  }
  if (!options.nullOutput && options.output.empty()) {
    throw UsageError("-o: no output given (or --null to render to nowhere)");
  }
  if (!options.modulePath.empty()) {
    requireFile(options.modulePath, "--module: the module");
  }
  if (!options.profile.empty()) {
    requireFile(options.profile, "--profile: the profile");
  }
}

} // namespace vq::host
