// Messaging handles: the one form of an e-mail address or a phone number by which people are
// invited and found. E-mail handles are the address in lower case; phone handles are "+"
// followed by the calling code and the digits (E.164 form, at most 15 digits).
// Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outside::contacts {

// Nothing unless the text is one address with a local part and a dotted domain.
std::optional<std::string> normalizedEmailHandle(std::string_view address);
// A number written with "+" or "00" keeps its own calling code; any other takes
// `countryCode` (digits), dropping one national trunk "0". Spaces, dots, hyphens and brackets
// are ignored; any other character, no digits, or more than 15 digits give nothing.
std::optional<std::string> normalizedPhoneHandle(std::string_view number, std::string_view countryCode);

}  // namespace outside::contacts
