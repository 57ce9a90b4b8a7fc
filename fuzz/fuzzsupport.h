// Shared by the fuzz targets.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// A private folder for the files a target writes, in memory when the machine
// has /dev/shm: every save syncs its file, and on a disk that costs each run
// a few milliseconds.
inline QTemporaryDir* newFuzzFolder() {
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return new QTemporaryDir(shm + QStringLiteral("/brisvane-fuzz-XXXXXX"));
    return new QTemporaryDir;
}
