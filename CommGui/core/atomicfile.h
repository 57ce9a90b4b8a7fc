// Whole-file writes that never leave a truncated file behind.
#pragma once

#include <QByteArray>
#include <QString>

// Replaces path's content with bytes: a temporary file beside it is written,
// synced and renamed over it, then the folder is synced. A failed write, sync
// or close leaves the old file as it was. Throws QuorvelError with the reason.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Removes the temporary files of writes to path that were cut off (a killed
// process); call only while no write to path can be under way.
void removeLeftTemporaries(const QString& path);
