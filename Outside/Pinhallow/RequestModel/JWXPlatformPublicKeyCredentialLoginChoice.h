// A passkey of the platform offered by the credential picker: its relying party, the account
// name shown to the user, and, when another app's credential provider holds it, that
// provider's name and bundle identifier. A choice that a provider extension is to answer also
// carries what the provider's request is built from: the account name, credential identifier
// and user handle (Base64), the provider's record key, the client data hash, the
// user-verification preference, the accepted algorithms and, for a registration, the
// credentials to exclude.
//
// The authentication agent offers the same choices for one running operation: a passkey of
// the passkey store (`initWithName`: its names, its identifier in the store, its user handle,
// the operation and the sharing group) or one of a credential provider extension
// (`initWithCredentialIdentity`: the provider's credential identity and what the provider
// signs). Those parts stay in the agent: the coded form carries what the picker shows and
// what a provider's request is built from.
//
// Travels to a conditional-registration requester as a securely coded object.
//
// Immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTPublicKeyCredentialIdentifier.h"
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
    // A passkey as a credential provider extension lists it: its relying party, account name,
    // credential identifier and user handle (both Base64), the provider's record key, and the
    // provider's name and bundle identifier.
    struct CredentialIdentity {
        std::string relyingPartyIdentifier;
        std::string userName;
        std::string credentialID;
        std::string userHandle;
        std::optional<std::string> recordIdentifier;
        std::optional<std::string> providerName;
        std::optional<std::string> providerBundleIdentifier;
    };
    // A choice for the picker alone: it is known by the name it shows.
    explicit JWXPlatformPublicKeyCredentialLoginChoice(Fields fields, ProviderRequest providerRequest = {})
        : JWXLoginChoice(JWXLoginChoiceKind::PlatformPublicKeyCredential), fields_(std::move(fields)),
          providerRequest_(std::move(providerRequest)), name_(fields_.userVisibleName), displayName_(fields_.userVisibleName) {}

    // A passkey of the passkey store offered for a running operation. The identifier's
    // credential identifier and the user handle are standard Base64 text; there is no choice
    // (none) when either is empty, as no credential is known by no bytes.
    static std::optional<JWXPlatformPublicKeyCredentialLoginChoice> initWithName(
        std::string name, std::string displayName, std::optional<std::string> customTitle,
        KRTPublicKeyCredentialIdentifier identifier, std::string userHandle, std::string relyingPartyIdentifier,
        outside::UUID publicKeyCredentialOperationUUID, std::string groupID, std::optional<std::string> groupName);
    // A passkey of a credential provider extension offered for a running operation: the
    // provider signs the operation's client data hash with it. Supported algorithms are given
    // for a registration only: a choice made with them is a registration request.
    static JWXPlatformPublicKeyCredentialLoginChoice initWithCredentialIdentity(
        CredentialIdentity credentialIdentity, outside::UUID publicKeyCredentialOperationUUID, outside::Data clientDataHash,
        std::string userVerificationPreference, std::vector<std::int64_t> supportedAlgorithms = {});
    // The same choice carrying the request's user verification preference.
    JWXPlatformPublicKeyCredentialLoginChoice withUserVerificationPreference(std::string preference) const;

    const std::optional<std::string>& relyingPartyIdentifier() const { return fields_.relyingPartyIdentifier; }
    const std::string& userVisibleName() const { return fields_.userVisibleName; }
    const std::string& localizedCredentialProviderName() const { return fields_.localizedCredentialProviderName; }
    bool isRegistrationRequest() const { return fields_.isRegistrationRequest; }
    const std::optional<std::string>& groupName() const { return fields_.groupName; }
    const std::optional<std::string>& customTitle() const { return fields_.customTitle; }
    // The stored passkey's identifier; none for a choice of a credential provider extension.
    const std::optional<KRTPublicKeyCredentialIdentifier>& identifier() const { return identifier_; }
    // The provider's credential identity; none for a stored passkey.
    const std::optional<CredentialIdentity>& credentialIdentity() const { return credentialIdentity_; }
    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& userHandle() const { return userHandle_; }  // Base64
    const std::optional<outside::UUID>& publicKeyCredentialOperationUUID() const { return operationUUID_; }
    const std::string& groupID() const { return groupID_; }
    const std::optional<std::string>& userVerificationPreference() const { return userVerificationPreference_; }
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
    std::string name_;
    std::string displayName_;
    std::optional<KRTPublicKeyCredentialIdentifier> identifier_;
    std::optional<CredentialIdentity> credentialIdentity_;
    std::string userHandle_;
    std::optional<outside::UUID> operationUUID_;
    std::string groupID_;
    std::optional<std::string> userVerificationPreference_;
};
