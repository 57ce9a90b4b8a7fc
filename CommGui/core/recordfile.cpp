#include "recordfile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "atomicfile.h"
#include "error.h"
#include "filelock.h"
#include "log.h"
#include "regularfile.h"

namespace {

// How much of the record map the listing logs.
constexpr size_t kLoggedMapBytes = 2048;

// null, false, 0, "", [] and {} all stand for "no records yet".
bool isEmptyValue(const Json& v) {
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
           (v.is_number() && v.get<double>() == 0.0) ||
           (v.is_string() && v.get<std::string>().empty()) ||
           ((v.is_array() || v.is_object()) && v.empty());
}

QuorvelError noRecords(const std::string& message) {
    return QuorvelError(QuorvelError::Kind::NoRecords, message);
}

bool parseRecords(const QByteArray& bytes, Json& out) {
    Result<Json> read =
        readJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                 QuorvelError::Kind::NoRecords);
    if (!read) return false;
    out = std::move(read.value());
    return true;
}

// Keeps an unparsable file's bytes beside it, never over an earlier copy.
QString keepAside(const QString& path, const QByteArray& bytes) {
    QString target = path + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt.%1").arg(n);
    writeAtomically(target, bytes);
    return target;
}

}  // namespace

RecordFile::RecordFile(QString path) : filePath(std::move(path)) {}

RecordFile::Load RecordFile::loadLocked(QByteArray* unparsable) {
    Result<std::optional<QByteArray>> read = readRegularFile(filePath);
    if (!read)
        throw QuorvelError(QuorvelError::Kind::RecordsUnreadable, utf8(read.failure().message));
    if (!*read) {
        cacheValid = false;
        return Load::Missing;
    }
    const QByteArray& bytes = **read;
    // Reading is cheap; parsing is not. The same bytes give the same map.
    if (cacheValid && bytes == cacheText) return Load::Ok;
    cacheValid = parseRecords(bytes, cache);
    if (!cacheValid) {
        if (unparsable) *unparsable = bytes;
        return Load::NotJson;
    }
    cacheText = bytes;
    return Load::Ok;
}

Json& RecordFile::currentLocked() {
    switch (loadLocked(nullptr)) {
        case Load::Missing:
            throw noRecords(utf8(filePath) + " not found");
        case Load::NotJson:
            throw noRecords(utf8(filePath) + " is not JSON");
        case Load::Ok:
            break;
    }
    return cache;
}

Json RecordFile::read() {
    std::lock_guard<std::mutex> lock(mutex);
    // A count that cannot be read under the lock (a full disk has no room for
    // it) is as unknown as one in an unreadable file: the lock says so.
    const FileLock across(filePath);
    return currentLocked();
}

void RecordFile::writeLocked(const Json& value) {
    cacheValid = false;  // until the new file is in place
    // Under the lock no other writer is at work: what one left was cut off.
    // Once a process is enough; a listing of the folder on every post is not.
    if (!temporariesCleared) {
        removeLeftTemporaries(filePath);
        temporariesCleared = true;
    }
    const std::string text = oneLine(value);
    writeAtomically(filePath, QByteArray::fromStdString(text));
    if (&value == &cache) {
        cacheText = QByteArray::fromStdString(text);
        cacheValid = true;
    }
}

QString RecordFile::addCourses(const QString& user, const QStringList& courseOpenIds) {
    QStringList lines;
    QString setAside;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            const FileLock across(filePath);
            addCoursesLocked(user, courseOpenIds, lines, setAside);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Logged with no lock held: a terminal that is not read blocks the log,
    // and must not hold up another window's save.
    for (const QString& line : lines) Log::line(line);
    if (failure) std::rethrow_exception(failure);
    return setAside;
}

void RecordFile::addCoursesLocked(const QString& user, const QStringList& courseOpenIds,
                                  QStringList& lines, QString& setAside) {
    QByteArray bytes;
    const Load loaded = loadLocked(&bytes);
    if (loaded != Load::Ok) {
        cache = Json();
        if (loaded == Load::NotJson && !bytes.isEmpty()) {
            setAside = keepAside(filePath, bytes);
            lines << QStringLiteral("%1 is not JSON; its content is kept as %2")
                         .arg(filePath, setAside);
        }
    }
    // A file of many accounts must not push the rest of the log out of the file.
    lines << (loaded == Load::Ok ? QString::fromStdString(readableHead(cache, kLoggedMapBytes))
                                 : QString());

    // Changes are made on the cached map; one that is not written must not stay.
    cacheValid = false;
    Json& map = cache;
    if (isEmptyValue(map)) map = Json::object();
    if (!map.is_object()) throw noRecords(utf8(filePath) + " does not hold an object");
    if (!map.contains(utf8(user))) map[utf8(user)] = Json::object();
    Json& entries = map[utf8(user)];
    if (!entries.is_object())
        throw noRecords("the records of " + utf8(user) + " are not an object");
    std::unordered_set<std::string> known;
    for (const auto& member : entries.items()) known.insert(member.key());
    std::vector<std::pair<std::string, Json>> added;
    for (const QString& id : courseOpenIds) {
        if (known.insert(utf8(id)).second)
            added.emplace_back(utf8(id), Json{{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}});
    }
    appendNewMembers(entries, std::move(added));
    writeLocked(map);
}

void RecordFile::saveCount(const QString& user, const QString& courseOpenId, int type, int count) {
    std::lock_guard<std::mutex> lock(mutex);
    const FileLock across(filePath);
    Json& map = currentLocked();
    if (!map.is_object()) throw noRecords(utf8(filePath) + " does not hold an object");
    auto userIt = map.find(utf8(user));
    if (userIt == map.end() || !userIt->is_object())
        throw noRecords("no records for " + utf8(user));
    auto courseIt = userIt->find(utf8(courseOpenId));
    if (courseIt == userIt->end() || !courseIt->is_object())
        throw noRecords("no records for course " + utf8(courseOpenId));
    (*courseIt)[std::to_string(type)] = count;
    writeLocked(map);
}

int RecordFile::storedCount(const QString& user, const QString& courseOpenId, int type) {
    Json rec;
    try {
        rec = read();
    } catch (const QuorvelError& e) {
        if (e.kind() != QuorvelError::Kind::NoRecords) throw;
        return 0;
    }
    const Json* stored = &rec;
    for (const std::string& name : {utf8(user), utf8(courseOpenId), std::to_string(type)}) {
        if (!stored->is_object() || !stored->contains(name)) return 0;
        stored = &(*stored)[name];
    }
    const double value = stored->is_number() ? stored->get<double>() : -1;
    if (!(value >= 0 && value == std::floor(value)))
        throw QuorvelError(QuorvelError::Kind::RecordsUnreadable,
                           "the stored count is not a count: " + readable(*stored));
    return static_cast<int>(std::min<double>(value, std::numeric_limits<int>::max()));
}
