// The identifier of a public-key credential: its credential identifier (standard Base64 text
// for a stored passkey) and the group it belongs to. A plain value type; its wire form is a dictionary.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct KRTPublicKeyCredentialIdentifier {
    std::string credentialID;
    std::string groupID;

    static KRTPublicKeyCredentialIdentifier initWithCredentialID(std::string credentialID, std::string groupID) {
        return {std::move(credentialID), std::move(groupID)};
    }
    outside::Value encoded() const;
    static std::optional<KRTPublicKeyCredentialIdentifier> decode(const outside::Value& value);
    std::size_t hash() const { return std::hash<std::string>{}(credentialID) ^ (std::hash<std::string>{}(groupID) << 1); }
    friend bool operator==(const KRTPublicKeyCredentialIdentifier&, const KRTPublicKeyCredentialIdentifier&) = default;
};
