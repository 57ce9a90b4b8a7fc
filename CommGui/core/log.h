// The log: plain UTF-8 lines on standard output, whole even when threads log at once.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace Log {
void line(const QString& text);
void line(const std::string& utf8);
void line(const char* utf8);
// Tests divert the log; a null sink restores standard output.
void setSink(std::function<void(const QString&)> sink);
}  // namespace Log
