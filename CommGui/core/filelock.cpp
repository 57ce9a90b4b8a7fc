#include "filelock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error.h"

namespace {

// A save holds the lock for milliseconds; a lock this old whose holder cannot
// be checked (another host) is taken as abandoned.
constexpr int kStaleMs = 10000;

}  // namespace

FileLock::FileLock(const QString& path, int waitMs) : lock(path + QStringLiteral(".lock")) {
    lock.setStaleLockTime(kStaleMs);
    QElapsedTimer clock;
    clock.start();
    // Short sleeps of our own: QLockFile's timed wait starts at 100 ms, far
    // longer than the other process's save.
    int sleepMs = 1;
    for (;;) {
        errno = 0;
        if (lock.tryLock(0)) return;
        const std::string name = (path + QStringLiteral(".lock")).toStdString();
        auto fail = [](const std::string& message) {
            return QuorvelError(QuorvelError::Kind::RecordsUnreadable, message);
        };
        switch (lock.error()) {
            case QLockFile::LockFailedError:
                break;
            case QLockFile::PermissionError:
                throw fail("cannot create " + name + ": permission denied");
            default: {
                const int err = errno;
                throw fail("cannot create " + name + ": " +
                           (err ? std::strerror(err) : "unknown error"));
            }
        }
        if (clock.elapsed() >= waitMs) {
            qint64 pid = 0;
            QString host, app;
            if (QFileInfo(path + QStringLiteral(".lock")).isDir())
                throw fail(name + " is a folder, not a lock file: remove it");
            if (!lock.getLockInfo(&pid, &host, &app))
                throw fail(name + " holds no lock information (not written by this program?): " +
                           "remove it when no window of this program is open");
            throw fail(name + " is still held by process " + std::to_string(pid) + " (" +
                       app.toStdString() + ") after " + std::to_string(waitMs) + " ms");
        }
        QThread::msleep(static_cast<unsigned long>(sleepMs));
        sleepMs = std::min(sleepMs * 2, 50);
    }
}

FileLock::~FileLock() {
    lock.unlock();
}
