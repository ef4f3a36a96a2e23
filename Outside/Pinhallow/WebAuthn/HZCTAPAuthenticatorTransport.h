// The transports over which a client reaches an authenticator, by their WebAuthn names, and
// which of them can reach a passkey (the platform's own authenticator and a phone over the
// cross-device transport; a security key over USB, NFC, Bluetooth or a smart card holds no
// passkey of the platform).
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string_view>

class HZCTAPAuthenticatorTransport {
public:
    enum class Value { usb, nfc, ble, smartCard, hybrid, internal };

    constexpr explicit HZCTAPAuthenticatorTransport(Value value) : value_(value) {}
    // Nothing for a name that is no known transport.
    static constexpr std::optional<HZCTAPAuthenticatorTransport> fromRawValue(std::string_view rawValue) {
        for (auto value : {Value::usb, Value::nfc, Value::ble, Value::smartCard, Value::hybrid, Value::internal})
            if (nameOf(value) == rawValue) return HZCTAPAuthenticatorTransport(value);
        return std::nullopt;
    }

    constexpr Value value() const { return value_; }
    constexpr std::string_view rawValue() const { return nameOf(value_); }
    constexpr bool isPasskeyTransport() const { return value_ == Value::internal || value_ == Value::hybrid; }
    friend constexpr bool operator==(HZCTAPAuthenticatorTransport, HZCTAPAuthenticatorTransport) = default;

private:
    static constexpr std::string_view nameOf(Value value) {
        switch (value) {
            case Value::usb: return "usb";
            case Value::nfc: return "nfc";
            case Value::ble: return "ble";
            case Value::smartCard: return "smart-card";
            case Value::hybrid: return "hybrid";
            case Value::internal: return "internal";
        }
        return "";
    }
    Value value_;
};
