// An instant, or an optional instant, that codes as ISO 8601 text (outside::Date::iso8601(): UTC
// with a "Z"); an empty optional instant codes as nothing, which a JSON document writes as null.
// Records hold their dates in it so that every date of a document is written one way. A plain
// value; any thread.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "Outside/Dispatch/Date.h"

template <typename T>
    requires std::is_same_v<T, outside::Date> || std::is_same_v<T, std::optional<outside::Date>>
struct KRTCodableISO8601Date {
    T wrappedValue{};

    KRTCodableISO8601Date() = default;
    KRTCodableISO8601Date(T value) : wrappedValue(std::move(value)) {}
    KRTCodableISO8601Date& operator=(T value) {
        wrappedValue = std::move(value);
        return *this;
    }

    // The coded form.
    std::optional<std::string> iso8601Text() const {
        if constexpr (std::is_same_v<T, outside::Date>) return wrappedValue.iso8601();
        else return wrappedValue ? std::optional(wrappedValue->iso8601()) : std::nullopt;
    }
    friend bool operator==(const KRTCodableISO8601Date&, const KRTCodableISO8601Date&) = default;
};
