// One contact of the user's contacts: a name and the addresses people reach them at. A plain
// value.
#pragma once

#include <string>
#include <vector>

namespace outside::contacts {

struct Contact {
    std::string identifier;
    std::string givenName;
    std::string familyName;
    std::vector<std::string> emailAddresses;
    std::vector<std::string> phoneNumbers;
    // The participant of a cloud share this contact was found for; kept with the value in
    // memory only, never written to the store. (Its initializer keeps brace lists that name
    // only the members above complete.)
    std::string shareParticipantIdentifier = {};
    // The rest of the name; empty when the contact has none.
    std::string middleName = {};
    std::string nickname = {};
    std::string previousFamilyName = {};
    friend bool operator==(const Contact&, const Contact&) = default;

    // Given, middle and family names, each present one once, joined by blanks: the
    // person-name formatter's default style.
    std::string fullName() const;
};

// A named group of the user's contacts ("Family"): its members by contact identifier, in the
// user's order. A plain value.
struct ContactGroup {
    std::string identifier;
    std::string name;
    std::vector<std::string> memberIdentifiers;
    friend bool operator==(const ContactGroup&, const ContactGroup&) = default;
};

}  // namespace outside::contacts
