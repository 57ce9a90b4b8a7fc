// The remembered login: the account name in userInfo.json, its password in
// the credential store. The file's "pwd" is always written empty.
#pragma once

#include <QString>
#include <optional>

class CredentialStore;

struct Login {
    QString user;
    QString pwd;
};

class RememberedLogin {
public:
    // The one entry of this program in the store.
    static const QString entryKey;

    explicit RememberedLogin(CredentialStore& credentials,
                             QString path = QStringLiteral("userInfo.json"));

    // The remembered account and password; nullopt when the file is missing or
    // broken (then one log line says why). The password comes from the file's
    // "pwd" when that is not empty (older files), else from the store when its
    // entry belongs to the same account, else it is empty.
    std::optional<Login> read();
    // Writes the file with an empty "pwd"; replaces the store's entry when both
    // members are non-empty, else removes it. False when either part failed
    // (logged); the other part is still done.
    bool save(const Login& login);
    // Why the last save failed, in words for the window; empty when it did not
    // or when what failed does not matter to the user.
    const QString& lastFailure() const { return failure; }

    const QString& path() const { return filePath; }

private:
    std::optional<Login> readFile();
    QString storedPassword(const QString& user);
    bool writeFile(const QString& user);
    bool writeStore(const Login& login);

    CredentialStore& store;
    QString filePath;
    QString failure;
};
