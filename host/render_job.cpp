/*
 * Turns render options and a sound into a video, a picture, a contact sheet or a folder of frames.
 * The output name decides the kind, and checkOptions refuses what can be judged without the audio.
 * renderSound then reads the sound twice: the first reading gives the frame count and loudness,
 * from which shownFrames picks the frames to output and renderedFrames adds the earlier ones they
 * depend on. The second reading feeds a single loop in which each frame goes through the analyser
 * and the module into one shared buffer, and shown frames are copied on to the writer. That loop
 * relies on both frame lists being in ascending order.
 */
#include "host/render_job.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/clip_source.h"
#include "host/contact_sheet.h"
#include "host/frame_analyser.h"
#include "host/frames_output.h"
#include "host/host_error.h"
#include "host/loudness.h"
#include "host/module_loader.h"
#include "host/module_settings.h"
#include "host/png_output.h"
#include "host/progress.h"
#include "host/render_plan.h"
#include "host/video_output.h"

namespace vq::host {
namespace {

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Succeeds only if the number takes up the whole text, so "720p" fails, as do an empty text and a
// number too large for 32 bits. A minus sign is accepted here; checkOptions refuses the negative
// size later.
bool parseDimension(std::string_view text, int32_t &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A trailing slash marks a folder that need not exist yet; without one, only an existing folder
// counts. A path that cannot be examined is taken as no folder.
bool isFolderName(const std::string &path) {
  std::error_code error;
  return (!path.empty() && path.back() == '/') || std::filesystem::is_directory(path, error);
}

void requireFile(const std::string &path, const std::string &what) {
  std::error_code error;
  // One status answers both questions below, and the error code form keeps a failed lookup from
  // throwing a filesystem exception in place of the UsageError.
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
  // Splits at the first 'x', so "1280x720x2" leaves "720x2" as the height, which parseDimension
  // refuses. Only the form is checked here: "0x720" passes and is left to the range check in
  // checkOptions.
  const size_t cross = text.find('x');
  Size size{0, 0};
  if (cross == std::string::npos ||
      !parseDimension(std::string_view(text).substr(0, cross), size.width) ||
      !parseDimension(std::string_view(text).substr(cross + 1), size.height)) {
    throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT (e.g. 1280x720)");
  }
  return size;
}

OutputKind outputKindOf(const RenderOptions &options) {
  const std::string &path = options.output;
  if (path.empty()) {
    throw UsageError("-o: no output given");
  }
  // The name's ending is tried before the file system, so a path ending in .png is a picture or
  // sheet even if a folder of that name exists.
  if (videoFormatOf(path).has_value()) {
    return OutputKind::Video;
  }
  std::string extension = std::filesystem::path(path).extension().string();
  // Makes ".PNG" match too. The character goes in as unsigned because tolower is undefined for
  // negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") {
    return options.sheet > 0 ? OutputKind::Sheet : OutputKind::Picture;
  }
  if (isFolderName(path)) {
    return OutputKind::Frames;
  }
  throw UsageError("-o: cannot tell what to write from '" + path +
                   "'; give a name ending in .mp4, .mkv, .webm, .mov or .png, or a folder (an "
                   "existing one, or a name ending in /)");
}

void checkOptions(const RenderOptions &options) {
  if (options.width < 1 || options.height < 1 || options.width > kMaxDimension ||
      options.height > kMaxDimension) {
    throw UsageError("--size: width and height must be 1 to " + std::to_string(kMaxDimension) +
                     ", got " + sizeText(options.width, options.height));
  }
  // Zero stands for "same as the width" and skips the check. Otherwise a row must hold the whole
  // picture: with a width of 1280, a pitch of 1279 is refused and 1280 to 16384 are accepted.
  if (options.pitch != 0 && (options.pitch < options.width || options.pitch > kMaxPitch)) {
    throw UsageError("--pitch: must be at least the width (" + std::to_string(options.width) +
                     ") and at most " + std::to_string(kMaxPitch) + ", got " +
                     std::to_string(options.pitch));
  }
  if (options.fps < 1 || options.fps > kMaxFps) {
    throw UsageError("--fps: must be 1 to " + std::to_string(kMaxFps) + ", got " +
                     std::to_string(options.fps));
  }
  // The finite test is needed for NaN, which would pass the comparison with the limit.
  if (!std::isfinite(options.offsetMs) || std::fabs(options.offsetMs) > kMaxOffsetMs) {
    throw UsageError("--offset: must be between -" + std::to_string(kMaxOffsetMs) + " and " +
                     std::to_string(kMaxOffsetMs) + " ms");
  }
  const DbScale &scale = options.scale;
  // Written as a negated "all of these hold" so that a NaN bound fails too. This judges only the
  // values in the options; renderSound compares floor and ceiling again once the sound's loudness
  // has placed those not given.
  if (!(scale.floorDb >= kMinDb && scale.ceilingDb <= kMaxDb && scale.floorDb < scale.ceilingDb)) {
    throw UsageError("--db-floor/--db-ceiling: need " + std::to_string(kMinDb) +
                     " <= floor < ceiling <= " + std::to_string(kMaxDb) + " dB");
  }

  const OutputKind kind = outputKindOf(options);
  if (options.sheet < 0 || options.sheet > kMaxSheetTiles) {
    throw UsageError("--sheet: must be 1 to " + std::to_string(kMaxSheetTiles) + ", got " +
                     std::to_string(options.sheet));
  }
  // With a positive tile count outputKindOf answers Sheet for every .png name, so this catches
  // videos and folders.
  if (options.sheet > 0 && kind != OutputKind::Sheet) {
    throw UsageError("--sheet: a contact sheet is a .png output");
  }
  if (options.atSeconds.has_value() && kind != OutputKind::Picture) {
    throw UsageError("--at: picks the frame of a single .png output (without --sheet)");
  }
  // The negated form refuses NaN as well as negative times. The upper end needs the frame count
  // and is checked in shownFrames.
  if (options.atSeconds.has_value() && !(*options.atSeconds >= 0.0)) {
    throw UsageError("--at: must be 0 or more seconds");
  }
  if (kind == OutputKind::Sheet) {
    // The tile count is known to be 1 to 100 here. Tiles within the size limit can still add up to
    // too large a sheet: three 8192 wide tiles side by side would already pass 16384.
    const int64_t width = ContactSheet::widthFor(options.sheet, options.width);
    const int64_t height = ContactSheet::heightFor(options.sheet, options.height);
    if (width > kMaxSheetDimension || height > kMaxSheetDimension) {
      throw UsageError("--sheet: " + std::to_string(options.sheet) + " tiles of " +
                       sizeText(options.width, options.height) + " make a " +
                       sizeText(width, height) + " sheet, over the limit of " +
                       std::to_string(kMaxSheetDimension) + "; choose a smaller --size");
    }
  }
  if (kind == OutputKind::Video) {
    const VideoFormat format = *videoFormatOf(options.output);
    if (needsEvenSize(format) && (options.width % 2 != 0 || options.height % 2 != 0)) {
      throw UsageError("--size: " + std::filesystem::path(options.output).extension().string() +
                       " video needs an even width and height, got " +
                       sizeText(options.width, options.height));
    }
  }
  // A frames output may name a folder that does not exist yet, so only single files need their
  // parent folder in place. An empty parent means the current folder.
  if (kind != OutputKind::Frames) {
    const auto parent = std::filesystem::path(options.output).parent_path();
    std::error_code error;
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
      throw UsageError("-o: the folder '" + parent.string() + "' does not exist");
    }
  }
  if (!options.modulePath.empty()) {
    requireFile(options.modulePath, "--module: the module");
  }
  if (!options.profile.empty()) {
    requireFile(options.profile, "--profile: the profile");
  }
}

std::vector<int64_t> shownFrames(const RenderOptions &options, int64_t frameCount) {
  switch (outputKindOf(options)) {
  case OutputKind::Video:
  case OutputKind::Frames:
    return {};
  case OutputKind::Picture: {
    if (!options.atSeconds.has_value()) {
      // Frames count from 0, so 5 frames give frame 2, the exact middle, and 4 frames also give 2,
      // the later of the middle two.
      return {frameCount / 2};
    }
    const double duration = static_cast<double>(frameCount) / options.fps;
    // The frame on screen at that time; the nudge keeps a time typed in decimals (0.7 s at 30
    // fps is 20.999... in binary) on the frame it names.
    constexpr double kNudge = 1e-9;
    const double frame = std::floor(*options.atSeconds * options.fps + kNudge);
    // Compared as a double before the cast, so a huge or infinite time is refused instead of
    // overflowing the integer. The end itself is out: 10 s at 30 fps has frames 0 to 299, and --at
    // 10 gives 300.
    if (frame >= static_cast<double>(frameCount)) {
      throw UsageError("--at: " + std::to_string(*options.atSeconds) +
                       " s is past the end of the audio (" + std::to_string(duration) + " s)");
    }
    return {static_cast<int64_t>(frame)};
  }
  case OutputKind::Sheet:
    if (options.sheet > frameCount) {
      throw UsageError("--sheet: " + std::to_string(options.sheet) + " tiles, but the audio has " +
                       std::to_string(frameCount) + " frames");
    }
    return sheetFrames(frameCount, options.sheet);
  }
  return {};
}

std::vector<int64_t> renderedFrames(const std::vector<int64_t> &shown, int64_t frameCount,
                                    bool keepPixels) {
  std::vector<int64_t> frames;
  if (shown.empty()) {
    for (int64_t k = 0; k < frameCount; ++k) {
      frames.push_back(k);
    }
    return frames;
  }
  int64_t next = 0; // the first frame not yet rendered
  for (const int64_t target : shown) {
    // Starts up to 256 frames before the target but never goes back over frames already listed.
    // For shown frames 100 and 1000 the list is 0 to 100, then 744 to 1000; with keepPixels the
    // gap is filled and it runs from 0 to 1000. A repeated target adds nothing, because next is
    // already past it.
    const int64_t from = keepPixels ? next : std::max(next, target - kPeakHistoryFrames);
    for (int64_t k = from; k <= target; ++k) {
      frames.push_back(k);
    }
    next = std::max(next, target + 1);
  }
  return frames;
}

void renderClip(const RenderOptions &options, const AudioClip &clip,
                const std::string &soundtrack) {
  SoundInput sound;
  sound.name = "the demo signal";
  // Holds the clip by reference and is called once for each reading, so the clip must live until
  // renderSound returns. No declared length is set, so the frame limit is checked only after the
  // first reading.
  sound.open = [&clip]() -> std::unique_ptr<SampleSource> {
    return std::make_unique<ClipSource>(clip);
  };
  sound.soundtrack = soundtrack;
  renderSound(options, sound);
}

void renderSound(const RenderOptions &options, const SoundInput &sound) {
  const OutputKind kind = outputKindOf(options);
  const FrameRate fps{options.fps, 1};
  // Refuses an overlong sound by its declared length, before the module is loaded and the whole
  // sound is read. The measured count is checked again below, since a declaration may be absent or
  // wrong.
  if (sound.declaredSamples > 0) {
    checkFrameLimit(
        framesOf(sound.declaredSamples, sound.declaredRate, fps), fps, options.maxFrames,
        sound.name + " says it lasts " +
            durationText(static_cast<double>(sound.declaredSamples) / sound.declaredRate) +
            ", so ");
  }
  const LoadedModule module =
      LoadedModule::open(options.modulePath.empty() ? defaultModulePath() : options.modulePath);
  applyModuleSettings(module, options.profile, options.settings);

  // The first reading: how long the sound is and how loud.
  SoundSummary summary;
  {
    // The block ends the first source's life before the second is opened.
    const std::unique_ptr<SampleSource> first = sound.open();
    summary = summarise(*first);
  }
  if (summary.samples == 0) {
    throw HostError(sound.name + " holds no samples");
  }
  const int64_t frameCount = framesOf(summary.samples, summary.sampleRate, fps);
  checkFrameLimit(frameCount, fps, options.maxFrames, "");
  AnalysisSettings analysis{fps, options.offsetMs, options.bands, scaleFor(summary)};
  if (options.floorGiven) {
    analysis.scale.floorDb = options.scale.floorDb;
  }
  if (options.ceilingGiven) {
    analysis.scale.ceilingDb = options.scale.ceilingDb;
  }
  // Needed although checkOptions compared the two bounds: one given by hand can meet a measured
  // one. A floor of -10 passes there with a ceiling of 0, but not here if the loudness places the
  // ceiling at -20.
  if (!(analysis.scale.floorDb < analysis.scale.ceilingDb)) {
    throw UsageError("--db-floor/--db-ceiling: the floor " + numberText(analysis.scale.floorDb) +
                     " dB is not below the ceiling " + numberText(analysis.scale.ceilingDb) +
                     " dB");
  }

  // Comes before any output is opened, so a bad --at or --sheet leaves no started file behind.
  const std::vector<int64_t> shown = shownFrames(options, frameCount);
  const std::vector<int64_t> frames = renderedFrames(shown, frameCount, options.keepPixels);
  if (!options.quiet) {
    announce(sound.name, summary, analysis, frameCount, shown.empty());
  }
  const int32_t pitch = options.pitch != 0 ? options.pitch : options.width;
  FrameBuffer buffer(options.width, options.height, pitch, options.background, options.keepPixels);

  // The output, and how many bytes per pixel it takes.
  std::unique_ptr<VideoWriter> video;
  std::unique_ptr<FramesWriter> folder;
  std::unique_ptr<ContactSheet> sheet;
  bool withAlpha = options.background.transparent;
  if (kind == OutputKind::Video) {
    const VideoFormat format = *videoFormatOf(options.output);
    if (options.background.transparent && !keepsAlpha(format) && !options.quiet) {
      std::fprintf(stderr,
                   "note: %s keeps no alpha channel, so the transparent background comes "
                   "out black; .webm and .mov keep it\n",
                   std::filesystem::path(options.output).extension().c_str());
    }
    video = std::make_unique<VideoWriter>(VideoSettings{options.output, sound.soundtrack, format,
                                                        options.width, options.height, options.fps,
                                                        options.background.transparent});
    withAlpha = true; // ffmpeg takes RGBA frames and drops what the codec cannot keep
  } else if (kind == OutputKind::Frames) {
    folder =
        std::make_unique<FramesWriter>(options.output, options.width, options.height, withAlpha);
  } else if (kind == OutputKind::Sheet) {
    sheet = std::make_unique<ContactSheet>(options.sheet, options.width, options.height, withAlpha);
  }

  // Starts again from the beginning of the sound. Declared before the analyser that reads from it,
  // so it is destroyed after it.
  const std::unique_ptr<SampleSource> second = sound.open();
  FrameAnalyser analyser(*second, analysis);
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  std::vector<uint8_t> pixels;
  Progress progress(static_cast<int64_t>(frames.size()), options.fps, options.quiet);

  size_t nextShown = 0;
  int64_t written = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t k = frames[i];
    // audio -> analysis -> module
    analyser.record(k, record);
    // Frames that are not shown are rendered too: the buffer carries the peak markers on to the
    // frames that follow.
    module.render(buffer.startFrame(), options.width, options.height, pitch, record.data());

    // -> output
    const bool isShown = shown.empty() || (nextShown < shown.size() && shown[nextShown] == k);
    if (isShown) {
      buffer.copyOut(pixels, withAlpha);
      if (video) {
        video->writeFrame(pixels);
      } else if (folder) {
        folder->writeFrame(k, pixels);
      } else if (sheet) {
        // A sheet of short audio can show one frame in several tiles.
        while (nextShown < shown.size() && shown[nextShown] == k) {
          sheet->place(static_cast<int32_t>(nextShown), pixels);
          ++nextShown;
        }
      } else {
        writePng(options.output, pixels, options.width, options.height, withAlpha);
      }
      ++written;
      // The sheet branch has already moved nextShown past its tiles; moving it again would skip
      // one. With an empty list there is nothing to step through.
      if (!sheet && !shown.empty()) {
        ++nextShown;
      }
    }
    progress.update(static_cast<int64_t>(i) + 1);
  }
  if (video) {
    video->finish();
  }
  if (sheet) {
    sheet->write(options.output);
    // The loop counted frames, but one frame may have filled several tiles, so the report uses the
    // number of tiles.
    written = static_cast<int64_t>(shown.size());
  }
  progress.finish(written, options.output);
}

} // namespace vq::host
