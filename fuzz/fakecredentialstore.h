// The stand-in credential store of fuzz_userinfo: one entry in memory, whose
// bytes the fuzzer sets, instead of QtKeychain (which needs a desktop session).
#pragma once

#include <QByteArray>
#include <optional>

namespace fakestore {
// The entry read() returns; nullopt: not found.
extern std::optional<QByteArray> entry;
// Every call fails instead, as a store without a session does.
extern bool broken;
}  // namespace fakestore
