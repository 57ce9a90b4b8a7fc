#include "logfile.h"

#include <utility>

#include "privatefile.h"

LogFile::LogFile(QString path, qint64 capBytes) : filePath(std::move(path)), cap(capBytes) {
    file.setFileName(filePath);
}

bool LogFile::open() {
    // A new log names the account: readable by the user alone. An existing
    // one keeps its mode.
    createPrivateFile(filePath);
    // Unbuffered: each line reaches the file in one write, whole.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        size = file.size();
        return true;
    }
    failure = file.errorString();
    return false;
}

bool LogFile::write(const QByteArray& line) {
    if (size > 0 && size + line.size() > cap && !rotate()) return false;
    if (file.write(line) == line.size()) {
        size += line.size();
        return true;
    }
    failure = file.errorString();
    return false;
}

// The full file becomes NAME.1, replacing the older one; a new file starts.
bool LogFile::rotate() {
    file.close();
    const QString older = filePath + QStringLiteral(".1");
    QFile::remove(older);
    if (!QFile::rename(filePath, older)) {
        failure = QStringLiteral("cannot be moved to %1").arg(older);
        return false;
    }
    return open();
}
