// A passkey assertion that is not bound to one identity: the relying party, the client data
// hash to sign, the user-verification preference, the credential identifiers the relying party
// accepts (none means any) and the extension inputs. Handed to a provider extension that is to
// let the user pick among its own passkeys.
//
// Immutable; any thread. The extension input shares its container with copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialExtensions.h"
#include "Outside/Base/KeyedArchive.h"

class HZPasskeyCredentialRequestParameters : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZPasskeyCredentialRequestParameters";

    HZPasskeyCredentialRequestParameters(std::string relyingPartyIdentifier, outside::Data clientDataHash, std::string userVerificationPreference,
                                         std::vector<outside::Data> allowedCredentials,
                                         std::shared_ptr<const HZPasskeyAssertionCredentialExtensionInput> extensionInput)
        : relyingPartyIdentifier_(std::move(relyingPartyIdentifier)), clientDataHash_(std::move(clientDataHash)),
          userVerificationPreference_(std::move(userVerificationPreference)), allowedCredentials_(std::move(allowedCredentials)),
          extensionInput_(extensionInput ? std::make_shared<const HZPasskeyAssertionCredentialExtensionInput>(extensionInput->coreExtensions())
                                         : nullptr) {}

    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    const outside::Data& clientDataHash() const { return clientDataHash_; }
    const std::string& userVerificationPreference() const { return userVerificationPreference_; }
    const std::vector<outside::Data>& allowedCredentials() const { return allowedCredentials_; }
    // May be null.
    const std::shared_ptr<const HZPasskeyAssertionCredentialExtensionInput>& extensionInput() const { return extensionInput_; }

    std::shared_ptr<HZPasskeyCredentialRequestParameters> copy() const {
        return std::make_shared<HZPasskeyCredentialRequestParameters>(relyingPartyIdentifier_, clientDataHash_, userVerificationPreference_,
                                                                      allowedCredentials_, extensionInput_);
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::string relyingPartyIdentifier_;
    outside::Data clientDataHash_;
    std::string userVerificationPreference_;
    std::vector<outside::Data> allowedCredentials_;
    std::shared_ptr<const HZPasskeyAssertionCredentialExtensionInput> extensionInput_;
};
