// What the plugin shows: the module's picture in a GTK drawing area that fills the place the
// interface gives it (a dock of the main window, or a window of its own).
//
// The module draws once per piece of sound (draw()), which is what moves its peak markers on, at
// the size that fills the drawing area at that moment (fillingDrawingSize, drawing_size.h: the
// area itself up to 601 rows, a whole fraction of it above, scaled up in whole blocks); the area
// only paints the last picture when GTK asks (expose), so a window dragged about or uncovered
// does not make the markers fall faster.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <span>
#include <vector>

#include "host/common/drawing_size.h"
#include "host/render/module_loader.h"
#include "module/velquorandine.h"

namespace vq::audacious {

class VisView {
public:
  explicit VisView(const host::LoadedModule &module) : module_(module) {}
  ~VisView();
  VisView(const VisView &) = delete;
  VisView &operator=(const VisView &) = delete;

  // The drawing area, made at the first call; the interface owns it and may destroy it (the
  // plugin switched off, the dock closed), after which the next call makes a new one.
  GtkWidget *widget();

  // The rows the module draws for the area as it is now (0 while there is no area on screen).
  int32_t moduleRows() const;

  // Has the module draw `record` at the area's size and shows it.
  void draw(std::span<const uint8_t, VQ_ANALYSIS_RECORD_SIZE> record);

private:
  static gboolean expose(GtkWidget *widget, GdkEventExpose *event, gpointer self);
  static void destroyed(GtkWidget *widget, gpointer self);
  void paint(cairo_t *cairo) const;
  // The area's size on screen, if it is there.
  bool areaSize(int32_t &width, int32_t &height) const;

  const host::LoadedModule &module_;
  GtkWidget *area_ = nullptr;
  host::DrawingSize size_;       // what the module drew last
  std::vector<uint32_t> pixels_; // the module's words, 0xFFBBGGRR
  std::vector<uint32_t> shown_;  // the same picture as cairo's RGB24 words, 0x00RRGGBB
};

} // namespace vq::audacious
