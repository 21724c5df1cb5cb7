#include "audacious/qt_view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <cstdint>

namespace vq::audacious {
namespace {

// The smallest size the area asks the interface for.
constexpr int kSmallestWidth = 120;
constexpr int kSmallestHeight = 68;

class Area final : public QWidget {
public:
  explicit Area(const ModulePicture &picture) : picture_(picture) {
    setMinimumSize(kSmallestWidth, kSmallestHeight);
    // Every pixel is painted: Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const host::DrawingSize &size = picture_.size();
    if (picture_.words().empty()) {
      return;
    }
    // QImage only reads the words while painting; they stay as they are.
    const QImage image(reinterpret_cast<const uchar *>(picture_.words().data()), size.width,
                       size.height, size.width * static_cast<int>(sizeof(uint32_t)),
                       QImage::Format_RGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(-size.cropLeft, -size.cropTop);
    painter.scale(size.factorX, size.factorY);
    painter.drawImage(0, 0, image);
  }

private:
  const ModulePicture &picture_;
};

} // namespace

QWidget *QtView::widget() {
  if (area_.isNull()) {
    area_ = new Area(picture_);
  }
  return area_.data();
}

bool QtView::areaSize(int32_t &width, int32_t &height) const {
  const QWidget *area = area_.data();
  if (area == nullptr || !area->isVisible()) {
    return false;
  }
  const QSize size = area->size();
  width = size.width();
  height = size.height();
  return width > 0 && height > 0;
}

void QtView::repaint() {
  if (!area_.isNull()) {
    area_->update();
  }
}

} // namespace vq::audacious
