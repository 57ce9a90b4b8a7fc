#include "takenlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

bool takeRunLock(QLockFile& lock, const QString& path) {
    // Held for hours by a live run: only a dead holder makes it stale.
    lock.setStaleLockTime(0);
    // QLockFile guards its takeover of a dead holder's lock with NAME.rmlock;
    // one killed right then leaves that guard naming nobody, which QLockFile
    // counts as stale only after 30 s: until then no run could start.
    const QString guard = path + QStringLiteral(".rmlock");
    if (leftEmpty(guard)) QFile::remove(guard);
    if (lock.tryLock(0)) return true;
    if (lock.error() != QLockFile::LockFailedError) return false;
    qint64 pid = 0;
    QString host, app;
    const bool named = lock.getLockInfo(&pid, &host, &app);
    const bool ours =
        named && pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName();
    if (!ours && (named || !leftEmpty(path))) return false;
    return lock.removeStaleLockFile() && lock.tryLock(0);
}
