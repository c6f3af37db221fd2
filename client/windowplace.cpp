#include "client/windowplace.h"

#include <algorithm>

namespace guiclient {

namespace {

// One axis: the length kept within the room, the start moved in by as little as it takes.
void FitSpan(int& start, int& length, int roomStart, int roomLength) {
  length = std::clamp(length, 1, std::max(1, roomLength));
  start = std::clamp(start, roomStart, roomStart + std::max(0, roomLength - length));
}

}  // namespace

WindowFrame FitFrameToScreen(const WindowFrame& frame, const WindowFrame& screen) {
  if (screen.width <= 0 || screen.height <= 0) return frame;  // nothing known to fit it to
  WindowFrame fitted = frame;
  FitSpan(fitted.x, fitted.width, screen.x, screen.width);
  FitSpan(fitted.y, fitted.height, screen.y, screen.height);
  return fitted;
}

}  // namespace guiclient
