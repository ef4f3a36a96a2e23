// The least stand-in for the desktop's contacts autocompletion and the messaging service's
// handle normalisation, which this platform does not have: a result carries an address and
// its kind, and the normalisers give the canonical handle under which a person is known
// (an e-mail address in lower case; a phone number as "+" and digits). There is no contacts
// database behind it: callers get results from whatever the user typed.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outside::desktop {

struct ContactAutocompleteResult {
    enum AddressType : int { email = 1, phoneNumber = 2 };
    struct Address {
        std::string address;
        int addressType = 0;
    };
    std::optional<Address> value;
};

// The ISO region of a phone number, here the user's region from the locale settings
// (LC_ALL, LC_MESSAGES, LANG: "en_US.UTF-8" gives "us"); nothing when none is set.
std::optional<std::string> isoCountryCodeForPhoneNumber(std::string_view phoneNumber);
// "+<digits>"; a number without "+" takes the calling code of `countryCode` when known.
// Nothing when the text holds no digits or letters other than separators.
std::optional<std::string> normalizedPhoneNumberHandle(std::string_view phoneNumber, const std::optional<std::string>& countryCode);
// Lower case, trimmed; nothing unless it is one non-empty local part, "@" and a domain.
std::optional<std::string> normalizedEmailHandle(std::string_view email);

}  // namespace outside::desktop
