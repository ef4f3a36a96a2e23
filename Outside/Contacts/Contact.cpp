/*
 * Hands the contact's name parts to the person-name formatter, so no joining rules live here.
 */
#include "Outside/Contacts/Contact.h"

#include "Outside/Contacts/PersonNameFormatter.h"

namespace outside::contacts {

std::string Contact::fullName() const { return formattedPersonName(PersonNameComponents::of(*this)); }

}  // namespace outside::contacts
