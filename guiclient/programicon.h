#pragma once
// The program icon: the same picture as the installed zarvel.svg, painted at
// any size (the window icons are 16 by 16 and 32 by 32 pixels).
#include <QIcon>

namespace guiclient {

QIcon ProgramIcon();

}  // namespace guiclient
