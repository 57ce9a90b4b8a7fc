// The log: plain UTF-8 lines on standard output, whole even when threads log
// at once, and a copy in a file when one is asked for, each of its lines
// after the local date and time.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <string>

// Outside text (a reply, a refusal, a name) as a log line holds it: its first
// maxBytes bytes of UTF-8, cut at a character's end, then how many bytes were
// left out. An 8 MB refusal must not push the rest of the log out of the file.
constexpr size_t kOutsideTextBytes = 2048;
std::string boundedText(const std::string& utf8, size_t maxBytes = kOutsideTextBytes);
QString boundedText(const QString& text, size_t maxBytes = kOutsideTextBytes);

namespace Log {
// A line is cut where its escaped text would pass this many bytes, and the
// count of its bytes left out follows: room for the program's own words
// beside one bounded outside text.
constexpr size_t kLineBytes = 2 * kOutsideTextBytes;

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
