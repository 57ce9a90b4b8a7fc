// A lock that other processes see: a QLockFile beside the file it guards.
#pragma once

#include <QLockFile>
#include <QString>

class FileLock {
public:
    // Takes path + ".lock", waiting at most waitMs; a lock left by a process
    // that died is taken over. Throws QuorvelError saying why it could not be had.
    explicit FileLock(const QString& path, int waitMs = 5000);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    QLockFile lock;
};
