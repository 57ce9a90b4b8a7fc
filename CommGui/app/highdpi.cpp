#include "highdpi.h"

#include <QCoreApplication>

// The form's places are in pixels at 96 dpi: without scaling, larger fonts
// are cut off by widgets that keep their size.
void enableHighDpiScaling() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
