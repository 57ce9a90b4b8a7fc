// A copy of the log in a file: whole UTF-8 lines appended, the file kept
// under a size cap by moving it to NAME.1 (one older file) when full.
#pragma once

#include <QFile>
#include <QString>

class LogFile {
public:
    LogFile(QString path, qint64 capBytes);

    // Opens the file for appending; false (with why()) when it cannot be written.
    bool open();
    // Appends one line; false (with why()) when it could not be written.
    bool write(const QByteArray& line);
    QString why() const { return failure; }

private:
    bool rotate();

    QFile file;
    QString filePath;
    qint64 cap;
    qint64 size = 0;  // of the file, kept as it is written: no stat per line
    QString failure;
};
