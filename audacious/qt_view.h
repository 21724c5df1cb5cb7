// The plugin's area in Audacious's Qt interface: a QWidget that paints the module's picture
// (module_picture.h) with QPainter, scaled up in whole blocks. It only paints when Qt asks, so a
// window dragged about or uncovered does not make the peak markers fall faster.
#pragma once

#include <QPointer>
#include <QWidget>

#include "audacious/module_picture.h"
#include "audacious/plugin_core.h"

namespace vq::audacious {

class QtView final : public PictureView {
public:
  explicit QtView(const ModulePicture &picture) : picture_(picture) {}

  // The widget, made at the first call; the interface owns it and may delete it (the plugin
  // switched off, its dock closed), after which the next call makes a new one.
  QWidget *widget();

  bool areaSize(int32_t &width, int32_t &height) const override;
  void repaint() override;

private:
  const ModulePicture &picture_;
  QPointer<QWidget> area_;
};

} // namespace vq::audacious
