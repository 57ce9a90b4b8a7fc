#include "startattributes.h"

#include <QCoreApplication>

void setStartAttributes() {
    // The form's places are in pixels at 96 dpi: without scaling, larger fonts
    // are cut off by widgets that keep their size.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // No widget draws with OpenGL: without this the first window loads Qt's
    // GL integration and the system's GL driver (Mesa's with LLVM), about
    // half of the start's time and memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
