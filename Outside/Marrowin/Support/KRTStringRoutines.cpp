#include "Outside/Marrowin/Support/KRTStringRoutines.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Crypto/Md5.h"

bool lumora_looksLikeEmailAddress(std::string_view text) {
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) return false;
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.find('.') == std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= domain.size()) {
        const auto dot = domain.find('.', start);
        const auto label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

std::string lumora_md5Hash(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto digest = outside::crypto::md5(
        outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::string out;
    out.reserve(digest.size() * 2);
    for (const auto byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string lumora_stringByFormattingForFaviconDatabase(std::string_view urlString) {
    while (!urlString.empty() && urlString.back() == '/') urlString.remove_suffix(1);
    return std::string(urlString);
}

bool lumora_isZanticAccountPasskeyRPID(std::string_view relyingPartyIdentifier) {
    return outside::equalsIgnoringASCIICase(relyingPartyIdentifier, KRTZanticAccountPasskeyRelyingPartyIdentifier);
}

std::string lumora_stringByRemovingWwwDotPrefix(std::string_view text) {
    if (text.size() >= 4 && outside::equalsIgnoringASCIICase(text.substr(0, 4), "www.")) return std::string(text.substr(4));
    return std::string(text);
}

std::string lumora_stringForcingLeftToRightDirection(std::string_view text) {
    if (text.empty()) return {};
    return "\u2066" + std::string(text) + "\u2069";
}

std::string lumora_stringByTrimmingWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = length, end = 0;
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // A malformed sequence (c < 0) is not white space and stays.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            begin = std::min(begin, start);
            end = at;
        }
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lumora_lowercasedString(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string lowered;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}
