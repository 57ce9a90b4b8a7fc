#include "startattributes.h"

#include <QGuiApplication>

void setStartAttributes() {
    // The form's places are in pixels at 96 dpi: without scaling, larger fonts
    // are cut off by widgets that keep their size.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#ifdef Q_OS_WIN
    // Windows' 125 % and 150 % too: rounded to 1 or 2, the window would keep
    // its size under fonts 1.25 times as large, or double. On X11 the factor
    // comes from Xft.dpi or from the size the screen reports (Xvfb's 100 dpi, a
    // driver's reading of the monitor): a fraction there only blurs, and the
    // form makes room for the larger fonts of a rounded one.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
    // No widget draws with OpenGL: without this the first window loads Qt's
    // GL integration and the system's GL driver (Mesa's with LLVM), about
    // half of the start's time and memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
