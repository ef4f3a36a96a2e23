// What the agent needs to create an account with a passkey: which contact identifiers the
// app accepts (in its order), whether it wants the person's name, and the passkey's relying
// party, challenge and user identifier.
//
// Built on one thread, then only read (and archived to the agent).
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"

class JWXPublicKeyAccountRegistrationOptions final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXPublicKeyAccountRegistrationOptions";
    enum class ContactIdentifierRequest : std::int64_t { phoneNumber = 0, email = 1 };

    std::vector<ContactIdentifierRequest> acceptedContactIdentifiers;
    bool shouldRequestName = false;
    outside::Data challenge;
    outside::Data userID;
    std::string relyingPartyIdentifier;
    bool shouldLoadOwnContactData = true;

    bool acceptedContactIdentifiersIsEmpty() const { return acceptedContactIdentifiers.empty(); }
    // Whether an e-mail address (respectively a phone number) is the only contact accepted.
    bool acceptsEmailOnly() const { return acceptedContactIdentifiers == std::vector{ContactIdentifierRequest::email}; }
    bool acceptsPhoneNumberOnly() const { return acceptedContactIdentifiers == std::vector{ContactIdentifierRequest::phoneNumber}; }

    friend bool operator==(const JWXPublicKeyAccountRegistrationOptions& a, const JWXPublicKeyAccountRegistrationOptions& b) {
        return a.acceptedContactIdentifiers == b.acceptedContactIdentifiers && a.shouldRequestName == b.shouldRequestName
            && a.challenge == b.challenge && a.userID == b.userID && a.relyingPartyIdentifier == b.relyingPartyIdentifier
            && a.shouldLoadOwnContactData == b.shouldLoadOwnContactData;
    }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
