// The Audacious plugin for Audacious's GTK interface (the one Debian's Audacious starts with): a
// visualisation plugin named Velquorandine that draws the module in a GTK drawing area from the
// pieces of sound Audacious hands it (plugin_core.h).
//
// The module is the installed one, found from this plugin's own file: VQ_AUDACIOUS_MODULE_DIR
// is its folder relative to Audacious's Visualization folder, which the build folder mirrors.
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <memory>
#include <string>

#include "audacious/gtk_view.h"
#include "audacious/plugin_core.h"
#include "audacious/plugin_info.h"

namespace vq::audacious {

// Audacious's plugin classes have no virtual destructor: a plugin is one static instance that
// nothing deletes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class GtkPlugin final : public VisPlugin {
public:
  static constexpr PluginInfo kInfo = {kPluginName, nullptr, kPluginAbout, nullptr, PluginGLibOnly};

  GtkPlugin() : VisPlugin(kInfo, Visualizer::MultiPCM) {}

  bool init() override {
    std::string error;
    if (!core_.start(PluginCore::modulePath(VQ_AUDACIOUS_MODULE_DIR), error)) {
      AUDERR("%s: %s\n", kPluginName, error.c_str());
      return false;
    }
    view_ = std::make_unique<GtkView>(core_.picture());
    return true;
  }

  void cleanup() override {
    view_.reset();
    core_.stop();
  }

  void *get_gtk_widget() override { return view_ ? view_->widget() : nullptr; }

  void clear() override {
    if (view_) {
      core_.clear(*view_);
    }
  }

  void render_multi_pcm(const float *pcm, int channels) override {
    if (view_) {
      core_.piece(pcm, channels, playingRate(), *view_);
    }
  }

private:
  PluginCore core_;
  std::unique_ptr<GtkView> view_;
};
#pragma GCC diagnostic pop

} // namespace vq::audacious

// The one symbol Audacious looks up in a plugin file.
extern "C" __attribute__((visibility("default"))) vq::audacious::GtkPlugin aud_plugin_instance;
vq::audacious::GtkPlugin aud_plugin_instance;
