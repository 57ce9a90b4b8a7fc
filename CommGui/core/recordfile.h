// The progress record file: user -> courseOpenId -> activity type -> count.
// Every access holds a lock of this process and one beside the file
// (file.json.lock) that other processes see, and reads the file afresh under
// them; writes replace the file atomically.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "json.h"

class RecordFile {
public:
    explicit RecordFile(QString path = QStringLiteral("file.json"));

    // The whole map; throws QuorvelError of kind NoRecords when the file is
    // missing or not JSON, RecordsUnreadable when it is there but cannot be
    // read, or its lock cannot be had.
    Json read();
    // The count stored for user, course and type; 0 when there is none. A
    // value there that is not a count throws RecordsUnreadable: it is as
    // unknown as an unreadable file, and starting from the first cell would
    // post again on every cell done.
    int storedCount(const QString& user, const QString& courseOpenId, int type);
    // Adds an entry with zero counts for every listed course of user that has
    // none. Returns where an unparsable file's content was kept (then the
    // counts start again from nothing), else "".
    QString addCourses(const QString& user, const QStringList& courseOpenIds);
    // Sets one count; the user and course entries must exist.
    void saveCount(const QString& user, const QString& courseOpenId, int type, int count);

    const QString& path() const { return filePath; }

private:
    enum class Load { Missing, NotJson, Ok };

    Load loadLocked(QByteArray* unparsable);
    void addCoursesLocked(const QString& user, const QStringList& courseOpenIds, QStringList& lines,
                          QString& setAside);
    Json& currentLocked();
    void writeLocked(const Json& value);

    QString filePath;
    std::mutex mutex;
    // The map last read or written is kept with the file's bytes, so that the
    // save after every cell does not parse the file again.
    Json cache;
    QByteArray cacheText;
    bool cacheValid = false;
    bool temporariesCleared = false;
};
