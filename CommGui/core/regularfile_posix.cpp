/*
 * Opens the path first and then judges the opened descriptor rather than the name, so that the
 * file checked is the file read; trouble after the open is carried in one errno value past the
 * single close.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "regularfile.h"

namespace {

Failure unreadable(const QString& path, const char* why) {
    return {QuorvelError::Kind::FileUnreadable,
            QStringLiteral("cannot read %1: %2").arg(path, QString::fromUtf8(why))};
}

}  // namespace

Result<std::optional<QByteArray>> readRegularFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a named pipe put there cannot hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat link;
        // open gives ENOENT for a dangling link too; lstat looks at the name itself, so only its
        // failure means nothing is there.
        if (err == ENOENT && ::lstat(name.constData(), &link) != 0) return std::nullopt;
        return unreadable(path, err == ENOENT ? "dangling link" : std::strerror(err));
    }
    struct stat info;
    int err = ::fstat(fd, &info) != 0 ? errno : 0;
    // EINVAL is set here to mark a pipe or device, and is turned into words after the close.
    if (!err && !S_ISREG(info.st_mode)) err = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    QByteArray bytes;
    char buffer[65536];
    while (!err) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    if (err) return unreadable(path, err == EINVAL ? "not a regular file" : std::strerror(err));
    return bytes;
}
