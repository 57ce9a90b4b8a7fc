#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>

#include "atomicfile.h"
#include "atomicfile_p.h"
#include "error.h"

// Plain POSIX calls rather than QSaveFile: it buffers small writes, and a
// write that fails when its buffer is flushed at commit went unreported.
namespace {

// what: what could not be done, as the status line says it, with %1 for the
// file; the system's reason follows.
[[noreturn]] void fail(const QString& path, const char* what, int err) {
    throw QuorvelError(QuorvelError::Kind::SaveFailed,
                       QString::fromUtf8(what).arg(path).toStdString() + "：" + std::strerror(err));
}

const char* const kCreate = "无法为 %1 创建临时文件";

// A new file beside path named as atomicfile::temporaryName says, with the
// old file's permissions, or readable by the user alone: the program's files
// name an account. Returns its descriptor.
int createTemporary(const QString& path, QByteArray& name) {
    struct stat old;
    const bool keepMode = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QFile::encodeName(atomicfile::temporaryName(path));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (keepMode && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(name.constData());
                fail(path, "无法保留 %1 的权限", err);
            }
            return fd;
        }
        if (errno != EEXIST) fail(path, kCreate, errno);
    }
    fail(path, kCreate, EEXIST);
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;  // a regular file that takes nothing has no room
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable; file systems without it say EINVAL.
void syncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(path, "无法打开 %1 所在的文件夹", errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL && err != ENOTSUP)
        fail(path, "无法将 %1 所在的文件夹写入磁盘", err);
}

}  // namespace

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QByteArray temporary;
    const int fd = createTemporary(path, temporary);
    const char* step = nullptr;
    if (!writeAll(fd, bytes))
        step = "无法写入 %1";
    else if (::fsync(fd) != 0)
        step = "无法将 %1 写入磁盘";
    int err = errno;
    // close reports late errors of some file systems (NFS, quotas).
    if (::close(fd) != 0 && !step && errno != EINTR) {
        step = "无法关闭 %1 的临时文件";
        err = errno;
    }
    if (!step && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        step = "无法用临时文件替换 %1";
        err = errno;
    }
    if (step) {
        ::unlink(temporary.constData());
        fail(path, step, err);
    }
    syncFolder(path);
}
