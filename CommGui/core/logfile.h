// A copy of the log in a file: whole UTF-8 lines appended, the file kept
// under a size cap by moving it to NAME.1 (one older file) when full.
#pragma once

#include <QFile>
#include <QString>

#include "result.h"

class LogFile {
public:
    LogFile(QString path, qint64 capBytes);

    // Opens the file for appending. Fails with kind SaveFailed, saying why,
    // when it cannot be written; so does write().
    Result<void> open();
    // Appends one line.
    Result<void> write(const QByteArray& line);

private:
    Result<void> rotate();

    QFile file;
    QString filePath;
    qint64 cap;
    qint64 size = 0;  // of the file, kept as it is written: no stat per line
};
