// Whole-file writes that never leave a truncated file behind.
#pragma once

#include <QByteArray>
#include <QString>

// Replaces path's content with bytes: a temporary file beside it is written,
// synced and renamed over it, then the folder is synced. A failed write, sync
// or close leaves the old file as it was. Throws QuorvelError with the reason.
void writeAtomically(const QString& path, const QByteArray& bytes);
