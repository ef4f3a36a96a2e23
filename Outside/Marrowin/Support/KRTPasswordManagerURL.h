// Links that open the password manager app at a given place. The format is the one the app's
// link handler reads: "x-zantic-tallykeep://" alone, or followed by "?" and the parameters as
// query items in key order ("x-zantic-tallykeep://?sharingGroupID=G"). A settings link is
// mapped by carrying its query items over as parameters. Stateless; call from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view KRTPasswordManagerURLSharingGroupIDKey = "sharingGroupID";
inline constexpr std::string_view KRTPasswordManagerURLKinshareGroupSetupKey = "kinshareGroupSetup";
inline constexpr std::string_view KRTPasswordManagerURLTrue = "true";
// A shared password to show: its ciphertext and key reference (Base64), and whether its details
// may be shown on a device without local authentication configured.
inline constexpr std::string_view KRTPasswordManagerURLEncryptedPasswordDataKey = "encryptedPasswordData";
inline constexpr std::string_view KRTPasswordManagerURLEncryptionKeyReferenceKey = "encryptionKeyReference";
inline constexpr std::string_view KRTPasswordManagerURLAllowWithoutLocalAuthenticationKey = "allowWithoutLocalAuthentication";
inline constexpr std::string_view KRTPasswordManagerURLAllowKey = "allow";

class KRTPasswordManagerURL {
public:
    static constexpr std::string_view scheme = "x-zantic-tallykeep";

    static outside::URL passwordManagerURL();
    static outside::URL passwordManagerURLWithParameters(const std::map<std::string, std::string>& parameters);
    // The same from a dictionary of string values; nothing when a value is not a string.
    static std::optional<outside::URL> passwordManagerURLWithDictionary(const outside::Value::Dictionary& dictionary);
    // The link for a settings link: its query items become parameters (none: the plain link).
    static outside::URL passwordManagerURLWithPrefsURL(const outside::URL& prefsURL);
    // The parameters a link carries (what the app's link handler reads); nothing for a link of
    // another scheme.
    static std::optional<std::map<std::string, std::string>> parametersFromURL(const outside::URL& url);
};
