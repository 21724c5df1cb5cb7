// The Audacious plugin: a visualisation plugin named Velquorandine that draws the module, in a
// GTK drawing area, from the pieces of sound Audacious hands it (piece_analysis.h), with the
// settings of the user's profile (user_profile.h).
//
// The module is the installed one, found from this plugin's own file: VQ_AUDACIOUS_MODULE_DIR
// is its folder relative to Audacious's Visualization folder, which the build folder mirrors.
// Audacious calls a visualisation plugin from its main thread only, so nothing here locks.
#include <dlfcn.h>

#include <libaudcore/drct.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "audacious/piece_analysis.h"
#include "audacious/user_profile.h"
#include "audacious/vis_view.h"
#include "host/render/module_loader.h"

namespace vq::audacious {
namespace {

constexpr int32_t kFallbackRate = 44100;

// The module beside this plugin, as installed.
std::string modulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&modulePath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::filesystem::path plugin(info.dli_fname);
  return (plugin.parent_path() / VQ_AUDACIOUS_MODULE_DIR / host::kModuleFileName)
      .lexically_normal()
      .string();
}

// The sample rate of what is playing; Audacious hands the pieces at the song's rate.
int32_t playingRate() {
  int bitrate = 0;
  int rate = 0;
  int channels = 0;
  if (aud_drct_get_playing()) {
    aud_drct_get_info(bitrate, rate, channels);
  }
  return rate > 0 ? rate : kFallbackRate;
}

// What the plugin holds while it is switched on.
struct Running {
  explicit Running(host::LoadedModule loaded)
      : module(std::move(loaded)), profile(module, userProfilePath()), view(module) {}

  host::LoadedModule module;
  UserProfile profile;
  VisView view;
  PieceAnalysis analysis;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
};

} // namespace

// Audacious's plugin classes have no virtual destructor: a plugin is one static instance that
// nothing deletes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Plugin final : public VisPlugin {
public:
  static constexpr const char *kAbout =
      "Velquorandine\n\nA mirrored spectrum analyser: the left channel's bars rise from the "
      "centre row, the right channel's hang from it.\n\nSettings: the profile "
      "$XDG_CONFIG_HOME/velquorandine/velquorandine.ini (~/.config/velquorandine/"
      "velquorandine.ini), read again whenever it changes; velquorandine-preview settings init "
      "writes one to edit.";
  static constexpr PluginInfo kInfo = {"Velquorandine", nullptr, kAbout, nullptr, PluginGLibOnly};

  constexpr Plugin() : VisPlugin(kInfo, Visualizer::MultiPCM) {}

  bool init() override {
    const std::string path = modulePath();
    try {
      if (path.empty()) {
        throw std::runtime_error("cannot tell where the plugin's own file is");
      }
      running_ = std::make_unique<Running>(host::LoadedModule::open(path));
    } catch (const std::exception &error) {
      AUDERR("Velquorandine: %s\n", error.what());
      running_.reset();
      return false;
    }
    return true;
  }

  void cleanup() override { running_.reset(); }

  void *get_gtk_widget() override { return running_ ? running_->view.widget() : nullptr; }

  void clear() override {
    if (!running_) {
      return;
    }
    running_->analysis.reset();
    running_->record.fill(0);
    running_->view.draw(running_->record);
  }

  void render_multi_pcm(const float *pcm, int channels) override {
    if (!running_ || pcm == nullptr || channels < 1) {
      return;
    }
    Running &state = *running_;
    state.profile.reloadIfChanged();
    const std::span<const float> piece(pcm, static_cast<size_t>(kPieceFrames) *
                                                static_cast<size_t>(channels));
    // The longest bar the module's picture holds: half its height.
    state.analysis.record(piece, channels, playingRate(), state.view.moduleRows() / 2,
                          state.record);
    state.view.draw(state.record);
  }

private:
  std::unique_ptr<Running> running_;
};
#pragma GCC diagnostic pop

} // namespace vq::audacious

// The one symbol Audacious looks up in a plugin file.
extern "C" __attribute__((visibility("default"))) vq::audacious::Plugin aud_plugin_instance;
vq::audacious::Plugin aud_plugin_instance;
