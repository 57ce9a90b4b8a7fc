// The account, course and activity type that a run posts and a processed
// count belongs to, resolved once when the run's walk has selected the course.
#pragma once

#include <QString>

struct RunKey {
    QString username;
    QString courseOpenId;
    QString openClassId;  // sent with each post; not part of what a count is kept under
    int c_type = 0;
};
