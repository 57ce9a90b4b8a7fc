// Whole reads of the program's small files, safe against what may stand at
// their names instead: a folder, a dangling link, a named pipe.
#pragma once

#include <QByteArray>
#include <QString>

// Reads the whole file into bytes; false when there is no file (and no link)
// at all. Anything else that keeps it from being read, or that is not a
// regular file, throws a QuorvelError of kind RecordsUnreadable. Never blocks
// on a named pipe.
bool readRegularFile(const QString& path, QByteArray& bytes);
