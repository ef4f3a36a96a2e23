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
// The number as written, with its calling code in front: "+" and the code, a blank, then the
// rest as written without one national trunk "0" ("020 7946 0000" with "44": "+44 20 7946 0000");
// a number written with "+" stays as written, one with "00" gets "+" instead. Nothing when the
// number has no phone handle.
std::optional<std::string> formattedInternationalPhoneNumber(std::string_view number, std::string_view countryCode);

// The phone-number utility: the ISO 3166 country code (two lower-case letters) of a number. A
// number written with its calling code ("+44 …", "0044 …") belongs to the country of that code
// (the first country of a shared code: "+1" is "us"); any other belongs to the country of
// `regionCallingCode`, the calling code of the user's region. None when the code is not one of
// the countries this system knows.
std::optional<std::string> isoCountryCodeForPhoneNumber(std::string_view number, std::string_view regionCallingCode = {});
// The telephony service's phone handle of `number` for the country with that ISO code (upper or
// lower case): as normalizedPhoneHandle with the country's calling code; a number without its
// own calling code and without a known country gives none.
std::optional<std::string> normalizedPhoneHandleForCountry(std::string_view number, const std::optional<std::string>& isoCountryCode);

// The phone-number formatter's international form of a number for the country with that ISO
// code (upper or lower case; the number's own calling code wins): "+", the calling code, a
// blank, then the national number in groups of three digits, the last group of four when one
// digit would be left alone ("+44 794 600 0000", "+1 555 123 4567"). Nothing when the number
// has no phone handle for that country.
std::optional<std::string> internationallyFormattedPhoneNumber(std::string_view number, const std::optional<std::string>& isoCountryCode);

}  // namespace outside::contacts
