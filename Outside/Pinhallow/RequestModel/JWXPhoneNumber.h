// A phone number a person typed for an account registration, kept as written. A plain value.
#pragma once

#include <functional>
#include <string>

struct JWXPhoneNumber {
    explicit JWXPhoneNumber(std::string stringValue) : stringValue(std::move(stringValue)) {}
    std::string stringValue;
    // The number as it is shown: as written, spaces at either end left out.
    std::string formattedStringValue() const {
        const auto first = stringValue.find_first_not_of(" \t");
        if (first == std::string::npos) return {};
        return stringValue.substr(first, stringValue.find_last_not_of(" \t") - first + 1);
    }
    friend bool operator==(const JWXPhoneNumber&, const JWXPhoneNumber&) = default;
};

template <>
struct std::hash<JWXPhoneNumber> {
    std::size_t operator()(const JWXPhoneNumber& n) const noexcept { return std::hash<std::string>()(n.stringValue); }
};
