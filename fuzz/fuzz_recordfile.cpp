// The record file with any bytes in file.json: RecordFile::read, the listing's
// addCourses and saveCount must agree with a plain model built on nlohmann's
// own parser, write only the program's format, and never serve a stale map.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "error.h"
#include "filebytes.h"
#include "fuzzsupport.h"
#include "log.h"
#include "recordfile.h"

namespace {

// Made once at start-up and used by every input, which empties it first.
QTemporaryDir* folder = nullptr;

[[noreturn]] void fail(const char* what, const QByteArray& bytes = {}) {
    std::fprintf(stderr, "fuzz_recordfile: %s\n", what);
    if (!bytes.isEmpty()) std::fprintf(stderr, "file.json: %s\n", bytes.left(400).constData());
    std::abort();
}

// Levels of arrays and objects, the value itself included; without recursion.
size_t depthOf(const Json& value) {
    // A bare value such as 5 gives 0, and [[1]] gives 2: the outer array is level 1, the inner one
    // level 2, and the number is not counted.
    size_t deepest = 0;
    std::vector<std::pair<const Json*, size_t>> todo{{&value, 1}};
    while (!todo.empty()) {
        // Copied, not referenced: pop_back destroys the element.
        const auto [v, level] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, level);
        for (const Json& child : *v) todo.emplace_back(&child, level + 1);
    }
    return deepest;
}

// nlohmann's DOM parser: repeated keys keep their first place and take the last
// value. The record file also refuses what is nested deeper than kMaxJsonDepth.
std::optional<Json> reference(const QByteArray& bytes) {
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded() || depthOf(j) > static_cast<size_t>(kMaxJsonDepth)) return std::nullopt;
    return j;
}

// True for null, false, 0, "" and empty arrays or objects: addCourses is expected to start a new
// map from these rather than refuse them.
bool noRecordsYet(const Json& v) {
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
           (v.is_number() && v.get<double>() == 0.0) ||
           (v.is_string() && v.get<std::string>().empty()) ||
           ((v.is_array() || v.is_object()) && v.empty());
}

// A plain hash of the input, so that the same bytes repeat the same choices and a failure can be
// replayed.
uint32_t fnv1a(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// What the file must hold after a write, and that it is in the program's form.
void expectWritten(const QString& path, const Json& model, const char* step) {
    const QByteArray bytes = readAll(path);
    // Compared as text first, so spacing, escapes and key order count and not only the values.
    if (bytes.toStdString() != oneLine(model)) fail(step, bytes);
    const std::optional<Json> again = reference(bytes);
    if (!again || *again != model) fail("the written file does not read back", bytes);
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) fail("the written file is not ASCII", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = newFuzzFolder();
    if (!folder->isValid()) fail("no temporary folder");
    Log::setSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QDir dir(folder->path());
    // Files left by the last input, such as a .corrupt copy, would otherwise be taken for this
    // one's.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(name);
    const QString path = dir.filePath(QStringLiteral("file.json"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));

    // Which account, courses, type and count: fixed per input.
    const uint32_t h = fnv1a(data, size);
    const QString users[] = {QStringLiteral("张三"), QStringLiteral("stu"),
                             QStringLiteral("q\"\\u")};
    // For h = 1000: 1000 % 3 = 1 picks "stu"; the 8 bit is set and the 16 bit is not, so the ids
    // are d2, c1, 新课, c1; the type is 1 + 31 % 4 = 4 and the count is 7.
    const QString user = users[h % 3];
    // c1 comes twice: a repeated course must be added once.
    QStringList ids = {QStringLiteral("c1"), QStringLiteral("新课"), QStringLiteral("c1")};
    if (h & 8) ids.prepend(QStringLiteral("d2"));
    if (h & 16) ids.clear();
    const int type = 1 + static_cast<int>((h >> 5) % 4);
    const int count = static_cast<int>((h >> 7) % 100000);
    const bool missing = size == 0 && (h & 1);
    if (!missing) writeAll(path, input);

    RecordFile records(path);
    const std::optional<Json> parsed = missing ? std::nullopt : reference(input);

    // read
    std::optional<Json> read;
    // A throw leaves read empty, as a failed parse leaves parsed empty, and the two must go
    // together.
    try {
        read = records.read();
    } catch (const QuorvelError&) {
    }
    if (read.has_value() != parsed.has_value()) fail("read and nlohmann disagree on validity");
    if (read && *read != *parsed) fail("read and nlohmann disagree on the map", input);

    // addCourses, against its model
    Json model = parsed ? *parsed : Json();
    // Text that did not parse became null above, so it too starts from an empty map.
    if (noRecordsYet(model)) model = Json::object();
    bool canAdd = model.is_object();
    if (canAdd) {
        // The account gets its entry even when no course is listed.
        if (!model.contains(user.toStdString())) model[user.toStdString()] = Json::object();
        const Json& entries = model[user.toStdString()];
        canAdd = entries.is_object();
        // Entries already there stay as they are, whatever their value, so stored counts survive a
        // new listing.
        if (canAdd)
            for (const QString& id : ids)
                if (!entries.contains(id.toStdString()))
                    model[user.toStdString()][id.toStdString()] = {
                        {"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}};
    }
    bool added = true;
    try {
        records.addCourses(user, ids);
    } catch (const QuorvelError&) {
        added = false;
    }
    if (added != canAdd)
        fail(added ? "addCourses took a file it must refuse" : "addCourses failed");
    if (added) {
        expectWritten(path, model, "addCourses wrote something else");
        // The write replaces file.json, so the old bytes must be found in the .corrupt copy.
        if (!parsed && !input.isEmpty() && readAll(path + QStringLiteral(".corrupt")) != input)
            fail("the unparsable file was not kept aside as it was");
    } else {
        if (readAll(path) != input) fail("a refused addCourses changed the file");
        model = parsed ? *parsed : Json();
    }

    // saveCount on the first listed course
    if (!ids.isEmpty()) {
        const std::string id = ids.first().toStdString();
        const std::string u = user.toStdString();
        // contains() is asked before each [], which on a missing key would insert it into the
        // model. {"stu":{"c1":5}} passes addCourses, but saving c1 must fail because 5 is not an
        // object.
        const bool canSave = model.is_object() && model.contains(u) && model[u].is_object() &&
                             model[u].contains(id) && model[u][id].is_object();
        const QByteArray before = readAll(path);
        bool saved = true;
        try {
            records.saveCount(user, ids.first(), type, count);
        } catch (const QuorvelError&) {
            saved = false;
        }
        if (saved != canSave)
            fail(saved ? "saveCount wrote where it must not" : "saveCount failed");
        if (saved) {
            // Types are text keys: type 4 and count 7 set "4" to 7 and leave the other keys alone.
            model[u][id][std::to_string(type)] = count;
            expectWritten(path, model, "saveCount wrote something else");
        } else if (readAll(path) != before) {
            fail("a refused saveCount changed the file");
        }
    }

    // The cached map and a fresh reader see the same file.
    if (QFile::exists(path)) {
        // records has been through the calls above and may hold a map from them, while the new
        // RecordFile starts from the disk. Both may fail, but only together.
        std::optional<Json> cached, fresh;
        try {
            cached = records.read();
        } catch (const QuorvelError&) {
        }
        try {
            fresh = RecordFile(path).read();
        } catch (const QuorvelError&) {
        }
        if (cached.has_value() != fresh.has_value() || (cached && *cached != *fresh))
            fail("the cached map differs from the file");
    }
    return 0;
}
