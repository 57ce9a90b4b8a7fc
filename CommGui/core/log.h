// The log: plain UTF-8 lines on standard output, whole even when threads log
// at once, and a copy in a file when one is asked for, each of its lines
// after the local date and time.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <string>

namespace Log {
void line(const QString& text);
void line(const std::string& utf8);
void line(const char* utf8);
// Tests divert the log; a null sink restores standard output.
void setSink(std::function<void(const QString&)> sink);
// Also appends every later line to path, moved to path.1 when it would grow
// past capBytes; an empty path stops the copy. A file that cannot be written
// is said once on the log and then left alone; the log goes on without it.
void toFile(const QString& path, qint64 capBytes = 1024 * 1024);
// A line for the file alone, such as the one that marks a start there;
// nothing when there is no file.
void fileLine(const QString& text);
}  // namespace Log
