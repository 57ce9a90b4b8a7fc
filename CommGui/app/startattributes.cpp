#include "startattributes.h"

#include <QCoreApplication>

#include "highdpi.h"

void setStartAttributes() {
    enableHighDpiScaling();
    // No widget draws with OpenGL: without this the first window loads Qt's
    // GL integration and the system's GL driver (Mesa's with LLVM), about
    // half of the start's time and memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
