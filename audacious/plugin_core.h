// What the plugin does, whatever the toolkit of Audacious's interface: the module loaded from its
// installed folder, the user's profile (user_profile.h), the analysis of each piece of sound
// (piece_analysis.h) and the module's picture of it (module_picture.h) for the toolkit's view.
//
// Audacious calls a visualisation plugin from its main thread only, so nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audacious/module_picture.h"
#include "audacious/piece_analysis.h"
#include "audacious/user_profile.h"
#include "playerkit/module_loader.h"

namespace vq::audacious {

// The toolkit's side: the area the picture goes into.
class PictureView {
public:
  virtual ~PictureView() = default;
  // The area's size on screen; false while there is none (not made yet, or hidden).
  virtual bool areaSize(int32_t &width, int32_t &height) const = 0;
  // Paints the picture again soon.
  virtual void repaint() = 0;
};

class PluginCore {
public:
  PluginCore();
  ~PluginCore();
  PluginCore(const PluginCore &) = delete;
  PluginCore &operator=(const PluginCore &) = delete;

  // The module beside the plugin file that holds this code (linked into it): `moduleFromPlugin`
  // is its folder relative to the plugin's (the installed layout).
  static std::string modulePath(const char *moduleFromPlugin);

  // Loads the module at `path` and the user's profile; false, with the reason in `error`, if the
  // module cannot be loaded.
  bool start(const std::string &path, std::string &error);
  void stop();
  bool running() const { return running_ != nullptr; }

  // Audacious's calls: clear (a stop, a seek, a new song) and a piece of sound, drawn into
  // `view`'s area.
  void clear(PictureView &view);
  void piece(const float *interleaved, int channels, int32_t rate, PictureView &view);

  const ModulePicture &picture() const { return picture_; }

private:
  struct Running;
  void draw(PictureView &view);

  std::unique_ptr<Running> running_;
  ModulePicture picture_;
};

} // namespace vq::audacious
