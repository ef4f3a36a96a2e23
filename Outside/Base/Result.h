// The result of a fallible call: a value or an Error. Exceptions never cross a library
// boundary in this tree; fallible calls return Result<T> instead.
//
//   Result<int> parse(std::string_view);
//   auto r = parse(text);
//   if (!r) return r.error();
//   use(*r);
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "Outside/Base/Error.h"

namespace outside {

// Holds either a T or an Error, fixed at construction, so both a plain value and an Error can be
// returned directly from a function.
template <typename T>
class [[nodiscard]] Result {
public:
    using ValueType = T;

    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}
    // Takes what T can be built from, such as a string literal for Result<std::string>. T, Error
    // and Result itself are excluded so they reach their own constructors instead of being wrapped
    // as a value.
    template <typename U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Check ok() first: with asserts compiled out, std::get throws std::bad_variant_access on a
    // failed result.
    T& value() & { assert(ok()); return std::get<0>(storage_); }
    const T& value() const& { assert(ok()); return std::get<0>(storage_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(storage_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(storage_)); }

    // Copies the held value, so the result stays usable; the fallback is built by the caller even
    // on success.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> storage_;
};

// With no value to hold, a default-constructed result means success, so `return {};` reports it.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    static Result success() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { assert(failed_); return error_; }
    // Moving the error out leaves failed_ set, so ok() stays false.
    Error&& error() && { assert(failed_); return std::move(error_); }

private:
    // Present on success too; only failed_ tells whether it means anything.
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace outside
