/*
 * Creates the file with mode 0600 in one step, leaving an existing one untouched.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "privatefile.h"

void createPrivateFile(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}
