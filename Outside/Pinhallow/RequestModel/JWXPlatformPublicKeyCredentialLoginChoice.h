// A passkey of the platform offered by the credential picker: its relying party, the account
// name shown to the user, and, when another app's credential provider holds it, that
// provider's name and bundle identifier.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXPlatformPublicKeyCredentialLoginChoice final : public JWXLoginChoice, public JWXExternalLoginChoiceProtocol {
public:
    struct Fields {
        std::optional<std::string> relyingPartyIdentifier;
        std::string userVisibleName;
        std::string localizedCredentialProviderName;  // the provider shown beside the passkey
        std::optional<std::string> externalCredentialProviderName;
        std::optional<std::string> externalCredentialProviderBundleID;
        bool isExternal = false;
    };
    explicit JWXPlatformPublicKeyCredentialLoginChoice(Fields fields)
        : JWXLoginChoice(JWXLoginChoiceKind::PlatformPublicKeyCredential), fields_(std::move(fields)) {}

    const std::optional<std::string>& relyingPartyIdentifier() const { return fields_.relyingPartyIdentifier; }
    const std::string& userVisibleName() const { return fields_.userVisibleName; }
    const std::string& localizedCredentialProviderName() const { return fields_.localizedCredentialProviderName; }
    const std::optional<std::string>& externalCredentialProviderName() const { return fields_.externalCredentialProviderName; }
    bool isExternal() const override { return fields_.isExternal; }
    std::optional<std::string> externalCredentialProviderBundleID() const override {
        return fields_.externalCredentialProviderBundleID;
    }

private:
    Fields fields_;
};
