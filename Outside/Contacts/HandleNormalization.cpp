/*
 * Turns typed phone numbers and e-mail addresses into one comparable form, and phone numbers into
 * display forms. normalizedPhoneHandle is the core: it decides whether a text is a number at all,
 * and the other phone functions rest on it. A constant table links ISO codes to calling codes and
 * is searched both ways. Nothing is kept between calls, and input that does not fit gives an empty
 * optional.
 */
#include "Outside/Contacts/HandleNormalization.h"

#include <algorithm>
#include <cctype>

namespace outside::contacts {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into the caller's characters, valid only as long as they are; text of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The countries whose calling codes this system knows, a shared code's main country first.
struct Country {
    std::string_view iso;
    std::string_view callingCode;
};
// Order matters for shared codes: a search by code stops at the first match, so "1" gives "us" and
// "7" gives "ru". No code may be the start of another, since callers try one digit, then two, then
// three, and stop at the first hit.
constexpr Country kCountries[] = {
    {"us", "1"},   {"ca", "1"},   {"ru", "7"},   {"kz", "7"},   {"eg", "20"},  {"za", "27"},  {"gr", "30"},  {"nl", "31"},
    {"be", "32"},  {"fr", "33"},  {"es", "34"},  {"hu", "36"},  {"it", "39"},  {"ro", "40"},  {"ch", "41"},  {"at", "43"},
    {"gb", "44"},  {"dk", "45"},  {"se", "46"},  {"no", "47"},  {"pl", "48"},  {"de", "49"},  {"pe", "51"},  {"mx", "52"},
    {"ar", "54"},  {"br", "55"},  {"cl", "56"},  {"co", "57"},  {"my", "60"},  {"au", "61"},  {"id", "62"},  {"ph", "63"},
    {"nz", "64"},  {"sg", "65"},  {"th", "66"},  {"jp", "81"},  {"kr", "82"},  {"vn", "84"},  {"cn", "86"},  {"tr", "90"},
    {"in", "91"},  {"pk", "92"},  {"ma", "212"}, {"ng", "234"}, {"ke", "254"}, {"pt", "351"}, {"lu", "352"}, {"ie", "353"},
    {"is", "354"}, {"fi", "358"}, {"bg", "359"}, {"lt", "370"}, {"lv", "371"}, {"ee", "372"}, {"ua", "380"}, {"rs", "381"},
    {"hr", "385"}, {"si", "386"}, {"cz", "420"}, {"sk", "421"}, {"hk", "852"}, {"tw", "886"}, {"ae", "971"}, {"il", "972"},
    {"sa", "966"},
};

std::optional<std::string> countryOfCallingCode(std::string_view callingCode) {
    for (const auto& c : kCountries)
        if (c.callingCode == callingCode) return std::string(c.iso);
    return std::nullopt;
}

}  // namespace

// The empty country code makes normalizedPhoneHandle succeed only for a number that carries its
// own. "0044 20 7946 0000" becomes "+442079460000"; "4" is not in the table, "44" gives "gb".
std::optional<std::string> isoCountryCodeForPhoneNumber(std::string_view number, std::string_view regionCallingCode) {
    // Its own calling code: the digits after "+" or "00", the longest known code (codes are
    // prefix-free, one to three digits).
    if (auto handle = normalizedPhoneHandle(number, {})) {
        const std::string_view digits = std::string_view(*handle).substr(1);
        for (std::size_t length = 1; length <= 3 && length <= digits.size(); ++length)
            if (auto country = countryOfCallingCode(digits.substr(0, length))) return country;
        // An unknown calling code does not fall back to the region, because the number names a
        // code of its own.
        return std::nullopt;
    }
    if (regionCallingCode.empty()) return std::nullopt;
    return countryOfCallingCode(regionCallingCode);
}

std::optional<std::string> normalizedPhoneHandleForCountry(std::string_view number, const std::optional<std::string>& isoCountryCode) {
    std::string_view callingCode;
    if (isoCountryCode) {
        std::string iso;
        for (char c : *isoCountryCode) iso.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        for (const auto& c : kCountries)
            if (c.iso == iso) callingCode = c.callingCode;
    }
    // An unknown ISO code leaves callingCode empty, which still lets through a number with its own
    // calling code.
    return normalizedPhoneHandle(number, callingCode);
}

std::optional<std::string> normalizedEmailHandle(std::string_view address) {
    address = trimmed(address);
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    auto domain = address.substr(at + 1);
    auto dot = domain.find('.');
    // An empty domain has no dot, so the first test ends the check before back(), which must not
    // be called on an empty view.
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return std::nullopt;
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        if (isAsciiSpace(c) || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

std::optional<std::string> normalizedPhoneHandle(std::string_view number, std::string_view countryCode) {
    number = trimmed(number);
    bool international = false;
    if (!number.empty() && number.front() == '+') {
        international = true;
        number.remove_prefix(1);
    }
    std::string digits;
    for (char c : number) {
        if (c >= '0' && c <= '9') digits.push_back(c);
        else if (c != ' ' && c != '.' && c != '-' && c != '(' && c != ')') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    // Tested on the digits alone, so "(00) 44" counts too. After a "+" the zeros stay, and the
    // leading-zero check at the end refuses the number.
    if (!international && digits.rfind("00", 0) == 0) {
        international = true;
        digits.erase(0, 2);
    }
    if (!international) {
        if (countryCode.empty() || !std::all_of(countryCode.begin(), countryCode.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        // Kept, the trunk zero would give "+4402079460000", which differs from the same number
        // written with "+44".
        if (digits.front() == '0') digits.erase(0, 1);
        digits = std::string(countryCode) + digits;
    }
    // Digits can be empty here: "00" alone loses both above. That test must also come before
    // front().
    if (digits.empty() || digits.size() > 15 || digits.front() == '0') return std::nullopt;
    return "+" + digits;
}

std::optional<std::string> formattedInternationalPhoneNumber(std::string_view number, std::string_view countryCode) {
    // Only a check: the handle is dropped so that the spacing as written survives. It also
    // guarantees a non-empty number for front() below.
    if (!normalizedPhoneHandle(number, countryCode)) return std::nullopt;
    number = trimmed(number);
    if (number.front() == '+') return std::string(number);
    if (number.rfind("00", 0) == 0) return "+" + std::string(trimmed(number.substr(2)));
    if (number.front() == '0') number = trimmed(number.substr(1));
    return "+" + std::string(countryCode) + " " + std::string(number);
}

std::optional<std::string> internationallyFormattedPhoneNumber(std::string_view number, const std::optional<std::string>& isoCountryCode) {
    auto handle = normalizedPhoneHandleForCountry(number, isoCountryCode);
    if (!handle) return std::nullopt;
    const std::string_view digits = std::string_view(*handle).substr(1);
    std::size_t codeLength = 0;
    // Stops short of the full length, so at least one national digit remains after the code.
    for (std::size_t length = 1; length <= 3 && length < digits.size() && !codeLength; ++length)
        if (countryOfCallingCode(digits.substr(0, length))) codeLength = length;
    if (!codeLength) return handle;  // a calling code this system does not know: as the handle
    std::string formatted = "+" + std::string(digits.substr(0, codeLength));
    std::string_view national = digits.substr(codeLength);
    while (!national.empty()) {
        // Ten digits split as 3, 3, 4, since taking three of the last four would strand one; eight
        // split as 3, 3, 2.
        const std::size_t group = national.size() == 4 ? 4 : std::min<std::size_t>(3, national.size());
        formatted += " " + std::string(national.substr(0, group));
        national.remove_prefix(group);
    }
    return formatted;
}

}  // namespace outside::contacts
