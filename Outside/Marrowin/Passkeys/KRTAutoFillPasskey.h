// A passkey a running passkey request offers to AutoFill: its user, title, relying party,
// credential identifier and whether using it needs user verification. A plain value type; its
// wire form is a dictionary.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"

struct KRTAutoFillPasskey {
    std::string username;
    std::optional<std::string> customTitle;
    std::string relyingPartyIdentifier;
    KRTPublicKeyCredentialIdentifier identifier;
    bool shouldRequireUserVerification = false;

    outside::Value encoded() const;
    static std::optional<KRTAutoFillPasskey> decode(const outside::Value& value);
    friend bool operator==(const KRTAutoFillPasskey&, const KRTAutoFillPasskey&) = default;
};
