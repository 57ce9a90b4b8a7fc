// The texts of the window's status line: what the last action came to, and
// the estimate of a run's time left that the posting text shows.
#pragma once

#include <QString>

#include "error.h"

struct RunOutcome;

namespace StatusText {
QString initial();
QString loggedIn(int courses);
QString loggedOut();
// While the window waits for the login and the course list.
QString loggingIn();
// A login result other than 1; failure is what went wrong when it is 0.
QString loginRefused(int result, QuorvelError::Kind failure);
QString listingFailed(const QuorvelError& error);
QString notKept(bool remember, const QString& why);
// After a login whose listing kept an unparsable file.json aside at path.
QString recordsSetAside(const QString& loggedInText, const QString& path);
QString reading();
QString started(int total, int skipped);
// The least time left that the posting text shows.
inline constexpr int kShortestEstimate = 5;
// secondsLeft < 0: no estimate yet; under kShortestEstimate: none shown.
QString posting(int count, int total, int secondsLeft);
// A wait before trying a request again; seconds 0: the try is under way.
QString retrying(int seconds, int retry);
QString ended(const RunOutcome& outcome);
// The title of the desktop notice of a run's end on course.
QString noticeTitle(const RunOutcome& outcome, const QString& course);
// "约 1 小时 5 分" and the like.
QString duration(int seconds);
}  // namespace StatusText

// The pauses taken per cell since the run's first post (each a whole cycle,
// from one post to the next), for each cell still to post: firstCount and
// firstPauseSeconds at the first post, count and pauseSeconds now. The first
// post alone has no whole cycle behind it: -1, no estimate yet.
int estimateSecondsLeft(int firstCount, int firstPauseSeconds, int count, int pauseSeconds,
                        int total);
