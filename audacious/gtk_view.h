// The plugin's area in Audacious's GTK interface: a GTK 2 drawing area that paints the module's
// picture (module_picture.h) with cairo, scaled up in whole blocks. It only paints when GTK asks
// (expose), so a window dragged about or uncovered does not make the peak markers fall faster.
#pragma once

#include <gtk/gtk.h>

#include "audacious/module_picture.h"
#include "audacious/plugin_core.h"

namespace vq::audacious {

class GtkView final : public PictureView {
public:
  explicit GtkView(const ModulePicture &picture) : picture_(picture) {}
  ~GtkView() override;
  GtkView(const GtkView &) = delete;
  GtkView &operator=(const GtkView &) = delete;

  // The drawing area, made at the first call; the interface owns it and may destroy it (the
  // plugin switched off, its window closed), after which the next call makes a new one.
  GtkWidget *widget();

  bool areaSize(int32_t &width, int32_t &height) const override;
  void repaint() override;

private:
  static gboolean expose(GtkWidget *widget, GdkEventExpose *event, gpointer self);
  static void destroyed(GtkWidget *widget, gpointer self);

  const ModulePicture &picture_;
  GtkWidget *area_ = nullptr;
};

} // namespace vq::audacious
