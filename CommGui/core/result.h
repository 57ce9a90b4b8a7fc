// What an operation that may fail gives back: its value, or what kept it from
// one, as a kind a caller can act on and a message in words. C++23's
// std::expected in the little this program needs; Debian 12 packages no
// tl::expected.
#pragma once

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "error.h"

struct Failure {
    QuorvelError::Kind kind;
    QString message;
};

template <typename T>
class Result {
public:
    // From anything that converts to T, as `return std::nullopt;` for an optional.
    template <typename U = T,
              typename = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                          !std::is_same_v<std::decay_t<U>, Failure> &&
                                          !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : state(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok(), and failure() only when not.
    const T& value() const { return std::get<0>(state); }
    T& value() { return std::get<0>(state); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const Failure& failure() const { return std::get<1>(state); }

private:
    std::variant<T, Failure> state;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed(std::move(failure)) {}

    bool ok() const { return !failed; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return *failed; }

private:
    std::optional<Failure> failed;
};
