// The lock of one account, course and activity type for the whole of a run,
// beside the record file: two windows in one folder never post the same
// course and kind at once, and a lock left by a process that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>

#include "runkey.h"

class RunLock {
public:
    // Throws a QuorvelError of kind RunningElsewhere, naming the process that
    // holds it, or RecordsUnreadable when the lock cannot be made.
    RunLock(const QString& recordPath, const RunKey& key);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // NAME.run-HASH.lock, the hash of the account, course and type.
    static QString pathFor(const QString& recordPath, const QString& user,
                           const QString& courseOpenId, int type);

private:
    QLockFile lock;
};
