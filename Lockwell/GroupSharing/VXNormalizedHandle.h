// The messaging handle of a contact suggestion: for a phone number the normalised phone
// handle for the number and its ISO country (as the phone-number utility reads it from the
// number, else from the region the number was suggested for), for an e-mail address the
// normalised e-mail handle, nothing for any other address or when the address does not
// normalise. Stateless; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Contacts/ContactAutocompleteResult.h"

std::optional<std::string> normalizedHandle(const outside::contacts::ContactAutocompleteResult& forContactAddress);
