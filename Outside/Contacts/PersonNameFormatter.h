// The person-name formatter: the parts of a person's name, and the name they make in the two
// styles this system shows. The default style is the given, middle and family names, each
// present one once, joined by blanks; the short style is the nickname when there is one, else
// the given name, else the family name. No style adds anything to a name that has no parts.
// Stateless and thread-safe.
#pragma once

#include <string>

#include "Outside/Contacts/Contact.h"

namespace outside::contacts {

struct PersonNameComponents {
    std::string givenName;
    std::string middleName;
    std::string familyName;
    std::string nickname;

    static PersonNameComponents of(const Contact& contact) {
        return {contact.givenName, contact.middleName, contact.familyName, contact.nickname};
    }
    friend bool operator==(const PersonNameComponents&, const PersonNameComponents&) = default;
};

enum class PersonNameStyle { Default, Short };

std::string formattedPersonName(const PersonNameComponents& components, PersonNameStyle style = PersonNameStyle::Default);

}  // namespace outside::contacts
