/*
 * Takes a lock file named after the run's account, course and type while constructing, and gives
 * it back in the destructor, so holding the object is holding the lock. A failed attempt becomes
 * one of two errors, depending on whether the lock names its holder.
 */
#include "runlock.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <string>

#include "error.h"
#include "takenlock.h"
#include "utf8.h"

QString RunLock::pathFor(const QString& recordPath, const QString& user,
                         const QString& courseOpenId, int type) {
    // Names and identifiers are outside text: only their hash goes into a file name.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {user, courseOpenId, QString::number(type)}) {
        hash.addData(part.toUtf8());
        // The zero byte ends each part, so that "ab" with "c" and "a" with "bc" do not hash alike.
        hash.addData("\0", 1);
    }
    return recordPath + QStringLiteral(".run-") +
           QString::fromLatin1(hash.result().toHex().left(16)) + QStringLiteral(".lock");
}

RunLock::RunLock(const QString& recordPath, const RunKey& key)
    : lock(pathFor(recordPath, key.username, key.courseOpenId, key.c_type)) {
    // Cleared so that an old error is not reported as the cause below.
    errno = 0;
    if (takeRunLock(lock, pathFor(recordPath, key.username, key.courseOpenId, key.c_type))) return;
    const int err = errno;
    const std::string name = utf8(pathFor(recordPath, key.username, key.courseOpenId, key.c_type));
    qint64 pid = 0;
    QString host, app;
    // A lock held by someone who cannot be named falls through to the second error.
    if (lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, &host, &app))
        throw QuorvelError(
            QuorvelError::Kind::RunningElsewhere,
            "这一账号、课程和项目正在另一个窗口中发布（进程 " + std::to_string(pid) + "）");
    throw QuorvelError(QuorvelError::Kind::RecordsUnreadable,
                       "cannot create " + name + ": " +
                           (lock.error() == QLockFile::PermissionError ? "permission denied"
                            : err                                      ? std::strerror(err)
                                                                       : "unknown error"));
}

RunLock::~RunLock() {
    lock.unlock();
}
