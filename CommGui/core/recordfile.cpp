#include "recordfile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>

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

// Appends a member known to be new, without ordered_json's linear search for it.
void appendMember(Json::object_t& members, std::string key, Json value) {
    members.std::vector<Json::object_t::value_type>::emplace_back(std::move(key), std::move(value));
}

// Builds an ordered_json with a hash index per open object. ordered_json's own
// parser checks each new key against all earlier ones, which made a file of
// 100k counts take over a second. A repeated key keeps its first place and
// takes the last value, as Python's json module does.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return place(Json()); }
    bool boolean(bool v) override { return place(v); }
    bool number_integer(number_integer_t v) override { return place(v); }
    bool number_unsigned(number_unsigned_t v) override { return place(v); }
    bool number_float(number_float_t v, const string_t&) override { return place(v); }
    bool string(string_t& v) override { return place(std::move(v)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        Frame& top = stack.back();
        auto& members = top.value->get_ref<Json::object_t&>();
        const size_t at = position(top, members, k);
        if (at == members.size()) appendMember(members, std::move(k), Json());
        slot = &(members.begin() + static_cast<std::ptrdiff_t>(at))->second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Small objects are searched in place; a large one gets a hash index.
    static constexpr size_t kIndexFrom = 16;
    struct Frame {
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, size_t>> index;
    };

    static size_t position(Frame& frame, const Json::object_t& members, const std::string& k) {
        if (!frame.index && members.size() < kIndexFrom) {
            for (size_t i = 0; i < members.size(); ++i)
                if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == k) return i;
            return members.size();
        }
        if (!frame.index) {
            frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
            for (size_t i = 0; i < members.size(); ++i)
                frame.index->emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
        }
        auto it = frame.index->find(k);
        if (it != frame.index->end()) return it->second;
        frame.index->emplace(k, members.size());
        return members.size();
    }

    // Where the next value goes: the root, the end of an array or the member just keyed.
    Json* target() {
        if (stack.empty()) return &root;
        Json* top = stack.back().value;
        if (top->is_array()) {
            top->get_ref<Json::array_t&>().emplace_back();
            return &top->back();
        }
        return slot;
    }
    bool place(Json v) {
        *target() = std::move(v);
        return true;
    }
    bool open(Json empty) {
        if (stack.size() >= static_cast<size_t>(kMaxJsonDepth)) return false;  // see kMaxJsonDepth
        Json* at = target();
        *at = std::move(empty);
        stack.push_back({at, nullptr});
        return true;
    }
    bool close() {
        stack.pop_back();
        return true;
    }

    std::vector<Frame> stack;
    Json* slot = nullptr;
};

QuorvelError noRecords(const std::string& message) {
    return QuorvelError(QuorvelError::Kind::NoRecords, message);
}

bool parseRecords(const QByteArray& bytes, Json& out) {
    OrderedBuilder builder;
    if (!Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder)) return false;
    out = std::move(builder.root);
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
    QByteArray bytes;
    if (!readRegularFile(filePath, bytes)) {
        cacheValid = false;
        return Load::Missing;
    }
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
    for (const QString& id : courseOpenIds) {
        if (known.insert(utf8(id)).second)
            appendMember(entries.get_ref<Json::object_t&>(), utf8(id),
                         {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}});
    }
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
