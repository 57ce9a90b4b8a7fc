#include "log.h"

#include <QDateTime>
#include <cstdio>
#include <memory>
#include <mutex>

#include "logfile.h"

namespace {
std::mutex logMutex;
std::function<void(const QString&)> logSink;
std::unique_ptr<LogFile> logFile;
QString filePath;

// Control characters (C0, DEL, C1) shown as escapes: text from outside (a
// course name, a refusal) can neither start a forged line nor drive the
// terminal. One event stays one line.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u != 0x7f && (u < 0x80 || u > 0x9f)) {
            out += c;
            continue;
        }
        switch (u) {
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                out += (u < 0x80 ? QStringLiteral("\\x%1") : QStringLiteral("\\u%1"))
                           .arg(u, u < 0x80 ? 2 : 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// Under logMutex.
void emitLine(const QString& text) {
    if (logSink) {
        logSink(text);
        return;
    }
    // One write per line keeps lines whole when threads log at once.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Under logMutex, so that the file's times follow its order. Read later by a
// person: the local date and time to the second.
QByteArray stamped(const QString& text) {
    return (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text)
               .toUtf8() +
           '\n';
}

// Under logMutex: the copy is given up for good after its first failure.
void giveUpFile(const QString& path, const Failure& failure) {
    logFile.reset();
    emitLine(QStringLiteral("%1: cannot be written (%2); the log goes on without it")
                 .arg(path, failure.message));
}

// Under logMutex.
void writeFileLine(const QString& text) {
    if (!logFile) return;
    if (const Result<void> written = logFile->write(stamped(text)); !written)
        giveUpFile(filePath, written.failure());
}
}  // namespace

namespace Log {

void line(const QString& raw) {
    const QString text = escaped(raw);
    std::lock_guard<std::mutex> lock(logMutex);
    emitLine(text);
    writeFileLine(text);
}

void fileLine(const QString& raw) {
    const QString text = escaped(raw);
    std::lock_guard<std::mutex> lock(logMutex);
    writeFileLine(text);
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

void toFile(const QString& path, qint64 capBytes) {
    std::lock_guard<std::mutex> lock(logMutex);
    logFile.reset();
    filePath = path;
    if (path.isEmpty()) return;
    logFile = std::make_unique<LogFile>(path, capBytes);
    if (const Result<void> opened = logFile->open(); !opened) giveUpFile(path, opened.failure());
}

}  // namespace Log
