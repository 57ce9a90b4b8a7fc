/*
 * Holds one account's lock for as long as an AccountLock object lives. The path is worked out
 * first, from the user's lock folder and a hash of the name; takeRunLock then tries the lock on
 * it. A failure at either step becomes a RunningElsewhere error, and the text tells a live holder
 * from a lock that could not be made.
 */
#include "accountlock.h"

#include <QCryptographicHash>
#include <QDir>
#include <cerrno>
#include <cstring>
#include <string>

#include "error.h"
#include "takenlock.h"
#include "userfolder.h"
#include "utf8.h"

namespace {

const char* const kCannot = "无法建立这一账号的运行锁：";

QString lockPath(const QString& user) {
    const Result<QString> folder = userLockFolder();
    if (!folder)
        throw QuorvelError(QuorvelError::Kind::RunningElsewhere,
                           kCannot + utf8(folder.failure().message));
    return AccountLock::pathFor(*folder, user);
}

}  // namespace

QString AccountLock::pathFor(const QString& folder, const QString& user) {
    // The name is outside text: only its hash goes into a file name.
    const QByteArray hash = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256);
    // The first 16 hex digits stand for 8 bytes of the hash, so the name's length does not depend
    // on the user's. Windows exclude each other only while they build this name alike.
    return folder + QStringLiteral("/account-") + QString::fromLatin1(hash.toHex().left(16)) +
           QStringLiteral(".lock");
}

AccountLock::AccountLock(const QString& user) : path(lockPath(user)), lock(path) {
    // Cleared so that a value left by an earlier call is not reported as the reason below.
    errno = 0;
    if (takeRunLock(lock, path)) return;
    // Copied before getLockInfo and the string building can change errno.
    const int err = errno;
    qint64 pid = 0;
    QString host, app;
    if (lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, &host, &app))
        throw QuorvelError(QuorvelError::Kind::RunningElsewhere,
                           "这一账号正在另一个窗口中发布（进程 " + std::to_string(pid) + "）");
    // LockFailedError gets here only when getLockInfo found nothing, as the branch above has
    // thrown otherwise.
    const char* why = lock.error() == QLockFile::PermissionError ? "permission denied"
                      : lock.error() == QLockFile::LockFailedError
                          ? "it is there but holds no lock information"
                      : err ? std::strerror(err)
                            : "unknown error";
    throw QuorvelError(QuorvelError::Kind::RunningElsewhere,
                       kCannot + utf8(QDir::toNativeSeparators(path)) + ": " + why);
}

AccountLock::~AccountLock() {
    lock.unlock();
}
