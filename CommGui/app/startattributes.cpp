#include "startattributes.h"

#include <QGuiApplication>

void setStartAttributes() {
    // The form's places are in pixels at 96 dpi: without scaling, larger fonts
    // are cut off by widgets that keep their size.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Windows' 125 % and 150 % (and 120 or 144 dpi on X11) draw at 1x with
    // fonts 1.25 or 1.5 times as large, for which the form makes room; not
    // at 2x (Qt's rounding), nor at the fraction: Qt 5 draws fractions with
    // frame lines missing and the top of a group box's Chinese title cut.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
    // No widget draws with OpenGL: without this the first window loads Qt's
    // GL integration and the system's GL driver (Mesa's with LLVM), about
    // half of the start's time and memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
