#include "Outside/Contacts/HandleNormalization.h"

#include <algorithm>
#include <cctype>

namespace outside::contacts {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> normalizedEmailHandle(std::string_view address) {
    address = trimmed(address);
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    auto domain = address.substr(at + 1);
    auto dot = domain.find('.');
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
    if (!international && digits.rfind("00", 0) == 0) {
        international = true;
        digits.erase(0, 2);
    }
    if (!international) {
        if (countryCode.empty() || !std::all_of(countryCode.begin(), countryCode.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        if (digits.front() == '0') digits.erase(0, 1);
        digits = std::string(countryCode) + digits;
    }
    if (digits.empty() || digits.size() > 15 || digits.front() == '0') return std::nullopt;
    return "+" + digits;
}

}  // namespace outside::contacts
