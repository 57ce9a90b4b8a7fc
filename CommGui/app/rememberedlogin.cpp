/*
 * Keeps one login across runs in two places: the account name in a JSON file, the password in the
 * credential store. Reading starts from the file and asks the store only when the file's password
 * is empty; the store's entry counts only if it names the same account. Saving writes the file,
 * then writes or removes the entry. Reading turns its failures into log lines and a missing or
 * partly empty login, while saving hands them back as a Failure.
 */
#include "rememberedlogin.h"

#include <string_view>

#include "atomicfile.h"
#include "credentialstore.h"
#include "error.h"
#include "json.h"
#include "log.h"
#include "regularfile.h"

const QString RememberedLogin::entryKey = QStringLiteral("remembered-login");

namespace {

// A member as text: strings as they are, numbers and booleans in their JSON
// form (a number in decimal). Null, lists and objects are not an account.
std::optional<QString> memberText(const Json& object, const char* name, QString& why) {
    auto it = object.find(name);
    if (it == object.end()) {
        why = QStringLiteral("缺少成员 \"%1\"").arg(QLatin1String(name));
        return std::nullopt;
    }
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // An unquoted account still works: {"user": 20230017} gives "20230017", and true gives "true".
    if (it->is_number() || it->is_boolean()) return QString::fromStdString(it->dump());
    why = QStringLiteral("成员 \"%1\" 不是文本").arg(QLatin1String(name));
    return std::nullopt;
}

// Borrows the bytes without copying, so the array must outlive the view. The explicit length keeps
// a zero byte inside from cutting the text short.
std::string_view viewOf(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

RememberedLogin::RememberedLogin(CredentialStore& credentials, QString path)
    : store(credentials), filePath(std::move(path)) {}

std::optional<Login> RememberedLogin::read() {
    std::optional<Login> login = readFile();
    // A login saved as empty still comes back as a Login with two empty fields, not nullopt, and
    // the store is asked for it too.
    if (login && login->pwd.isEmpty()) login->pwd = storedPassword(login->user);
    return login;
}

std::optional<Login> RememberedLogin::readFile() {
    // Opened as file.json is: a named pipe or a folder there must not hang
    // or break the start.
    const Result<std::optional<QByteArray>> bytes = readRegularFile(filePath);
    if (!bytes) {
        Log::line(QStringLiteral("%1 无法读取：%2").arg(filePath, bytes.failure().message));
        return std::nullopt;
    }
    // A read that succeeded without bytes is no error, so nothing is logged.
    if (!*bytes) return std::nullopt;

    const Result<Json> read = readJson(viewOf(**bytes), QuorvelError::Kind::FileUnreadable);
    if (!read) {
        Log::line(QStringLiteral("%1 不是 JSON").arg(filePath));
        return std::nullopt;
    }
    const Json& json = *read;
    if (!json.is_object()) {
        Log::line(QStringLiteral("%1 不是 JSON 对象").arg(filePath));
        return std::nullopt;
    }
    QString why;
    std::optional<QString> user = memberText(json, "user", why);
    // Looked up only once "user" is found, so why keeps the first problem: with both members
    // missing, the log names "user".
    std::optional<QString> pwd = user ? memberText(json, "pwd", why) : std::nullopt;
    if (!user || !pwd) {
        Log::line(QStringLiteral("%1：%2").arg(filePath, why));
        return std::nullopt;
    }
    return Login{*user, *pwd};
}

QString RememberedLogin::storedPassword(const QString& user) {
    const Result<std::optional<QByteArray>> stored = store.read(entryKey);
    if (!stored) {
        Log::line(QStringLiteral("未能读取记住的密码：%1").arg(stored.failure().message));
        return {};
    }
    if (!*stored) return {};
    const Result<Json> entry = readJson(viewOf(**stored), QuorvelError::Kind::StoreFailed);
    if (!entry) {
        Log::line(QStringLiteral("系统密码库中记住的条目无法识别"));
        return {};
    }
    // The order matters: value() throws on anything but an object, and get() on anything but a
    // string. A missing "user" becomes null, which equals no string. With "wang" in the file and
    // "li" in the entry, the password stays empty.
    if (entry->is_object() && entry->value("user", Json()) == user.toStdString() &&
        entry->value("pwd", Json()).is_string())
        return QString::fromStdString(entry->at("pwd").get<std::string>());
    return {};
}

Result<void> RememberedLogin::save(const Login& login) {
    const Result<void> file = writeFile(login.user);
    const Result<void> stored = writeStore(login);
    // An entry left behind is never used: the file no longer names its account.
    if (stored || login.user.isEmpty() || login.pwd.isEmpty()) return file;
    const QString why = stored.failure().kind == QuorvelError::Kind::StoreTimedOut
                            ? QStringLiteral("系统密码库没有响应")
                            : QStringLiteral("系统密码库不可用或拒绝了保存");
    // Both parts failed: the messages are joined, and the kind is the file's.
    if (!file)
        return Failure{file.failure().kind, file.failure().message + QStringLiteral("，") + why};
    return Failure{stored.failure().kind, why};
}

Result<void> RememberedLogin::writeFile(const QString& user) {
    Json json = Json::object();
    json["user"] = user.toStdString();
    // The member must be present though empty: readFile() rejects a file without it, and the empty
    // text sends read() to the store.
    json["pwd"] = "";
    const std::string bytes = oneLine(json);

    // Exceptions end here as a Failure, so save() still goes on to the store.
    try {
        writeAtomically(filePath, QByteArray::fromStdString(bytes));
    } catch (const std::exception& e) {
        Log::line(QStringLiteral("%1 无法写入：%2").arg(filePath, QString::fromUtf8(e.what())));
        return Failure{QuorvelError::Kind::SaveFailed, QStringLiteral("%1 无法写入").arg(filePath)};
    }
    return {};
}

// The store's own words for a failure, logged.
Result<void> RememberedLogin::writeStore(const Login& login) {
    Result<void> result;
    if (!login.user.isEmpty() && !login.pwd.isEmpty()) {
        Json entry = Json::object();
        // The key is the same for every account, so the name inside the entry is what tells
        // storedPassword() whose password it holds.
        entry["user"] = login.user.toStdString();
        entry["pwd"] = login.pwd.toStdString();
        result = store.write(entryKey, QByteArray::fromStdString(entry.dump()));
    } else {
        result = store.remove(entryKey);
    }
    if (!result) Log::line(QStringLiteral("未能保存记住的登录：%1").arg(result.failure().message));
    return result;
}
