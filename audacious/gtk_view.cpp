/*
 * Makes a drawing area on demand and fills it from a shared ModulePicture when GTK sends an expose
 * event. A repaint only queues a redraw, so the words are read later and the picture must outlive
 * the view. Whichever of widget and view goes first, the link between them is cut: the destroy
 * handler clears the pointer, and the destructor disconnects the handlers.
 */
#include "audacious/gtk_view.h"

#include <cstdint>

namespace vq::audacious {
namespace {

// The smallest size the area asks the interface for.
constexpr int kSmallestWidth = 120;
constexpr int kSmallestHeight = 68;

void paint(cairo_t *cairo, const ModulePicture &picture) {
  cairo_set_source_rgb(cairo, 0.0, 0.0, 0.0);
  cairo_paint(cairo);
  const host::DrawingSize &size = picture.size();
  if (picture.words().empty()) {
    return;
  }
  // cairo only reads the words while painting; they stay as they are.
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(picture.words().data())),
      CAIRO_FORMAT_RGB24, size.width, size.height, size.width * static_cast<int>(sizeof(uint32_t)));
  // The crop counts area pixels, so the shift comes before the scale: with factorX 2 and cropLeft
  // 1, picture column 3 starts at 3 * 2 - 1 = 5.
  cairo_translate(cairo, -size.cropLeft, -size.cropTop);
  cairo_scale(cairo, size.factorX, size.factorY);
  cairo_set_source_surface(cairo, surface, 0, 0);
  // The filter belongs to the current source, so it is set after the surface has become that
  // source.
  cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
  cairo_paint(cairo);
  cairo_surface_destroy(surface);
}

} // namespace

GtkView::~GtkView() {
  if (area_ != nullptr) {
    g_signal_handlers_disconnect_by_data(area_, this);
  }
}

GtkWidget *GtkView::widget() {
  if (area_ == nullptr) {
    area_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(area_, kSmallestWidth, kSmallestHeight);
    g_signal_connect(area_, "expose-event", G_CALLBACK(expose), this);
    g_signal_connect(area_, "destroy", G_CALLBACK(destroyed), this);
  }
  return area_;
}

bool GtkView::areaSize(int32_t &width, int32_t &height) const {
  if (area_ == nullptr || !gtk_widget_get_realized(area_)) {
    return false;
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(area_, &allocation);
  width = allocation.width;
  height = allocation.height;
  return width > 0 && height > 0;
}

void GtkView::repaint() {
  if (area_ != nullptr) {
    gtk_widget_queue_draw(area_);
  }
}

gboolean GtkView::expose(GtkWidget *widget, GdkEventExpose *, gpointer self) {
  cairo_t *cairo = gdk_cairo_create(gtk_widget_get_window(widget));
  paint(cairo, static_cast<const GtkView *>(self)->picture_);
  cairo_destroy(cairo);
  return TRUE;
}

void GtkView::destroyed(GtkWidget *, gpointer self) {
  static_cast<GtkView *>(self)->area_ = nullptr;
}

} // namespace vq::audacious
