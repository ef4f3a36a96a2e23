// A passkey a running passkey request offers to AutoFill: its user, title, relying party,
// credential identifier (with the group it belongs to) and whether using it needs user
// verification. Plain value types; their wire form is a dictionary.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct KRTPublicKeyCredentialIdentifier {
    std::string credentialID;
    std::string groupID;

    outside::Value encoded() const;
    static std::optional<KRTPublicKeyCredentialIdentifier> decode(const outside::Value& value);
    std::size_t hash() const { return std::hash<std::string>{}(credentialID) ^ (std::hash<std::string>{}(groupID) << 1); }
    friend bool operator==(const KRTPublicKeyCredentialIdentifier&, const KRTPublicKeyCredentialIdentifier&) = default;
};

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

// One frame of one web page, as the browser names it.
struct KRTGlobalFrameIdentifier {
    std::uint64_t webPageID = 0;
    std::uint64_t frameID = 0;
    outside::Value encoded() const {
        return outside::Value(outside::Value::Dictionary{{"webPageID", outside::Value(webPageID)}, {"frameID", outside::Value(frameID)}});
    }
};
