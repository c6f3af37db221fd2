#pragma once
// A horizontal track bar with one tick mark at a chosen value (the point a
// click on the slider's text returns to), which Qt's evenly spaced ticks
// cannot place. GUI thread only.
#include <QSlider>

namespace toolkit {

class MarkedSlider : public QSlider {
 public:
  explicit MarkedSlider(QWidget* parent = nullptr);
  // Range, and the value the one tick mark stands at.
  void SetRangeAndMark(int minimum, int maximum, int mark);
  int Mark() const { return m_mark; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_mark = -1;
};

}  // namespace toolkit
