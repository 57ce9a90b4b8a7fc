// Whole-file writes that never leave a truncated file behind.
#pragma once

#include <QByteArray>
#include <QString>

// Replaces path's content with bytes through a synced temporary file;
// throws QuorvelError saying what failed.
void writeAtomically(const QString& path, const QByteArray& bytes);
