#include "takenlock.h"

#include <QCoreApplication>
#include <QString>
#include <QSysInfo>

bool takeRunLock(QLockFile& lock) {
    // Held for hours by a live run: only a dead holder makes it stale.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) return true;
    qint64 pid = 0;
    QString host, app;
    if (lock.error() != QLockFile::LockFailedError || !lock.getLockInfo(&pid, &host, &app) ||
        pid != QCoreApplication::applicationPid() || host != QSysInfo::machineHostName())
        return false;
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}
