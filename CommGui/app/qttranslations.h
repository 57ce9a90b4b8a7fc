// Qt's own texts (the buttons of message boxes, the fields' context menus) in
// the user's language; the window's texts are Chinese whatever the locale.
#pragma once

class QCoreApplication;

// Loads Qt's translation for the system's locale into app, when Debian's
// qttranslations5-l10n has one; returns whether it did.
bool loadQtTranslations(QCoreApplication& app);
