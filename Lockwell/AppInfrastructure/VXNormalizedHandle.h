// The handle under which the messaging and sharing services know the person behind one
// contacts autocompletion result: its phone number or e-mail address in canonical form.
// Pure function; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Desktop/ContactAutocompletion.h"

// Nothing for an address of another kind, a result without one, or one that does not
// normalise.
std::optional<std::string> normalizedHandle(const outside::desktop::ContactAutocompleteResult& contactAddress);
