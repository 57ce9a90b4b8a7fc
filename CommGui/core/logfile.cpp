#include "logfile.h"

#include <utility>

#include "privatefile.h"

namespace {

Failure unwritable(const QString& why) {
    return {QuorvelError::Kind::SaveFailed, why};
}

}  // namespace

LogFile::LogFile(QString path, qint64 capBytes) : filePath(std::move(path)), cap(capBytes) {
    file.setFileName(filePath);
}

Result<void> LogFile::open() {
    // A new log names the account: readable by the user alone. An existing
    // one keeps its mode.
    createPrivateFile(filePath);
    // Unbuffered: each line reaches the file in one write, whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return unwritable(file.errorString());
    size = file.size();
    return {};
}

Result<void> LogFile::write(const QByteArray& line) {
    if (size > 0 && size + line.size() > cap) {
        Result<void> rotated = rotate();
        if (!rotated) return rotated;
    }
    if (file.write(line) != line.size()) return unwritable(file.errorString());
    size += line.size();
    return {};
}

// The full file becomes NAME.1, replacing the older one; a new file starts.
Result<void> LogFile::rotate() {
    file.close();
    const QString older = filePath + QStringLiteral(".1");
    QFile::remove(older);
    if (!QFile::rename(filePath, older))
        return unwritable(QStringLiteral("cannot be moved to %1").arg(older));
    return open();
}
