// What the two platforms do differently for SingleInstance.
#pragma once

#include <QString>
#include <QtGlobal>

namespace singleinstance {

// What the first start listens on: a socket in the lock folder; on Windows,
// whose pipes share one namespace across the machine's users, a pipe name of
// this user's own.
QString serverName(const QString& lockFolder);
// Lets process pid take the foreground, where the system gives it only to the
// process the user started last.
void letComeForward(qint64 pid);

}  // namespace singleinstance
