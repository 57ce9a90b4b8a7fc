#include "log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex logMutex;
std::function<void(const QString&)> logSink;
}  // namespace

namespace Log {

void line(const QString& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logSink) {
        logSink(text);
        return;
    }
    // One write per line keeps lines whole when threads log at once.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void line(const char* utf8) {
    line(QString::fromUtf8(utf8));
}

void line(const std::string& utf8) {
    line(QString::fromStdString(utf8));
}

void setSink(std::function<void(const QString&)> sink) {
    std::lock_guard<std::mutex> lock(logMutex);
    logSink = std::move(sink);
}

}  // namespace Log
