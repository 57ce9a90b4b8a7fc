// The remembered login: the account name in userInfo.json, its password in
// the credential store. The file's "pwd" is always written empty.
#pragma once

#include <QString>
#include <optional>

#include "result.h"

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
    // members are non-empty, else removes it. Either part is done when the
    // other fails, and each failure is logged. Fails, in words for the window,
    // when the file could not be written or the password could not be kept;
    // an entry that could not be removed does not matter once the file no
    // longer names its account.
    Result<void> save(const Login& login);

    const QString& path() const { return filePath; }

private:
    std::optional<Login> readFile();
    QString storedPassword(const QString& user);
    Result<void> writeFile(const QString& user);
    Result<void> writeStore(const Login& login);

    CredentialStore& store;
    QString filePath;
};
