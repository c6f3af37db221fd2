/*
 * Lets QSlider paint itself, then adds one short line below. The line's place comes from the
 * current style's groove and handle, so it marks where the handle's centre would stand.
 */
#include "toolkit/markedslider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace toolkit {

MarkedSlider::MarkedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::StrongFocus);
}

void MarkedSlider::SetRangeAndMark(int minimum, int maximum, int mark) {
  setRange(minimum, maximum);
  m_mark = mark;
  // Room below the groove for the mark.
  setMinimumHeight(sizeHint().height() + 4);
  update();
}

void MarkedSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // A mark outside the range, such as the initial -1 with a range from 0, draws nothing.
  if (m_mark < minimum() || m_mark > maximum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const int span = groove.width() - handle.width();
  // With a groove 110 wide from 0, a handle of 10 and mark 50 in 0..100, x is 0 + 5 + 50 = 55.
  const int x = groove.left() + handle.width() / 2 +
                QStyle::sliderPositionFromValue(minimum(), maximum(), m_mark, span, option.upsideDown);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawLine(x, height() - 4, x, height() - 1);
}

}  // namespace toolkit
