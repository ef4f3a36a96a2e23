/*
 * Brings typed phone numbers and e-mail addresses to one canonical spelling, so that different
 * ways of writing an address can be compared as strings. The region taken from the locale has the
 * lower-case form that the phone normaliser's calling-code table is keyed by. Input that does not
 * fit gives nothing instead of a partial handle.
 */
#include "Outside/Desktop/ContactAutocompletion.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace outside::desktop {

std::optional<std::string> isoCountryCodeForPhoneNumber(std::string_view) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and not empty decides alone: with LC_ALL=C and LANG=en_US
        // the result is nothing, as "C" has no region.
        if (!value || !*value) continue;
        std::string_view locale(value);
        const auto underscore = locale.find('_');
        // Two characters must follow the underscore: "en_US" has size 5 and its underscore at 2,
        // so it just passes.
        if (underscore == std::string_view::npos || locale.size() < underscore + 3) return std::nullopt;
        std::string region(locale.substr(underscore + 1, 2));
        for (char& c : region) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isalpha(static_cast<unsigned char>(region[0])) || !std::isalpha(static_cast<unsigned char>(region[1]))) return std::nullopt;
        return region;
    }
    return std::nullopt;
}

std::optional<std::string> normalizedPhoneNumberHandle(std::string_view phoneNumber, const std::optional<std::string>& countryCode) {
    static const std::map<std::string, std::string, std::less<>> callingCodes{
        {"us", "1"},  {"ca", "1"},  {"gb", "44"}, {"de", "49"}, {"fr", "33"}, {"it", "39"}, {"es", "34"}, {"nl", "31"},
        {"ch", "41"}, {"at", "43"}, {"se", "46"}, {"jp", "81"}, {"au", "61"}, {"in", "91"}, {"br", "55"}, {"mx", "52"}};
    std::string digits;
    bool international = false;
    for (char c : phoneNumber) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c == '+' && digits.empty() && !international) {
            // A plus counts only once and before the first digit; separators may precede it, so
            // "(+49) 30" is accepted.
            international = true;
        } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    if (international) return "+" + digits;
    if (countryCode) {
        // With "de", "030 123456" loses its leading zero and becomes "+4930123456".
        if (auto it = callingCodes.find(*countryCode); it != callingCodes.end()) {
            // A national trunk prefix is dropped outside the one calling code that has none.
            if (it->second != "1" && digits.front() == '0') digits.erase(0, 1);
            // Eleven digits starting with 1 already hold the calling code, so "1 415 555 0100"
            // becomes "+14155550100" and not "+114155550100".
            if (it->second == "1" && digits.size() == 11 && digits.front() == '1') digits.erase(0, 1);
            return "+" + it->second + digits;
        }
    }
    // With no country, or one outside the table, the digits come back without a plus.
    return digits;
}

std::optional<std::string> normalizedEmailHandle(std::string_view email) {
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.remove_prefix(1);
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.remove_suffix(1);
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    for (char c : email) {
        // The ends are already trimmed, so a space found here lies inside the address.
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace outside::desktop
