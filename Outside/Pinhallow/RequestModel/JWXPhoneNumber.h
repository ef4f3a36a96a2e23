// A phone number a person typed for an account registration, kept as written. A plain value.
#pragma once

#include <string>

struct JWXPhoneNumber {
    explicit JWXPhoneNumber(std::string stringValue) : stringValue(std::move(stringValue)) {}
    std::string stringValue;
    friend bool operator==(const JWXPhoneNumber&, const JWXPhoneNumber&) = default;
};
