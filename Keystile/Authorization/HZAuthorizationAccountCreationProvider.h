// Account creation with a passkey: the app says which contact identifiers it accepts (e-mail,
// phone number, in its order), whether it wants the person's name, and the relying party,
// challenge and user handle of the passkey. The answer carries the contact identifier, the
// name and the passkey registration. The request archives as JSON text under "json".
//
// Requests and providers are immutable; the credential's setters are not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationRequest.h"
#include "Keystile/Authorization/HZConversionContracts.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"

enum class HZContactIdentifierRequest : std::int64_t { phoneNumber = 0, email = 1 };
// The core's kind of the same case.
inline JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest toCore(HZContactIdentifierRequest kind) {
    using Core = JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest;
    return kind == HZContactIdentifierRequest::email ? Core::email : Core::phoneNumber;
}
static_assert(PinhallowConvertible<HZContactIdentifierRequest>);

struct HZEmailIdentifier {
    std::string value;
    friend bool operator==(const HZEmailIdentifier&, const HZEmailIdentifier&) = default;
};
struct HZPhoneNumberIdentifier {
    std::string value;
    friend bool operator==(const HZPhoneNumberIdentifier&, const HZPhoneNumberIdentifier&) = default;
};
// phoneNumber (index 0) or email (index 1).
using HZContactIdentifier = std::variant<HZPhoneNumberIdentifier, HZEmailIdentifier>;

// The parts of a person's name the user gave. The agent and the archive carry it as a
// dictionary of strings under these keys ("givenName", "familyName", ...).
struct HZPersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;

    // Nothing unless `value` is a dictionary whose values are all strings; keys other than the
    // six parts are left out.
    static std::optional<HZPersonNameComponents> fromDictionary(const outside::Value& value);
    outside::Value dictionary() const;
    friend bool operator==(const HZPersonNameComponents&, const HZPersonNameComponents&) = default;
};

class HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest";

    HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest(std::shared_ptr<HZAuthorizationProvider> provider,
                                                                     std::vector<HZContactIdentifierRequest> acceptedContactIdentifiers,
                                                                     bool shouldRequestName, std::string relyingPartyIdentifier,
                                                                     outside::Data challenge, outside::Data userID);

    const std::vector<HZContactIdentifierRequest>& acceptedContactIdentifiers() const { return accepted_; }
    bool shouldRequestName() const { return shouldRequestName_; }
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    const outside::Data& challenge() const { return challenge_; }
    const outside::Data& userID() const { return userID_; }

    std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> coreAccountRegistrationOptions() const;
    std::string_view className() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // The JSON form under "json" (also used by the decoder).
    std::string codedJSON() const;

private:
    const std::vector<HZContactIdentifierRequest> accepted_;
    const bool shouldRequestName_;
    const std::string relyingPartyIdentifier_;
    const outside::Data challenge_;
    const outside::Data userID_;
};

class HZAuthorizationAccountCreationProvider : public HZAuthorizationProvider,
                                               public std::enable_shared_from_this<HZAuthorizationAccountCreationProvider> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationAccountCreationProvider";
    std::string_view className() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest> createPlatformPublicKeyCredentialRegistrationRequest(
        std::vector<HZContactIdentifierRequest> acceptedContactIdentifiers, bool shouldRequestName, std::string relyingPartyIdentifier,
        outside::Data challenge, outside::Data userID) {
        return std::make_shared<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(
            providerForNewRequest(*this), std::move(acceptedContactIdentifiers), shouldRequestName, std::move(relyingPartyIdentifier),
            std::move(challenge), std::move(userID));
    }
};

class HZAuthorizationAccountCreationPlatformPublicKeyCredential : public HZAuthorizationCredential {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationAccountCreationPlatformPublicKeyCredential";

    HZAuthorizationAccountCreationPlatformPublicKeyCredential(std::optional<std::string> email, std::optional<std::string> phoneNumber,
                                                              std::optional<HZPersonNameComponents> name,
                                                              std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistration> registration)
        : email_(std::move(email)), phoneNumber_(std::move(phoneNumber)), name_(std::move(name)), registration_(std::move(registration)) {}
    // From the agent's account registration.
    static std::shared_ptr<HZAuthorizationAccountCreationPlatformPublicKeyCredential> fromCore(
        const std::shared_ptr<const JWXPlatformPublicKeyAccountRegistration>& core);

    const std::optional<HZPersonNameComponents>& name() const { return name_; }
    void setName(std::optional<HZPersonNameComponents> v) { name_ = std::move(v); }
    const std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistration>& credentialRegistration() const { return registration_; }
    void setCredentialRegistration(std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistration> v) { registration_ = std::move(v); }
    // The e-mail address when there is one, else the phone number; nothing when neither exists.
    std::optional<HZContactIdentifier> contactIdentifier() const;

    std::shared_ptr<HZAuthorizationCredential> copy() const override {
        return std::make_shared<HZAuthorizationAccountCreationPlatformPublicKeyCredential>(email_, phoneNumber_, name_, registration_);
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> email_;
    std::optional<std::string> phoneNumber_;
    std::optional<HZPersonNameComponents> name_;
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistration> registration_;
};
