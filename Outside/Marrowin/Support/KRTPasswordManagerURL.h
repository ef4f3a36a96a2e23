// Deep links into the password manager app: "tallykeep://open?<key>=<value>&..." built from a
// dictionary of string values (keys in the order of the dictionary, values percent-encoded so
// that Base64 text comes back unchanged). Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view KRTPasswordManagerURLScheme = "tallykeep";
inline constexpr std::string_view KRTPasswordManagerURLEncryptedPasswordDataKey = "encryptedPasswordData";
inline constexpr std::string_view KRTPasswordManagerURLEncryptionKeyReferenceKey = "encryptionKeyReference";
// Lets the app show a password's details on a device without local authentication configured.
inline constexpr std::string_view KRTPasswordManagerURLAllowWithoutLocalAuthenticationKey = "allowWithoutLocalAuthentication";
inline constexpr std::string_view KRTPasswordManagerURLAllowKey = "allow";

class KRTPasswordManagerURL {
public:
    // Nothing when a value is not a string.
    static std::optional<outside::URL> passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary);
};
