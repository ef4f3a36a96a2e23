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
#include <functional>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialRequest.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialExtensions.h"

// An algorithm a passkey may be made with, in COSE numbering (-7 is ES256).
using HZCOSEAlgorithmIdentifier = std::int64_t;

// What a passkey request carries for the provider's extensions: an assertion's inputs, a
// registration's inputs, or none.
class HZPasskeyCredentialExtensionInput {
public:
    enum class Kind { assertion, registration, none };
    using AssertionInput = std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput>;
    using RegistrationInput = std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>;

    HZPasskeyCredentialExtensionInput() = default;  // none
    static HZPasskeyCredentialExtensionInput assertion(AssertionInput input) { return HZPasskeyCredentialExtensionInput(std::move(input)); }
    static HZPasskeyCredentialExtensionInput registration(RegistrationInput input) {
        return HZPasskeyCredentialExtensionInput(std::move(input));
    }
    static HZPasskeyCredentialExtensionInput none() { return {}; }

    Kind kind() const { return kind_; }
    // The inputs of the case that holds, null for the other cases.
    const AssertionInput& assertionInput() const { return assertion_; }
    const RegistrationInput& registrationInput() const { return registration_; }

private:
    explicit HZPasskeyCredentialExtensionInput(AssertionInput input) : kind_(Kind::assertion), assertion_(std::move(input)) {}
    explicit HZPasskeyCredentialExtensionInput(RegistrationInput input) : kind_(Kind::registration), registration_(std::move(input)) {}
    Kind kind_ = Kind::none;
    AssertionInput assertion_;
    RegistrationInput registration_;
};

class JWXPlatformPublicKeyCredentialLoginChoice;
class JWXPasskeyAccountRegistrationLoginChoice;
class XJCredentialIdentity;

class HZPasskeyCredentialIdentity : public outside::SecureCoding, public HZCredentialIdentityPrivate {
public:
    static constexpr std::string_view kClassName = "HZPasskeyCredentialIdentity";
    HZPasskeyCredentialIdentity(std::string relyingPartyIdentifier, std::string userName, outside::Data credentialID,
                                outside::Data userHandle, std::optional<std::string> recordIdentifier)
        : relyingPartyIdentifier_(std::move(relyingPartyIdentifier)), userName_(std::move(userName)),
          credentialID_(std::move(credentialID)), userHandle_(std::move(userHandle)), recordIdentifier_(std::move(recordIdentifier)) {}
    // From a passkey the picker offers: its account name, and its credential identifier and
    // user handle decoded from Base64 (text that does not decode gives empty bytes).
    static std::shared_ptr<HZPasskeyCredentialIdentity> initWithLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice);
    // From an identity store record (credential identifier and user handle in Base64).
    static std::shared_ptr<HZPasskeyCredentialIdentity> initWithFoundationCredentialIdentity(const XJCredentialIdentity& record);

    const std::optional<std::string>& credentialIdentityStoreIdentifier() const override { return storeIdentifier_; }
    void setCredentialIdentityStoreIdentifier(std::optional<std::string> v) { storeIdentifier_ = std::move(v); }
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    const std::string& userName() const { return userName_; }
    const outside::Data& credentialID() const { return credentialID_; }
    const outside::Data& userHandle() const { return userHandle_; }
    const std::optional<std::string>& recordIdentifier() const override { return recordIdentifier_; }
    std::int64_t rank() const override { return rank_; }
    void setRank(std::int64_t v) override { rank_ = v; }
    // A new domain service identifier for the relying party on every call.
    std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier() const override {
        return std::make_shared<HZCredentialServiceIdentifier>(relyingPartyIdentifier_, HZCredentialServiceIdentifierType::domain);
    }
    const std::string& user() const override { return userName_; }
    std::size_t hash() const;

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

class HZPasskeyCredentialRequest : public HZCredentialRequest {
public:
    static constexpr std::string_view kClassName = "HZPasskeyCredentialRequest";
    using ExtensionInput = HZPasskeyCredentialExtensionInput;

    HZPasskeyCredentialRequest(std::shared_ptr<const HZPasskeyCredentialIdentity> identity, outside::Data clientDataHash,
                               std::string userVerificationPreference, std::vector<HZCOSEAlgorithmIdentifier> supportedAlgorithms,
                               HZCredentialRequestType type, std::optional<HZPlatformDescriptorList> excludedCredentials,
                               std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationExtensionInput,
                               std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionExtensionInput)
        : identity_(identity ? identity->copy() : nullptr), clientDataHash_(std::move(clientDataHash)),
          userVerificationPreference_(std::move(userVerificationPreference)), supportedAlgorithms_(std::move(supportedAlgorithms)),
          type_(type), excludedCredentials_(std::move(excludedCredentials)), registrationInput_(std::move(registrationExtensionInput)),
          assertionInput_(std::move(assertionExtensionInput)) {}

    // The public forms: an assertion (with or without an assertion input), a registration with
    // a registration input, or a request of the given type; none excludes credentials.
    static std::shared_ptr<HZPasskeyCredentialRequest> requestWithCredentialIdentity(
        std::shared_ptr<const HZPasskeyCredentialIdentity> identity, outside::Data clientDataHash, std::string userVerificationPreference,
        std::vector<HZCOSEAlgorithmIdentifier> supportedAlgorithms, std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionExtensionInput = nullptr) {
        return std::make_shared<HZPasskeyCredentialRequest>(std::move(identity), std::move(clientDataHash), std::move(userVerificationPreference),
                                                            std::move(supportedAlgorithms), HZCredentialRequestType::passkeyAssertion,
                                                            std::nullopt, nullptr, std::move(assertionExtensionInput));
    }
    static std::shared_ptr<HZPasskeyCredentialRequest> requestWithCredentialIdentity(
        std::shared_ptr<const HZPasskeyCredentialIdentity> identity, outside::Data clientDataHash, std::string userVerificationPreference,
        std::vector<HZCOSEAlgorithmIdentifier> supportedAlgorithms, std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationExtensionInput) {
        return std::make_shared<HZPasskeyCredentialRequest>(std::move(identity), std::move(clientDataHash), std::move(userVerificationPreference),
                                                            std::move(supportedAlgorithms), HZCredentialRequestType::passkeyRegistration,
                                                            std::nullopt, std::move(registrationExtensionInput), nullptr);
    }
    static std::shared_ptr<HZPasskeyCredentialRequest> requestWithCredentialIdentity(
        std::shared_ptr<const HZPasskeyCredentialIdentity> identity, HZCredentialRequestType requestType, outside::Data clientDataHash,
        std::string userVerificationPreference, std::vector<HZCOSEAlgorithmIdentifier> supportedAlgorithms) {
        return std::make_shared<HZPasskeyCredentialRequest>(std::move(identity), std::move(clientDataHash), std::move(userVerificationPreference),
                                                            std::move(supportedAlgorithms), requestType, std::nullopt, nullptr, nullptr);
    }
    // An assertion for the passkey the user picked; a registration with the choice's
    // credentials to exclude, each a descriptor of the credential identifier alone.
    static std::shared_ptr<HZPasskeyCredentialRequest> initWithLoginChoice(
        const JWXPlatformPublicKeyCredentialLoginChoice& choice,
        std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionExtensionInput);
    static std::shared_ptr<HZPasskeyCredentialRequest> initWithLoginChoice(
        const JWXPlatformPublicKeyCredentialLoginChoice& choice,
        std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationExtensionInput);
    // A registration for an account being created: waits for the contact value, writes it into
    // the choice's options as user name and display name, and answers the request (a discouraged
    // user verification, an empty credential identifier), or nothing when the contact value or
    // the options' client data hash is missing. `completion` runs once, on the thread that
    // delivers the contact value.
    static void initWithLoginChoice(const JWXPasskeyAccountRegistrationLoginChoice& choice,
                                    std::function<void(std::shared_ptr<HZPasskeyCredentialRequest>)> completion);

    const HZPasskeyCredentialIdentity* credentialIdentity() const override { return identity_.get(); }
    HZCredentialRequestType type() const override { return type_; }
    const outside::Data& clientDataHash() const { return clientDataHash_; }
    const std::string& userVerificationPreference() const { return userVerificationPreference_; }
    void setUserVerificationPreference(std::string v) { userVerificationPreference_ = std::move(v); }
    const std::vector<HZCOSEAlgorithmIdentifier>& supportedAlgorithms() const { return supportedAlgorithms_; }
    const std::optional<HZPlatformDescriptorList>& excludedCredentials() const { return excludedCredentials_; }
    const std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>& registrationExtensionInput() const { return registrationInput_; }
    const std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput>& assertionExtensionInput() const { return assertionInput_; }
    // The assertion input when there is one, else the registration input, else none.
    HZPasskeyCredentialExtensionInput extensionInput() const;

    std::shared_ptr<HZPasskeyCredentialRequest> copy() const { return std::make_shared<HZPasskeyCredentialRequest>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::shared_ptr<const HZPasskeyCredentialIdentity> identity_;
    outside::Data clientDataHash_;
    std::string userVerificationPreference_;
    std::vector<HZCOSEAlgorithmIdentifier> supportedAlgorithms_;
    HZCredentialRequestType type_;
    std::optional<HZPlatformDescriptorList> excludedCredentials_;
    std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput> registrationInput_;
    std::shared_ptr<HZPasskeyAssertionCredentialExtensionInput> assertionInput_;
};
