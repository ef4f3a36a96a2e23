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

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
