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
    friend bool operator==(const Contact&, const Contact&) = default;
};

}  // namespace outside::contacts
