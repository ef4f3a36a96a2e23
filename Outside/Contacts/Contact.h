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
    friend bool operator==(const Contact&, const Contact&) = default;
};

}  // namespace outside::contacts
