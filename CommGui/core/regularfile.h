// Whole reads of the program's small files, safe against what may stand at
// their names instead: a folder, a dangling link, a named pipe.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "result.h"

// The whole file as bytes; nullopt when there is no file (and no link) at all.
// Anything else that keeps it from being read, or that is not a regular file,
// fails with kind FileUnreadable. Never blocks on a named pipe.
Result<std::optional<QByteArray>> readRegularFile(const QString& path);
