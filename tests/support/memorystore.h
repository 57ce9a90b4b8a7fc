// A credential store in memory, for the tests and the fuzzer that need no
// desktop session: its entries in a map, and a failure it can be told to give.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

#include "credentialstore.h"

class MemoryStore : public CredentialStore {
public:
    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<void> write(const QString& key, const QByteArray& secret) override;
    Result<void> remove(const QString& key) override;

    QMap<QString, QByteArray> entries;
    // While set, every call fails so and changes nothing, as a store without
    // a session does.
    std::optional<Failure> failing;
};
