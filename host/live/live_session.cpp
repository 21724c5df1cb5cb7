#include "host/live/live_session.h"

#include <SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/analysis/live_spectrum.h"
#include "host/common/png_output.h"
#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/live/captured_sound.h"
#include "host/live/frame_pacer.h"
#include "host/live/live_input.h"
#include "host/live/live_keys.h"
#include "host/live/live_profile.h"
#include "host/live/live_window.h"
#include "host/live/played_file.h"
#include "host/live/shot_file.h"
#include "host/render/enhance_advice.h"
#include "host/render/frame_buffer.h"
#include "host/render/frame_scaler.h"
#include "host/render/setting_values.h"
#include "playerkit/colour_rebuild.h"
#include "playerkit/host_error.h"
#include "playerkit/level_window.h"
#include "playerkit/module_loader.h"
#include "safefile/write_failure.h"

namespace vq::host {
namespace {

constexpr double kSeekSeconds = 5.0;
#ifdef __GLIBC__
constexpr int kMmapThreshold = 128 * 1024; // glibc's own starting value
#endif
constexpr double kProfileCheckSeconds = 0.25;
constexpr double kStatsSeconds = 1.0;
constexpr double kMsPerSecond = 1000.0;
// The lead (how far ahead of the heard sound a frame is analysed, for the time it takes to
// reach the screen) follows the measured offset by this weight per frame; an offset of
// kMaxLeadSeconds or more is a seek, not a delay, and is not counted.
constexpr double kLeadWeight = 0.1;
constexpr double kMaxLeadSeconds = 0.25;
double secondsNow() {
  return static_cast<double>(SDL_GetPerformanceCounter()) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

std::string clockText(double seconds) {
  const auto whole = static_cast<int64_t>(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                static_cast<long long>(whole % 60));
  return text;
}

// What --stats reports, gathered over one interval.
struct Tally {
  int64_t frames = 0;
  double renderSum = 0.0;
  double renderMax = 0.0;
  double offsetSum = 0.0;
  double offsetMaxAbs = 0.0;
  int64_t offsets = 0;

  void addRender(double seconds) {
    ++frames;
    renderSum += seconds;
    renderMax = std::max(renderMax, seconds);
  }
  void addOffset(double seconds) {
    ++offsets;
    offsetSum += seconds;
    offsetMaxAbs = std::max(offsetMaxAbs, std::fabs(seconds));
  }
};

void printTally(const char *label, const Tally &tally, const FramePacer &pacer) {
  const double frames = static_cast<double>(std::max<int64_t>(1, tally.frames));
  const double offsets = static_cast<double>(std::max<int64_t>(1, tally.offsets));
  sayf("stats: %lld frames drawn, %lld skipped (%lld dropped late) so far; %s: module "
       "render %.2f ms per frame (max %.2f), picture behind sound %+.1f ms on average "
       "(largest %.1f)",
       static_cast<long long>(pacer.framesShown()), static_cast<long long>(pacer.slotsSkipped()),
       static_cast<long long>(pacer.framesDropped()), label,
       kMsPerSecond * tally.renderSum / frames, kMsPerSecond * tally.renderMax,
       kMsPerSecond * tally.offsetSum / offsets, kMsPerSecond * tally.offsetMaxAbs);
}

std::unique_ptr<LiveInput> openInput(const LiveOptions &options) {
  if (options.listen) {
    return std::make_unique<CapturedSound>(options.device);
  }
  return std::make_unique<PlayedFile>(options.demo ? std::string() : options.audio,
                                      !options.levels.byHand());
}

std::string nameOf(const LiveOptions &options) {
  if (options.listen) {
    return options.device.empty() ? "listening" : options.device;
  }
  return options.demo ? "demo" : std::filesystem::path(options.audio).filename().string();
}

class Session {
public:
  explicit Session(const LiveOptions &options)
      : options_(options), keys_(options.listen ? LiveKeySet::Listen : LiveKeySet::Play),
        scale_(placeLevelWindow(std::nullopt, options.levels, options.height)),
        module_(LoadedModule::open(options.modulePath.empty() ? defaultModulePath()
                                                              : options.modulePath)),
        profile_(module_, options.profile), input_(openInput(options)),
        spectrum_(input_->ring(), scale_, options.bands), rate_(input_->ring().sampleRate()),
        name_(nameOf(options)),
        window_("Velquorandine — " + name_, PixelSize{options.width, options.height},
                !options.fps.has_value()),
        pacer_(options.fps ? 1.0 / options.fps->perSecond() : window_.refreshPeriod(),
               options.fps ? Pacing::Fixed : Pacing::Vsync) {
    // The sound goes out only once the window is there, so a missing display is said first.
    input_->start();
    startAt(options.section.startSeconds);
    sayf("audio: %s", input_->description().c_str());
    if (options.levels.byHand()) {
      printLevels("");
    } else {
      printLevels((std::string(", placed by ") + input_->loudnessKind() + " once known").c_str());
    }
    if (profile_.isPrivate()) {
      sayf("settings: a private profile, %s (give --profile FILE to keep them)",
           profile_.path().c_str());
    } else {
      sayf("settings: %s%s", profile_.path().c_str(),
           profile_.wasCreated() ? " (made with the module's defaults)" : "");
      warnAboutProfile(profile_.path());
    }
    sayf("keys: %s", keysTitle_.c_str());
  }

  void run() {
    input_->play();
    firstShown_ = options_.listen ? input_->heardPosition() : 0;
    double lastCheck = secondsNow();
    double lastStats = lastCheck;
    while (handleEvents() && stopSignal() == 0) {
      const double now = secondsNow();
      if (now - lastCheck >= kProfileCheckSeconds) {
        lastCheck = now;
        if (profile_.reloadIfChanged()) {
          rebuildColours_ = true;
          sayf("profile reloaded: %s", profile_.path().c_str());
          warnAboutProfile(profile_.path());
        }
      }
      if (input_->ended() && !input_->paused()) {
        input_->pause();
      }
      if (const std::string problem = input_->update(); !problem.empty()) {
        sayf("%s", problem.c_str());
      }
      drawFrame();
      if (options_.stats && now - lastStats >= kStatsSeconds) {
        lastStats = now;
        printTally("last second", interval_, pacer_);
        interval_ = Tally{};
      }
    }
    input_->pause();
    if (options_.stats) {
      printTally("whole run", total_, pacer_);
    }
    if (stopSignal() != 0) {
      throw Stopped(stopSignal(), "stopped by " + signalName(stopSignal()));
    }
  }

private:
  // One frame: sound -> analysis -> module -> window; then wait for the next.
  void drawFrame() {
    pacer_.startFrame(secondsNow());
    const PixelSize size = window_.frameSize();
    if (size.width < 1 || size.height < 1) {
      std::this_thread::sleep_for(std::chrono::duration<double>(pacer_.period()));
      return; // minimised
    }
    // The module draws at the fraction of the window that its bars fill.
    if (!buffer_ || !(size == windowSize_)) {
      windowSize_ = size;
      drawn_ = drawingSizeFor(size.width, size.height, options_.scale);
      buffer_ = std::make_unique<FrameBuffer>(drawn_.width, drawn_.height, drawn_.width,
                                              Background{}, false);
      placeLevels(drawn_.height);
    } else if (input_->loudness() != loudness_) {
      placeLevels(drawn_.height);
    }
    const int32_t width = drawn_.width;
    const int32_t height = drawn_.height;
    // The sound that will be heard when the frame is on screen: what is heard now, plus the
    // time that drawing and presenting took lately.
    const int64_t offset = std::llround(options_.offsetMs * rate_ / kMsPerSecond);
    const int64_t lead = input_->paused() ? 0 : std::llround(leadSeconds_ * rate_);
    const int64_t centre = input_->heardPosition() + lead + offset;
    spectrum_.recordAt(centre, record_);
    if (rebuildColours_) {
      rebuildColours_ = false;
      rebuildColours(module_.descriptor(), width);
    }
    const double before = secondsNow();
    module_.render(buffer_->startFrame(), width, height, width, record_.data());
    const double rendered = secondsNow();
    interval_.addRender(rendered - before);
    total_.addRender(rendered - before);

    if (!pacer_.shouldShow(rendered)) {
      return;
    }
    window_.present(buffer_->words(), drawn_, size, width, showHelp_ ? &keysOverlay_ : nullptr);
    const double shownAt = secondsNow();
    // Positive: the picture shows sound older than what is heard as it appears.
    const double offsetSeconds =
        static_cast<double>(input_->heardPosition() + offset - centre) / rate_;
    if (!input_->paused() && std::fabs(offsetSeconds) < kMaxLeadSeconds) {
      interval_.addOffset(offsetSeconds);
      total_.addOffset(offsetSeconds);
      if (input_->leadsPicture()) {
        leadSeconds_ = std::clamp(leadSeconds_ + kLeadWeight * offsetSeconds, 0.0, kMaxLeadSeconds);
      }
    }
    shownSample_ = centre - offset;
    window_.setTitle(title());
    const Pacing pacing = pacer_.pacing();
    const double wait = pacer_.shown(shownAt);
    if (pacing != pacer_.pacing()) {
      sayf("vsync is not in effect here: pacing at %.0f frames a second", 1.0 / pacer_.period());
    }
    if (wait > 0.0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }

  // The decibel window for frames `height` rows high and the input's loudness now; the
  // analysis goes on under it from the next record.
  void placeLevels(int32_t height) {
    const std::optional<double> loudness = input_->loudness();
    DbScale scale = scale_;
    try {
      scale = placeLevelWindow(loudness, options_.levels, height);
    } catch (const UsageError &error) {
      // An end given and the other placed by a loudness found later can cross: keep the window.
      sayf("%s", error.what());
    }
    const bool first = loudness.has_value() && !loudness_.has_value();
    loudness_ = loudness;
    if (scale.floorDb != scale_.floorDb || scale.ceilingDb != scale_.ceilingDb ||
        scale.longestBar != scale_.longestBar) {
      scale_ = scale;
      spectrum_.setScale(scale_);
      if (first) {
        printLevels((std::string(", placed by ") + input_->loudnessKind()).c_str());
      }
    }
  }

  void printLevels(const char *how) const {
    sayf("levels: %.1f dB (no bar) to %.1f dB (the longest bar)%s", scale_.floorDb,
         scale_.ceilingDb, how);
  }

  std::string title() const {
    std::string title = "Velquorandine — " + name_;
    if (const std::optional<int64_t> length = input_->length(); length.has_value()) {
      title += " — " + clockText(static_cast<double>(shownSample_) / rate_) + " / " +
               clockText(static_cast<double>(*length) / rate_);
    }
    if (input_->ended()) {
      title += " (ended)";
    } else if (input_->paused()) {
      title += " (paused)";
    }
    return showHelp_ ? title + " — " + keysTitle_ : title + " — H for help";
  }

  // Returns false to quit.
  bool handleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        return false;
      }
      if (event.type == SDL_KEYDOWN && !onKey(event.key)) {
        return false;
      }
    }
    return true;
  }

  // Returns false to quit.
  bool onKey(const SDL_KeyboardEvent &key) {
    const LiveKey *bound = liveKeyFor(key.keysym.sym, keys_);
    if (bound == nullptr || (key.repeat != 0 && !bound->repeats)) {
      return true;
    }
    return perform(bound->action);
  }

  // Returns false to quit.
  bool perform(LiveAction action) {
    switch (action) {
    case LiveAction::Quit:
      return false;
    case LiveAction::SeekBack:
      seekBy(-kSeekSeconds);
      break;
    case LiveAction::SeekOn:
      seekBy(kSeekSeconds);
      break;
    case LiveAction::PlayPause:
      playOrPause();
      break;
    case LiveAction::FullScreen:
      window_.toggleFullscreen();
      break;
    case LiveAction::Help:
      showHelp_ = !showHelp_;
      break;
    case LiveAction::Screenshot:
      saveScreenshot();
      break;
    case LiveAction::SwitchEnhance:
      toggle("Enhance");
      break;
    case LiveAction::SwitchColouredHighs:
      toggle("ColouredHighs");
      break;
    case LiveAction::SwitchInverted:
      toggle("Inverted");
      break;
    case LiveAction::RebuildColours:
      rebuildColours_ = true;
      sayf("rebuilding the colour gradient");
      break;
    }
    return true;
  }

  // play --start: the sound goes on from there, which must be inside it.
  void startAt(double seconds) {
    if (seconds <= 0.0) {
      return;
    }
    const int64_t sample = std::llround(seconds * rate_);
    if (const std::optional<int64_t> length = input_->length(); length && sample >= *length) {
      throw UsageError("--start: " + clockText(seconds) + " is past the end of " + name_ +
                       ", which lasts " + clockText(static_cast<double>(*length) / rate_));
    }
    input_->seek(sample);
  }

  void seekBy(double seconds) {
    input_->seek(input_->heardPosition() + std::llround(seconds * rate_));
  }

  // At the end: play again from the start.
  void playOrPause() {
    if (input_->ended()) {
      input_->seek(0);
      input_->play();
    } else if (input_->paused()) {
      input_->play();
    } else {
      input_->pause();
    }
  }

  void toggle(const char *key) {
    // Whatever happens, the module holds what the profile holds, which may differ from before.
    rebuildColours_ = true;
    try {
      const int32_t value = profile_.toggle(key);
      sayf("%s=%d, saved in %s", key, value, profile_.path().c_str());
      if (const auto advice =
              enhanceAdvice(std::string(key) == "Enhance" && value != 0, options_.bands,
                            "for Enhance's own view start play with --bands "
                            "linear")) {
        say(*advice);
      }
    } catch (const HostError &error) {
      // The profile gone or unwritable: say so and play on with the settings shown.
      sayf("cannot switch %s: %s", key, error.what());
    }
  }

  void saveScreenshot() {
    if (!buffer_) {
      return;
    }
    const bool file = !options_.demo && !options_.listen;
    std::string folder = options_.shots;
    if (folder.empty() && file) {
      folder = std::filesystem::path(options_.audio).parent_path().string();
    }
    if (folder.empty()) {
      folder = ".";
    }
    const std::string stem = file ? std::filesystem::path(options_.audio).stem().string()
                                  : (options_.demo ? "demo" : "listen");
    try {
      // Captured sound is named after the seconds since listening began.
      const std::string path =
          claimShotFile(folder, stem, static_cast<double>(shownSample_ - firstShown_) / rate_);
      // the picture as the window shows it, at the window's size
      FrameScaler(drawn_, windowSize_.width, windowSize_.height, ScaleFilter::Nearest)
          .scale(buffer_->words(), buffer_->pitch(), shot_, false);
      writeShot(path);
      sayf("screenshot: %s", path.c_str());
    } catch (const HostError &error) {
      // A screenshot that cannot be written ends nothing: say so and play on.
      sayf("screenshot failed: %s", error.what());
    }
  }

  // Writes the picture into the file that claimShotFile made; removes it again if that fails.
  void writeShot(const std::string &path) {
    std::FILE *const file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      throw HostError("cannot write the screenshot '" + path + "'");
    }
    try {
      writePng(file, path, shot_, windowSize_.width, windowSize_.height, false);
    } catch (...) {
      std::fclose(file);
      std::remove(path.c_str());
      throw;
    }
    if (std::fclose(file) != 0) {
      const std::string why = safefile::writeFailureReason(errno);
      std::remove(path.c_str());
      throw HostError("cannot write the screenshot '" + path + "': " + why);
    }
  }

  const LiveOptions &options_;
  LiveKeySet keys_;
  std::optional<double> loudness_; // what placed scale_
  DbScale scale_;
  LoadedModule module_;
  LiveProfile profile_;
  std::unique_ptr<LiveInput> input_;
  LiveSpectrum spectrum_;
  int32_t rate_;
  std::string name_;
  LiveWindow window_;
  FramePacer pacer_;
  std::unique_ptr<FrameBuffer> buffer_; // the module's frame, of drawn_'s size
  PixelSize windowSize_;                // the window's, for which drawn_ was chosen
  DrawingSize drawn_;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record_{};
  std::vector<uint8_t> shot_;
  int64_t shownSample_ = 0;
  int64_t firstShown_ = 0;
  double leadSeconds_ = 0.0;
  bool rebuildColours_ = false;
  bool showHelp_ = false;
  const std::string keysTitle_ = liveKeysTitle(keys_);
  const std::vector<std::string> keysOverlay_ = liveKeysOverlay(keys_);
  Tally interval_;
  Tally total_;
};

} // namespace

void runLiveSession(const LiveOptions &options) {
#ifdef __GLIBC__
  // Every resize makes frame buffers and textures of a new size. glibc raises its threshold for
  // serving an allocation by a mapping of its own each time such a block is freed, after which
  // the next ones come from the heap and leave it in pieces that it cannot give back: resident
  // memory grew by tens of kB per resize. A fixed threshold keeps every large block a mapping
  // of its own, returned whole when freed.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
  // SDL's own signal handlers turn Ctrl-C into a quit event, so the loop ends cleanly.
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    throw HostError(std::string("cannot start SDL: ") + SDL_GetError());
  }
  try {
    Session session(options);
    session.run();
  } catch (...) {
    SDL_Quit();
    throw;
  }
  SDL_Quit();
}

} // namespace vq::host
