#include "guiclient/programicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace guiclient {
namespace {

// On a 64-unit square: a rounded dark tile, a ring of the interval with its
// played part lit, and a beat dot at the top, as in zarvel.svg.
QPixmap Paint(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x2b, 0x4a));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  QPen ring(QColor(0x4f, 0x6b, 0x9e), 8, Qt::SolidLine, Qt::FlatCap);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(14, 14, 36, 36));
  ring.setColor(QColor(0xff, 0xb3, 0x3b));
  p.setPen(ring);
  p.drawArc(QRectF(14, 14, 36, 36), 90 * 16, -240 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(32, 14), 5, 5);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(Paint(size));
  return icon;
}

}  // namespace guiclient
