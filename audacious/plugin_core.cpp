/*
 * Holds the loaded module, profile and analysis from start to stop, and turns pieces of sound into
 * pictures. A piece first picks up profile changes, then becomes a record, and the record is
 * rendered at the view's current size before a repaint is asked for. Before start and after stop,
 * clear and piece do nothing.
 */
#include "audacious/plugin_core.h"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <span>
#include <utility>

#include "playerkit/user_profile.h"

namespace vq::audacious {

// The module is declared first because the profile keeps a reference to it: it is built before the
// profile and destroyed after it.
struct PluginCore::Running {
  explicit Running(host::LoadedModule loaded)
      : module(std::move(loaded)), profile(module, host::userProfilePath()) {}

  host::LoadedModule module;
  UserProfile profile;
  PieceAnalysis analysis;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
};

PluginCore::PluginCore() = default;
PluginCore::~PluginCore() = default;

std::string PluginCore::modulePath(const char *moduleFromPlugin) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&PluginCore::modulePath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::filesystem::path plugin(info.dli_fname);
  return (plugin.parent_path() / moduleFromPlugin / host::kModuleFileName)
      .lexically_normal()
      .string();
}

bool PluginCore::start(const std::string &path, std::string &error) {
  if (path.empty()) {
    error = "cannot tell where the plugin's own file is, and so where the module is";
    return false;
  }
  try {
    running_ = std::make_unique<Running>(host::LoadedModule::open(path));
  } catch (const std::exception &failure) {
    running_.reset();
    error = failure.what();
    return false;
  }
  return true;
}

// The last picture stays, since it belongs to the core and not to Running.
void PluginCore::stop() { running_.reset(); }

// Needs running_ to be set, which both callers check; when the view reports no area, the record is
// kept but not rendered.
void PluginCore::draw(PictureView &view) {
  int32_t width = 0;
  int32_t height = 0;
  if (view.areaSize(width, height)) {
    picture_.draw(running_->module, running_->record, width, height);
    view.repaint();
  }
}

void PluginCore::clear(PictureView &view) {
  if (!running_) {
    return;
  }
  running_->analysis.reset();
  running_->record.fill(0);
  draw(view);
}

void PluginCore::piece(const float *interleaved, int channels, int32_t rate, PictureView &view) {
  if (!running_ || interleaved == nullptr || channels < 1) {
    return;
  }
  Running &state = *running_;
  state.profile.reloadIfChanged(picture_.size().width);
  int32_t width = 0;
  int32_t height = 0;
  // The longest bar the module's picture holds: half its height.
  const int32_t rows = view.areaSize(width, height) ? ModulePicture::moduleRows(width, height) : 0;
  const std::span<const float> samples(interleaved, static_cast<size_t>(kPieceFrames) *
                                                        static_cast<size_t>(channels));
  // 601 rows give a longest bar of 300. With no area it is 0, yet a valid piece still reaches the
  // loudness follower.
  state.analysis.record(samples, channels, rate, rows / 2, state.record);
  draw(view);
}

} // namespace vq::audacious
