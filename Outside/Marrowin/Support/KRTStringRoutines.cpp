#include "Outside/Marrowin/Support/KRTStringRoutines.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/DataEncoding.h"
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

std::string lumora_stringBySubstitutingHTMLEntitiesForAmpersandAndAngleBrackets(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += c;
        }
    }
    return result;
}

std::string lumora_stringByRemovingWwwDotPrefix(std::string_view text) {
    if (text.size() >= 4 && outside::equalsIgnoringASCIICase(text.substr(0, 4), "www.")) return std::string(text.substr(4));
    return std::string(text);
}

std::string lumora_stringByRemovingWwwAndWildcardDotPrefixes(std::string_view text) {
    std::string host = lumora_stringByRemovingWwwDotPrefix(text);
    if (host.starts_with("*.")) host.erase(0, 2);
    return host;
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

// Through ICU's C interface only (a program may load ICU on first use): malformed UTF-8 in, and
// any unpaired surrogate out, become U+FFFD; the root locale's rules lower the case.
std::string lumora_lowercasedString(std::string_view text) {
    constexpr UChar32 kReplacement = 0xFFFD;
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 16)) return std::string(text);
    const auto length = static_cast<std::int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    // No more UTF-16 units than UTF-8 bytes.
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    std::int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), length, &wideLength, text.data(), length, kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    wide.resize(static_cast<std::size_t>(wideLength));
    // Lowering can lengthen a text (İ becomes i and a combining dot); the first try says how much.
    std::u16string lowered(wide.size(), u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const std::int32_t needed = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), wide.data(),
                                                 static_cast<std::int32_t>(wide.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lowered.assign(static_cast<std::size_t>(needed), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        lowered.resize(static_cast<std::size_t>(needed));
        break;
    }
    if (U_FAILURE(status)) return std::string(text);
    std::string out(lowered.size() * 3, '\0');
    std::int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &outLength, lowered.data(),
                       static_cast<std::int32_t>(lowered.size()), kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

std::optional<outside::Data> lumora_base64DecodedData(std::string_view text) {
    auto decoded = outside::base64Decode(text);
    return decoded ? std::optional<outside::Data>(std::move(*decoded)) : std::nullopt;
}

// Through ICU's C interface too (a program may load ICU on first use). Only valid UTF-8 is
// composed: decoding would put U+FFFD in place of broken bytes and make different broken texts
// equal, so a text that does not decode is returned as it is.
std::string lumora_canonicallyComposedString(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 16)) return text;
    const auto length = static_cast<std::int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return text;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    std::int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), length, &wideLength, text.data(), length, U_SENTINEL, nullptr, &status);
    if (U_FAILURE(status)) return text;
    wide.resize(static_cast<std::size_t>(wideLength));
    // Composing never lengthens a text by much; the first try says how much room it takes.
    std::u16string composed(wide.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const std::int32_t needed = unorm2_normalize(nfc, wide.data(), static_cast<std::int32_t>(wide.size()), composed.data(),
                                                     static_cast<std::int32_t>(composed.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            composed.assign(static_cast<std::size_t>(needed), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return text;
        composed.resize(static_cast<std::size_t>(needed));
        break;
    }
    if (U_FAILURE(status)) return text;
    std::string out(composed.size() * 3, '\0');
    std::int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &outLength, composed.data(),
                       static_cast<std::int32_t>(composed.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}
