#include "audacious/vis_view.h"

namespace vq::audacious {
namespace {

// The size the area asks for when nothing else decides it.
constexpr int kPreferredWidth = 480;
constexpr int kPreferredHeight = 270;

// The module's word (red in the lowest byte) as cairo's RGB24 word (red in bits 16 to 23).
uint32_t toCairo(uint32_t word) {
  const uint32_t red = word & 0xFFu;
  const uint32_t green = (word >> 8) & 0xFFu;
  const uint32_t blue = (word >> 16) & 0xFFu;
  return (red << 16) | (green << 8) | blue;
}

} // namespace

VisView::~VisView() {
  if (area_ != nullptr) {
    g_signal_handlers_disconnect_by_data(area_, this);
  }
}

GtkWidget *VisView::widget() {
  if (area_ == nullptr) {
    area_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(area_, kPreferredWidth / 4, kPreferredHeight / 4);
    g_signal_connect(area_, "expose-event", G_CALLBACK(expose), this);
    g_signal_connect(area_, "destroy", G_CALLBACK(destroyed), this);
  }
  return area_;
}

int32_t VisView::height() const {
  if (area_ == nullptr || !gtk_widget_get_realized(area_)) {
    return 0;
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(area_, &allocation);
  return allocation.height;
}

void VisView::draw(std::span<const uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  if (area_ == nullptr || !gtk_widget_get_realized(area_)) {
    return;
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(area_, &allocation);
  const int32_t width = allocation.width;
  const int32_t rows = allocation.height;
  if (width <= 0 || rows <= 0) {
    return;
  }
  const auto count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  if (width != width_ || rows != rows_) {
    width_ = width;
    rows_ = rows;
    pixels_.assign(count, 0);
    shown_.assign(count, 0);
  }
  // The module writes every pixel of its picture but the background: black.
  std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u);
  module_.render(pixels_.data(), width, rows, width, record.data());
  for (size_t i = 0; i < count; ++i) {
    shown_[i] = toCairo(pixels_[i]);
  }
  gtk_widget_queue_draw(area_);
}

void VisView::paint(cairo_t *cairo) const {
  cairo_set_source_rgb(cairo, 0.0, 0.0, 0.0);
  cairo_paint(cairo);
  if (shown_.empty()) {
    return;
  }
  // cairo only reads the words while painting; they stay as they are.
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(shown_.data())), CAIRO_FORMAT_RGB24,
      width_, rows_, width_ * static_cast<int>(sizeof(uint32_t)));
  cairo_set_source_surface(cairo, surface, 0, 0);
  cairo_paint(cairo);
  cairo_surface_destroy(surface);
}

gboolean VisView::expose(GtkWidget *widget, GdkEventExpose *, gpointer self) {
  cairo_t *cairo = gdk_cairo_create(gtk_widget_get_window(widget));
  static_cast<const VisView *>(self)->paint(cairo);
  cairo_destroy(cairo);
  return TRUE;
}

void VisView::destroyed(GtkWidget *, gpointer self) {
  static_cast<VisView *>(self)->area_ = nullptr;
}

} // namespace vq::audacious
