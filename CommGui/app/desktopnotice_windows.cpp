// Windows: the window's taskbar button flashes (QApplication::alert, which the
// window raises on every platform); no tray icon is kept for this one notice.
#include "desktopnotice.h"

void showDesktopNotice(const QString&, const QString&) {}
