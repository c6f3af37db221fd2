#pragma once
// Where a window saved on another screen (or at another scale) opens.
// Window-free.

namespace guiclient {

struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowFrame&) const = default;
};

// The frame brought within the screen's free area: no larger than that area,
// and moved only as far as it takes to lie inside it. A frame that already
// fits stays as it is.
WindowFrame FitFrameToScreen(const WindowFrame& frame, const WindowFrame& screen);

}  // namespace guiclient
