// A platform passkey the agent offers for one running operation: the names to show, the
// stored passkey's identifier (credential identifier as standard Base64 text and group), the
// user handle as standard Base64 text, the relying party, the operation it belongs to, the
// sharing group, and the user verification the request asked for. A passkey of a credential
// provider extension has no stored identifier; it carries the provider's credential
// identifier instead, and what the provider's request is built from, so that the provider
// can sign the operation's client data hash.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

struct JWXPasskeyLoginChoice {
    std::string name;
    std::string displayName;
    std::optional<std::string> customTitle;
    std::optional<KRTPublicKeyCredentialIdentifier> identifier;
    std::string userHandle;
    std::string relyingPartyIdentifier;
    std::optional<outside::UUID> publicKeyCredentialOperationUUID;
    std::string groupID;
    std::optional<std::string> groupName;
    bool isRegistrationRequest = false;
    std::optional<std::string> userVerificationPreference;
    // Passkeys of credential provider extensions: the provider's Base64 credential identifier.
    std::optional<std::string> externalCredentialID;
    std::optional<std::string> externalCredentialProviderName;
    std::optional<std::string> externalCredentialProviderBundleID;
    // The identity's account name, credential identifier, user handle and record key; the
    // operation's client data hash and user verification; no algorithms (an assertion).
    std::optional<JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest> providerRequest;

    // The credential identifier text the allow list is matched against, if any.
    std::optional<std::string> credentialIDString() const {
        if (identifier) return identifier->credentialID;
        return externalCredentialID;
    }
};
