// A notice on the desktop that a run has ended, for a user who walked away
// from the window; one file per platform.
#pragma once

class QString;

// Returns at once; a desktop without notifications is said in the log.
void showDesktopNotice(const QString& summary, const QString& body);
