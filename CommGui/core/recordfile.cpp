#include "recordfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "log.h"

namespace {

void dumpTo(const Json& value, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += Json(key).dump(-1, ' ', true);
            out += ": ";
            dumpTo(item, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            dumpTo(item, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', true);
    }
}

// null, false, 0, "", [] and {} all stand for "no records yet".
bool isEmptyValue(const Json& v) {
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
           (v.is_number() && v.get<double>() == 0.0) ||
           (v.is_string() && v.get<std::string>().empty()) ||
           ((v.is_array() || v.is_object()) && v.empty());
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Keeps an unparsable file's bytes beside it, never over an earlier copy.
QString keepAside(const QString& path, const QByteArray& bytes) {
    QString target = path + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt.%1").arg(n);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw QuorvelError("cannot keep the unreadable " + utf8(path) + " as " + utf8(target));
    return target;
}

}  // namespace

RecordFile::RecordFile(QString path) : filePath(std::move(path)) {}

std::string RecordFile::dump(const Json& value) {
    std::string out;
    dumpTo(value, out);
    return out;
}

Json RecordFile::read() {
    std::lock_guard<std::mutex> lock(mutex);
    return readLocked();
}

Json RecordFile::readLocked() {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw QuorvelError("cannot read " + utf8(filePath) + ": " + utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) throw QuorvelError(utf8(filePath) + " is not JSON");
    return value;
}

void RecordFile::writeLocked(const Json& value) {
    const std::string text = dump(value);
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        throw QuorvelError("cannot write " + utf8(filePath) + ": " + utf8(file.errorString()));
}

void RecordFile::addCourses(const QString& user, const QStringList& courseOpenIds) {
    std::lock_guard<std::mutex> lock(mutex);
    Json map;
    bool readable = false;
    QFile file(filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw QuorvelError("cannot read " + utf8(filePath) + ": " + utf8(file.errorString()));
        const QByteArray bytes = file.readAll();
        file.close();
        map = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        readable = !map.is_discarded();
        if (!readable) {
            map = Json();
            if (!bytes.isEmpty())
                Log::line(QStringLiteral("%1 is not JSON; its content is kept as %2")
                              .arg(filePath, keepAside(filePath, bytes)));
        }
    }
    Log::line(readable ? map.dump(-1, ' ', false, Json::error_handler_t::replace) : std::string());

    if (isEmptyValue(map)) map = Json::object();
    if (!map.is_object()) throw QuorvelError(utf8(filePath) + " does not hold an object");
    if (!map.contains(utf8(user))) map[utf8(user)] = Json::object();
    Json& entries = map[utf8(user)];
    if (!entries.is_object())
        throw QuorvelError("the records of " + utf8(user) + " are not an object");
    for (const QString& id : courseOpenIds) {
        if (!entries.contains(utf8(id)))
            entries[utf8(id)] = {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}};
    }
    writeLocked(map);
}

void RecordFile::saveCount(const QString& user, const QString& courseOpenId, int type, int count) {
    std::lock_guard<std::mutex> lock(mutex);
    Json map = readLocked();
    if (!map.is_object()) throw QuorvelError(utf8(filePath) + " does not hold an object");
    auto userIt = map.find(utf8(user));
    if (userIt == map.end() || !userIt->is_object())
        throw QuorvelError("no records for " + utf8(user));
    auto courseIt = userIt->find(utf8(courseOpenId));
    if (courseIt == userIt->end() || !courseIt->is_object())
        throw QuorvelError("no records for course " + utf8(courseOpenId));
    (*courseIt)[std::to_string(type)] = count;
    writeLocked(map);
}
