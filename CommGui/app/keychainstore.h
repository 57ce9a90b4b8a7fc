// The operating system's credential store, through QtKeychain, with a time
// limit on every call.
#pragma once

#include <chrono>
#include <memory>

#include "credentialstore.h"

namespace QKeychain {
class Job;
}

class KeychainStore : public CredentialStore {
public:
    // Entries live under service; every call waits at most limit.
    explicit KeychainStore(QString service,
                           std::chrono::milliseconds limit = std::chrono::seconds(3));

    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<void> write(const QString& key, const QByteArray& secret) override;
    Result<void> remove(const QString& key) override;

    const QString& service() const { return serviceName; }

private:
    // The entry's bytes for a read, empty ones for other jobs; nullopt when
    // the store has no such entry.
    Result<std::optional<QByteArray>> wait(QKeychain::Job* job);

    QString serviceName;
    std::chrono::milliseconds timeLimit;
    // Jobs given up on that have not finished yet. QtKeychain runs jobs one at a
    // time, so while one of them hangs every later job would wait behind it.
    std::shared_ptr<int> abandoned = std::make_shared<int>(0);
};
