// Passkeys as provider extensions see them: the identity a provider stores in the identity
// store (relying party, user name, credential identifier, user handle, its own record key),
// the request the system hands it to sign in or create a passkey, and the parameters of an
// assertion not bound to one identity.
//
// Immutable apart from the identity's rank and the request's user-verification preference,
// which are not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialExtensions.h"

class HZPasskeyCredentialIdentity : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZPasskeyCredentialIdentity";
    HZPasskeyCredentialIdentity(std::string relyingPartyIdentifier, std::string userName, outside::Data credentialID,
                                outside::Data userHandle, std::optional<std::string> recordIdentifier)
        : relyingPartyIdentifier_(std::move(relyingPartyIdentifier)), userName_(std::move(userName)),
          credentialID_(std::move(credentialID)), userHandle_(std::move(userHandle)), recordIdentifier_(std::move(recordIdentifier)) {}

    const std::optional<std::string>& credentialIdentityStoreIdentifier() const { return storeIdentifier_; }
    void setCredentialIdentityStoreIdentifier(std::optional<std::string> v) { storeIdentifier_ = std::move(v); }
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    const std::string& userName() const { return userName_; }
    const outside::Data& credentialID() const { return credentialID_; }
    const outside::Data& userHandle() const { return userHandle_; }
    const std::optional<std::string>& recordIdentifier() const { return recordIdentifier_; }
    std::int64_t rank() const { return rank_; }
    void setRank(std::int64_t v) { rank_ = v; }
    // A new domain service identifier for the relying party on every call.
    std::shared_ptr<HZCredentialServiceIdentifier> serviceIdentifier() const {
        return std::make_shared<HZCredentialServiceIdentifier>(relyingPartyIdentifier_, HZCredentialServiceIdentifierType::domain);
    }
    const std::string& user() const { return userName_; }

    // Equal when rank and the five initializer fields are; the store identifier takes no part.
    friend bool operator==(const HZPasskeyCredentialIdentity& a, const HZPasskeyCredentialIdentity& b) {
        return a.rank_ == b.rank_ && a.relyingPartyIdentifier_ == b.relyingPartyIdentifier_ && a.userName_ == b.userName_ &&
               a.recordIdentifier_ == b.recordIdentifier_ && a.credentialID_ == b.credentialID_ && a.userHandle_ == b.userHandle_;
    }
    std::shared_ptr<HZPasskeyCredentialIdentity> copy() const { return std::make_shared<HZPasskeyCredentialIdentity>(*this); }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> storeIdentifier_;
    std::string relyingPartyIdentifier_;
    std::string userName_;
    outside::Data credentialID_;
    outside::Data userHandle_;
    std::optional<std::string> recordIdentifier_;
    std::int64_t rank_ = 0;
};

class HZPasskeyCredentialRequest : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZPasskeyCredentialRequest";
    using ExtensionInput = std::variant<std::monostate, std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput>,
                                        std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>>;

    HZPasskeyCredentialRequest(std::shared_ptr<const HZPasskeyCredentialIdentity> identity, outside::Data clientDataHash,
                               std::string userVerificationPreference, std::vector<std::int64_t> supportedAlgorithms,
                               HZCredentialRequestType type, std::optional<HZPlatformDescriptorList> excludedCredentials,
                               std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationExtensionInput,
                               std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionExtensionInput)
        : identity_(identity ? identity->copy() : nullptr), clientDataHash_(std::move(clientDataHash)),
          userVerificationPreference_(std::move(userVerificationPreference)), supportedAlgorithms_(std::move(supportedAlgorithms)),
          type_(type), excludedCredentials_(std::move(excludedCredentials)), registrationInput_(std::move(registrationExtensionInput)),
          assertionInput_(std::move(assertionExtensionInput)) {}

    const std::shared_ptr<const HZPasskeyCredentialIdentity>& credentialIdentity() const { return identity_; }
    HZCredentialRequestType type() const { return type_; }
    const outside::Data& clientDataHash() const { return clientDataHash_; }
    const std::string& userVerificationPreference() const { return userVerificationPreference_; }
    void setUserVerificationPreference(std::string v) { userVerificationPreference_ = std::move(v); }
    const std::vector<std::int64_t>& supportedAlgorithms() const { return supportedAlgorithms_; }
    const std::optional<HZPlatformDescriptorList>& excludedCredentials() const { return excludedCredentials_; }
    const std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>& registrationExtensionInput() const { return registrationInput_; }
    const std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput>& assertionExtensionInput() const { return assertionInput_; }
    // The assertion input when there is one, else the registration input, else none.
    ExtensionInput extensionInput() const;

    std::shared_ptr<HZPasskeyCredentialRequest> copy() const { return std::make_shared<HZPasskeyCredentialRequest>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::shared_ptr<const HZPasskeyCredentialIdentity> identity_;
    outside::Data clientDataHash_;
    std::string userVerificationPreference_;
    std::vector<std::int64_t> supportedAlgorithms_;
    HZCredentialRequestType type_;
    std::optional<HZPlatformDescriptorList> excludedCredentials_;
    std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationInput_;
    std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionInput_;
};
