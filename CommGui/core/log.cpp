#include "log.h"

#include <QDateTime>
#include <cstdio>
#include <memory>
#include <mutex>

#include "json.h"
#include "logfile.h"

namespace {
std::mutex logMutex;
std::function<void(const QString&)> logSink;
std::unique_ptr<LogFile> logFile;
QString filePath;

std::string leftOut(size_t bytes) {
    return "…（另有 " + std::to_string(bytes) + " 字节未记入日志）";
}

// Characters of outside text shown as escapes: control characters (C0, DEL,
// C1) could start a forged line or drive the terminal, the line and paragraph
// separators split a line for many readers, bidi controls reorder what it
// shows, zero-width ones hide text in it. One event stays one line, as read.
bool escapedChar(char32_t u) {
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x200b || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0xfeff;
}

// The backslash is the escapes' own: doubled, a name holding "\n" never
// reads as a newline.
QString escapeOf(char32_t u) {
    switch (u) {
        case '\\':
            return QStringLiteral("\\\\");
        case '\n':
            return QStringLiteral("\\n");
        case '\r':
            return QStringLiteral("\\r");
        case '\t':
            return QStringLiteral("\\t");
        default:
            return (u < 0x80 ? QStringLiteral("\\x%1") : QStringLiteral("\\u%1"))
                .arg(static_cast<uint>(u), u < 0x80 ? 2 : 4, 16, QLatin1Char('0'));
    }
}

// The character at i (a surrogate pair taken whole) and how many QChars it takes.
char32_t charAt(const QString& text, int i, int* width) {
    const QChar c = text[i];
    *width = 1;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    return c.unicode();
}

// Its UTF-8 length; a lone surrogate is written as a replacement character.
size_t utf8Size(char32_t u) {
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// The line as written: escaped, and cut where it would pass Log::kLineBytes
// bytes, with the count of the text's bytes left out.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    size_t written = 0;
    for (int i = 0; i < text.size();) {
        int width = 1;
        const char32_t u = charAt(text, i, &width);
        const bool escape = u == '\\' || escapedChar(u);
        const QString form = escape ? escapeOf(u) : QString();
        const size_t bytes = escape ? static_cast<size_t>(form.size()) : utf8Size(u);
        if (written + bytes > Log::kLineBytes) {
            size_t rest = 0;
            for (int j = i; j < text.size(); j += width) rest += utf8Size(charAt(text, j, &width));
            return out + QString::fromStdString(leftOut(rest));
        }
        if (escape)
            out += form;
        else
            out.append(text.constData() + i, width);
        written += bytes;
        i += width;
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

std::string boundedText(const std::string& utf8, size_t maxBytes) {
    const size_t keep = utf8CutAt(utf8, maxBytes);
    if (keep == utf8.size()) return utf8;
    return utf8.substr(0, keep) + leftOut(utf8.size() - keep);
}

QString boundedText(const QString& text, size_t maxBytes) {
    // No QChar takes more than 3 bytes of UTF-8.
    if (static_cast<size_t>(text.size()) * 3 <= maxBytes) return text;
    return QString::fromStdString(boundedText(text.toStdString(), maxBytes));
}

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
