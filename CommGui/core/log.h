// The log: plain UTF-8 lines on standard output, whole even when threads log at once.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace Log {
void line(const QString& text);
void line(const std::string& utf8);
void line(const char* utf8);
// Tests divert the log; a null sink restores standard output.
void setSink(std::function<void(const QString&)> sink);
}  // namespace Log

// Collects log lines while it lives (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state;
};
