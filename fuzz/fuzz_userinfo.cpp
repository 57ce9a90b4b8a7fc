// userInfo.json and the credential store's entry, as any bytes: the input up
// to its first NUL byte is the file, the rest (when there is a NUL) the store's
// entry; a rest starting with '!' makes the store fail instead. RememberedLogin
// must read what a plain model built on nlohmann's own parser says, and what
// it saves must read back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzzsupport.h"
#include "log.h"
#include "memorystore.h"
#include "recordfile.h"
#include "rememberedlogin.h"

namespace {

QTemporaryDir* folder = nullptr;
MemoryStore* store = nullptr;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_userinfo: %s\n", what);
    std::abort();
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program refuses what is nested deeper than kMaxJsonDepth, as it does in
// file.json.
std::optional<Json> parse(const QByteArray& bytes) {
    if (!jsonDepthWithin(bytes.toStdString())) return std::nullopt;
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// A member as the account's text: strings as they are, numbers and booleans as JSON.
std::optional<std::string> text(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return it->dump();
    return std::nullopt;
}

struct Expected {
    std::string user, pwd;
};

std::optional<Expected> model(const QByteArray& file, const std::optional<QByteArray>& entry) {
    const std::optional<Json> json = parse(file);
    if (!json || !json->is_object()) return std::nullopt;
    const std::optional<std::string> user = text(*json, "user");
    const std::optional<std::string> pwd = user ? text(*json, "pwd") : std::nullopt;
    if (!user || !pwd) return std::nullopt;
    Expected e{*user, *pwd};
    if (e.pwd.empty() && entry) {
        const std::optional<Json> stored = parse(*entry);
        if (stored && stored->is_object() && stored->contains("user") &&
            stored->at("user").is_string() && stored->at("user").get<std::string>() == e.user &&
            stored->contains("pwd") && stored->at("pwd").is_string())
            e.pwd = stored->at("pwd").get<std::string>();
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = newFuzzFolder();
    if (!folder->isValid()) fail("no temporary folder");
    store = new MemoryStore;
    Log::setSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int nul = input.indexOf('\0');
    const QByteArray file = nul < 0 ? input : input.left(nul);
    const QByteArray rest = nul < 0 ? QByteArray() : input.mid(nul + 1);
    const bool broken = rest.startsWith('!');
    std::optional<QByteArray> entry;
    if (nul >= 0 && !broken) entry = rest;
    store->entries.clear();
    if (entry) store->entries.insert(RememberedLogin::entryKey, *entry);
    store->failing.reset();
    if (broken)
        store->failing = Failure{QuorvelError::Kind::StoreFailed, QStringLiteral("no session")};

    const QString path = QDir(folder->path()).filePath(QStringLiteral("userInfo.json"));
    QFile::remove(path);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) fail("cannot write");
    }

    RememberedLogin remembered(*store, path);
    const std::optional<Login> login = remembered.read();
    const std::optional<Expected> expected = model(file, entry);
    if (login.has_value() != expected.has_value()) fail("read and the model disagree on validity");
    if (!login) return 0;
    if (login->user.toStdString() != expected->user || login->pwd.toStdString() != expected->pwd)
        fail("read and the model disagree on the account");

    // What is saved reads back: the name from the file, the password from the store.
    remembered.save(*login);
    Json written = Json::object();
    written["user"] = login->user.toStdString();
    written["pwd"] = "";
    if (contents(path).toStdString() != oneLine(written))
        fail("userInfo.json was not written in the file's form");
    const std::optional<Login> again = remembered.read();
    if (!again) fail("a saved login does not read back");
    const bool kept = !login->user.isEmpty() && !login->pwd.isEmpty() && !broken;
    if (again->user != login->user || again->pwd != (kept ? login->pwd : QString()))
        fail("a saved login reads back differently");
    return 0;
}
