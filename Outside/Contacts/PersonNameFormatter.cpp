/*
 * Builds a display name from its parts, skipping empty ones; with no parts the result is an empty
 * string.
 */
#include "Outside/Contacts/PersonNameFormatter.h"

namespace outside::contacts {

std::string formattedPersonName(const PersonNameComponents& components, PersonNameStyle style) {
    if (style == PersonNameStyle::Short) {
        for (const auto* part : {&components.nickname, &components.givenName, &components.familyName})
            if (!part->empty()) return *part;
        return {};
    }
    std::string name;
    // Given "Ada", no middle name and family "Park", one blank is added: "Ada Park".
    for (const auto* part : {&components.givenName, &components.middleName, &components.familyName})
        if (!part->empty()) name += (name.empty() ? "" : " ") + *part;
    return name;
}

}  // namespace outside::contacts
