// A passkey of the platform offered by the credential picker: its relying party, the account
// name shown to the user, and, when another app's credential provider holds it, that
// provider's name and bundle identifier. A choice that a provider extension is to answer also
// carries what the provider's request is built from: the account name, credential identifier
// and user handle (Base64), the provider's record key, the client data hash, the
// user-verification preference, the accepted algorithms and, for a registration, the
// credentials to exclude.
//
// Travels to a conditional-registration requester as a securely coded object.
//
// Immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Value.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXPlatformPublicKeyCredentialLoginChoice final : public JWXLoginChoice,
                                                        public JWXExternalLoginChoiceProtocol,
                                                        public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXPlatformPublicKeyCredentialLoginChoice";
    struct Fields {
        std::optional<std::string> relyingPartyIdentifier;
        std::string userVisibleName;
        std::string localizedCredentialProviderName;  // the provider shown beside the passkey
        std::optional<std::string> externalCredentialProviderName;
        std::optional<std::string> externalCredentialProviderBundleID;
        bool isExternal = false;
        // A passkey to be saved (with the provider named above) rather than one to use.
        bool isRegistrationRequest = false;
        std::optional<std::string> groupName{};  // the shared group that holds it, if any
        bool isSharedCredential = false;         // shared with the user through a group
        // The title the user gave the passkey's saved account, if any.
        std::optional<std::string> customTitle{};
    };
    // What a provider extension's request is built from.
    struct ProviderRequest {
        std::string name;
        std::string credentialID;  // Base64
        std::string userHandle;    // Base64
        std::optional<std::string> externalRecordIdentifier;
        outside::Data clientDataHash;
        std::string userVerificationPreference;
        std::vector<std::int64_t> supportedAlgorithms;
        std::vector<outside::Data> excludedCredentialIDs;
    };
    explicit JWXPlatformPublicKeyCredentialLoginChoice(Fields fields, ProviderRequest providerRequest = {})
        : JWXLoginChoice(JWXLoginChoiceKind::PlatformPublicKeyCredential), fields_(std::move(fields)),
          providerRequest_(std::move(providerRequest)) {}

    const std::optional<std::string>& relyingPartyIdentifier() const { return fields_.relyingPartyIdentifier; }
    const std::string& userVisibleName() const { return fields_.userVisibleName; }
    const std::string& localizedCredentialProviderName() const { return fields_.localizedCredentialProviderName; }
    bool isRegistrationRequest() const { return fields_.isRegistrationRequest; }
    const std::optional<std::string>& groupName() const { return fields_.groupName; }
    const std::optional<std::string>& customTitle() const { return fields_.customTitle; }
    JWXLoginChoiceIdentifier identifier() const { return {providerRequest_.credentialID}; }
    const std::optional<std::string>& externalCredentialProviderName() const { return fields_.externalCredentialProviderName; }
    bool isExternal() const override { return fields_.isExternal; }
    bool isSharedCredential() const { return fields_.isSharedCredential; }
    const Fields& fields() const { return fields_; }
    const ProviderRequest& providerRequest() const { return providerRequest_; }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    std::optional<std::string> externalCredentialProviderBundleID() const override {
        return fields_.externalCredentialProviderBundleID;
    }

private:
    Fields fields_;
    ProviderRequest providerRequest_;
};
