// Results of a credential store as the tests compare them.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "result.h"

// What a read found: the entry's bytes, "<none>" when there is no entry,
// "<failed: why>" when the store failed.
inline QByteArray entryOf(const Result<std::optional<QByteArray>>& read) {
    if (!read) return "<failed: " + read.failure().message.toUtf8() + ">";
    return read.value() ? *read.value() : QByteArray("<none>");
}

// Why it failed; empty when it did not.
template <typename T>
QString whyNot(const Result<T>& result) {
    return result ? QString() : result.failure().message;
}
