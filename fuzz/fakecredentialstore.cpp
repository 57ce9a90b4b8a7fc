// CredentialStore's members for fuzz_userinfo, linked in place of
// credentialstore.cpp: same class, same header, an in-memory entry.
#include "fakecredentialstore.h"

#include "credentialstore.h"

namespace fakestore {
// Shared by every CredentialStore object, so it stays set until a write, a remove or the fuzzer
// changes it.
std::optional<QByteArray> entry;
bool broken = false;
}  // namespace fakestore

CredentialStore::CredentialStore(QString service, std::chrono::milliseconds limit)
    : serviceName(std::move(service)), timeLimit(limit) {}

CredentialStore::Result CredentialStore::read(const QString&) {
    // Tested before the entry, so a broken store fails even when one is held.
    if (fakestore::broken) return {Status::Failed, {}, QStringLiteral("no session")};
    if (!fakestore::entry) return {Status::NotFound, {}, QStringLiteral("not found")};
    return {Status::Ok, *fakestore::entry, {}};
}

CredentialStore::Result CredentialStore::write(const QString&, const QByteArray& secret) {
    if (fakestore::broken) return {Status::Failed, {}, QStringLiteral("no session")};
    // The key is ignored: a write under another key replaces the same entry.
    fakestore::entry = secret;
    return {Status::Ok, {}, {}};
}

CredentialStore::Result CredentialStore::remove(const QString&) {
    if (fakestore::broken) return {Status::Failed, {}, QStringLiteral("no session")};
    // Removing what is not there also returns Ok.
    fakestore::entry.reset();
    return {Status::Ok, {}, {}};
}
