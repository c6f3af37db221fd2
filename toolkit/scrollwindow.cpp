/*
 * Scrolls one content widget vertically, using the scroll bar's value as the position.
 */
#include "toolkit/scrollwindow.h"

#include <QScrollBar>

namespace toolkit {

ScrollWindow::ScrollWindow(QWidget* parent) : QScrollArea(parent) {
  // Makes the content follow the viewport's width instead of keeping its own.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setWidget(new QWidget);
}

void ScrollWindow::ScrollTo(int y) { verticalScrollBar()->setValue(y); }

int ScrollWindow::ScrollPosition() const { return verticalScrollBar()->value(); }

}  // namespace toolkit
