// A passkey offered in a credential field by AutoFill, for one running operation: the user
// name and custom title to show, the relying party, the stored passkey's identifier, the
// operation, whether picking it needs user verification and whether the request named an
// allow list. Its wire form is a dictionary.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"

struct KRTAutoFillPasskey {
    std::string username;
    std::optional<std::string> customTitle;
    std::string relyingPartyIdentifier;
    KRTPublicKeyCredentialIdentifier identifier;
    outside::UUID operationUUID;
    bool shouldRequireUserVerification = false;
    bool requestUsedNonEmptyAllowList = false;

    outside::Value encoded() const;
    static std::optional<KRTAutoFillPasskey> decode(const outside::Value& value);
    friend bool operator==(const KRTAutoFillPasskey&, const KRTAutoFillPasskey&) = default;
};
