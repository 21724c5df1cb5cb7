#include "audacious/vis_view.h"

namespace vq::audacious {
namespace {

// The smallest size the area asks the interface for.
constexpr int kSmallestWidth = 120;
constexpr int kSmallestHeight = 68;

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
    gtk_widget_set_size_request(area_, kSmallestWidth, kSmallestHeight);
    g_signal_connect(area_, "expose-event", G_CALLBACK(expose), this);
    g_signal_connect(area_, "destroy", G_CALLBACK(destroyed), this);
  }
  return area_;
}

bool VisView::areaSize(int32_t &width, int32_t &height) const {
  if (area_ == nullptr || !gtk_widget_get_realized(area_)) {
    return false;
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(area_, &allocation);
  width = allocation.width;
  height = allocation.height;
  return width > 0 && height > 0;
}

int32_t VisView::moduleRows() const {
  int32_t width = 0;
  int32_t height = 0;
  return areaSize(width, height) ? host::fillingDrawingSize(width, height).height : 0;
}

void VisView::draw(std::span<const uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  int32_t width = 0;
  int32_t height = 0;
  if (!areaSize(width, height)) {
    return;
  }
  const host::DrawingSize size = host::fillingDrawingSize(width, height);
  const auto count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  if (!(size == size_)) {
    size_ = size;
    pixels_.assign(count, 0);
    shown_.assign(count, 0);
  }
  // What the module leaves undrawn is the background: black.
  std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u);
  module_.render(pixels_.data(), size.width, size.height, size.width, record.data());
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
  // cairo only reads the words while painting; they stay as they are. Each module pixel becomes
  // a block of factorX x factorY, the excess cut evenly from the sides (drawing_size.h).
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(shown_.data())), CAIRO_FORMAT_RGB24,
      size_.width, size_.height, size_.width * static_cast<int>(sizeof(uint32_t)));
  cairo_translate(cairo, -size_.cropLeft, -size_.cropTop);
  cairo_scale(cairo, size_.factorX, size_.factorY);
  cairo_set_source_surface(cairo, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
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
