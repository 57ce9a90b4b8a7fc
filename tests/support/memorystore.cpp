/*
 * Keeps secrets in a map, testing for the set failure before touching it.
 */
#include "memorystore.h"

Result<std::optional<QByteArray>> MemoryStore::read(const QString& key) {
    if (failing) return *failing;
    const auto it = entries.constFind(key);
    // A missing key is a success without a value, distinct from an empty secret.
    if (it == entries.constEnd()) return std::nullopt;
    return std::optional<QByteArray>(*it);
}

Result<void> MemoryStore::write(const QString& key, const QByteArray& secret) {
    if (failing) return *failing;
    entries.insert(key, secret);
    return {};
}

Result<void> MemoryStore::remove(const QString& key) {
    if (failing) return *failing;
    entries.remove(key);
    return {};
}
