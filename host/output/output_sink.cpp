/*
 * Turns the parsed options into one ready sink. The kind is settled first, from the output name
 * alone except for the null and sheet options; options that this kind cannot honour are then
 * refused, and only after that is a sink constructed. A contradictory command line therefore fails
 * before any sink can touch the disk or standard output.
 */
#include "host/output/output_sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/output/contact_sheet.h"
#include "host/output/frames_output.h"
#include "host/output/picture_output.h"
#include "host/output/raw_output.h"
#include "host/output/video_output.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

enum class OutputKind { Null, Raw, Video, Picture, Sheet, Frames };

// A trailing slash counts even when nothing of that name exists. The error_code overload turns a
// failed lookup into false instead of an exception.
bool isFolderName(const std::string &path) {
  std::error_code error;
  return (!path.empty() && path.back() == '/') || std::filesystem::is_directory(path, error);
}

bool hasPngExtension(const std::string &path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lower-casing makes "A.PNG" match too; tolower needs the unsigned char, since a negative char
  // is outside its domain.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png";
}

OutputKind kindOf(const RenderOptions &options) {
  const std::string &path = options.output;
  if (options.nullOutput) {
    return OutputKind::Null;
  }
  if (path == kStandardOutputName) {
    return OutputKind::Raw;
  }
  // Tested before the extensions, so an existing folder called "clips.mp4" receives numbered
  // frames, not a video.
  if (isFolderName(path)) {
    return OutputKind::Frames;
  }
  if (videoFormatOf(path).has_value()) {
    return OutputKind::Video;
  }
  if (hasPngExtension(path)) {
    return options.sheet > 0 ? OutputKind::Sheet : OutputKind::Picture;
  }
  throw UsageError("-o: cannot tell what to write from '" + path +
                   "'; give a name ending in .mp4, .mkv, .webm, .mov, .nut or .png, a folder (an "
                   "existing one, or a name ending in /), or - for raw frames on standard output");
}

} // namespace

std::unique_ptr<OutputSink> makeOutputSink(const RenderOptions &options,
                                           const SinkContext &context) {
  const OutputKind kind = kindOf(options);
  if (options.sheet > 0 && kind != OutputKind::Sheet) {
    throw UsageError("--sheet: a contact sheet is a .png output");
  }
  if (options.tileWidth != 0 && kind != OutputKind::Sheet) {
    throw UsageError("--tile-width: sets the tiles of a contact sheet (with --sheet)");
  }
  // A .png with --sheet has kind Sheet here, so combining --at with --sheet is refused as well.
  if (options.atSeconds.has_value() && kind != OutputKind::Picture) {
    throw UsageError("--at: picks the frame of a single .png output (without --sheet)");
  }
  if (options.force && kind != OutputKind::Frames) {
    throw UsageError("--force: removes an earlier render's frames from a frame folder output");
  }
  if (kind == OutputKind::Video || kind == OutputKind::Picture || kind == OutputKind::Sheet) {
    const auto parent = std::filesystem::path(options.output).parent_path();
    std::error_code error;
    // A bare name such as "out.png" has an empty parent and means the current folder, so there is
    // nothing to check.
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
      throw UsageError("-o: the folder '" + parent.string() + "' does not exist");
    }
  }
  const InputFiles &inputs = *context.inputs;
  switch (kind) {
  case OutputKind::Null:
    return std::make_unique<NullSink>();
  case OutputKind::Raw:
    return std::make_unique<RawSink>(options, inputs);
  case OutputKind::Video:
    // Dereferencing is sound because kindOf returns Video only when videoFormatOf gave a value for
    // this same name.
    return std::make_unique<VideoSink>(options, *videoFormatOf(options.output), context);
  case OutputKind::Picture:
    return std::make_unique<PictureSink>(options, inputs);
  case OutputKind::Sheet:
    return std::make_unique<SheetSink>(options, kMaxSheetDimension, inputs);
  case OutputKind::Frames:
    return std::make_unique<FramesSink>(options, inputs);
  }
  throw HostError("unknown output kind");
}

} // namespace vq::host
