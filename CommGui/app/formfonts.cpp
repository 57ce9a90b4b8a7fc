#include "formfonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

void substituteFormFonts() {
    // Left to fontconfig, the missing SimSun becomes whichever CJK font it ranks
    // first for that name, often a second one (Noto Sans CJK JP beside
    // WenQuanYi): megabytes more, and Japanese glyph forms. The form itself
    // stays as it is.
    const QString simSun = QStringLiteral("SimSun");
    if (QFontDatabase().hasFamily(simSun)) return;
    const QRawFont han =
        QRawFont::fromFont(QGuiApplication::font(), QFontDatabase::SimplifiedChinese);
    if (han.isValid()) QFont::insertSubstitution(simSun, han.familyName());
}
