#pragma once
// A scrolling child window: content taller than the window scrolls
// vertically (scroll bar, wheel, keyboard); the content always spans the
// window's width. GUI thread only.
#include <QScrollArea>

namespace toolkit {

class ScrollWindow : public QScrollArea {
 public:
  explicit ScrollWindow(QWidget* parent = nullptr);
  // The widget that scrolls; children laid out in it decide its height.
  QWidget* Content() const { return widget(); }
  // Scrolls so that the content's y position is at the top, as far as it goes.
  void ScrollTo(int y);
  int ScrollPosition() const;
};

}  // namespace toolkit
