// The texts of the window's status line: what the last action came to.
#pragma once

#include <QString>

#include "error.h"

struct RunOutcome;

namespace StatusText {
QString initial();
QString loggedIn(int courses);
QString loggedOut();
// A login result other than 1; failure is the session's last request's.
QString loginRefused(int result, RequestFailure failure);
QString listingFailed(const QString& error, RequestFailure failure);
QString notKept(bool remember, const QString& why);
QString reading();
QString started(int total, int skipped);
// secondsLeft < 0: no estimate yet.
QString posting(int count, int total, int secondsLeft);
QString ended(const RunOutcome& outcome, RequestFailure failure);
// "约 1 小时 5 分" and the like.
QString duration(int seconds);
}  // namespace StatusText
