#include "startattributes.h"

#include <QGuiApplication>

void setStartAttributes() {
    // The form's places are in pixels at 96 dpi: without scaling, larger fonts
    // are cut off by widgets that keep their size.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // At 125 % or 150 % (120 or 144 dpi) too: rounded to 1 or 2, the window
    // would keep its size under fonts 1.25 times as large, or double.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // No widget draws with OpenGL: without this the first window loads Qt's
    // GL integration and the system's GL driver (Mesa's with LLVM), about
    // half of the start's time and memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
