// Whole files as bytes, for tests that set up or check what lies on disk.
#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);
// Replaces the file's bytes; ends the test program when it cannot.
void writeAll(const QString& path, const QByteArray& bytes);
