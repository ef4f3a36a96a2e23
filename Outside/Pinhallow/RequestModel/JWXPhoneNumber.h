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
    // The number as one string of digits for machines: a leading "+" as written (the country
    // code follows it) and the digits, without the spaces, dashes and brackets of its format.
    std::string unformattedInternationalStringValue() const {
        const auto shown = formattedStringValue();
        std::string digits;
        if (!shown.empty() && shown.front() == '+') digits.push_back('+');
        for (char c : shown)
            if (c >= '0' && c <= '9') digits.push_back(c);
        return digits;
    }
    friend bool operator==(const JWXPhoneNumber&, const JWXPhoneNumber&) = default;
};

template <>
struct std::hash<JWXPhoneNumber> {
    std::size_t operator()(const JWXPhoneNumber& n) const noexcept { return std::hash<std::string>()(n.stringValue); }
};
