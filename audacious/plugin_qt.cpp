// The Audacious plugin for Audacious's Qt interface (`audacious --qt`): the same visualisation
// plugin, Velquorandine, drawing the module in a QWidget (plugin_core.h, qt_view.h). Audacious
// offers a plugin only in the interface whose main loop it needs, so each interface has its own
// plugin file.
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <memory>
#include <string>

#include "audacious/plugin_core.h"
#include "audacious/plugin_info.h"
#include "audacious/qt_view.h"

namespace vq::audacious {

// Audacious's plugin classes have no virtual destructor: a plugin is one static instance that
// nothing deletes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class QtPlugin final : public VisPlugin {
public:
  static constexpr PluginInfo kInfo = {kPluginName, nullptr, kPluginAbout, nullptr, PluginQtOnly};

  QtPlugin() : VisPlugin(kInfo, Visualizer::MultiPCM) {}

  bool init() override {
    std::string error;
    if (!core_.start(PluginCore::modulePath(VQ_AUDACIOUS_MODULE_DIR), error)) {
      AUDERR("%s: %s\n", kPluginName, error.c_str());
      return false;
    }
    view_ = std::make_unique<QtView>(core_.picture());
    return true;
  }

  void cleanup() override {
    view_.reset();
    core_.stop();
  }

  void *get_qt_widget() override { return view_ ? view_->widget() : nullptr; }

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
  std::unique_ptr<QtView> view_;
};
#pragma GCC diagnostic pop

} // namespace vq::audacious

// The one symbol Audacious looks up in a plugin file.
extern "C" __attribute__((visibility("default"))) vq::audacious::QtPlugin aud_plugin_instance;
vq::audacious::QtPlugin aud_plugin_instance;
