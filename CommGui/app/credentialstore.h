// Where the remembered password is kept, behind a small synchronous
// interface: the operating system's store in the program (KeychainStore),
// one in memory where a test or the fuzzer needs no desktop session.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "result.h"

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The entry's bytes; nullopt when there is none. A failure of any call is
    // of kind StoreFailed or StoreTimedOut, its message in Chinese, never
    // holding a secret.
    virtual Result<std::optional<QByteArray>> read(const QString& key) = 0;
    virtual Result<void> write(const QString& key, const QByteArray& secret) = 0;
    // Removing an entry that is not there succeeds.
    virtual Result<void> remove(const QString& key) = 0;
};
