/*
 * Works out how a URL's host is written in the address field. The host is taken apart at its dots,
 * Punycode labels are decoded, and each decoded label is judged by the scripts of its letters
 * before it replaces the ASCII form. The labels are then joined again, and the registrable domain
 * is taken from the ASCII host.
 */
#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"

#include <idn2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"

namespace panemoor {
namespace {

// Cyrillic and Greek letters that render like Latin letters in common fonts.
bool looksLatin(UChar32 c) {
    static const std::set<UChar32> lookalikes = {
        0x0430, 0x0435, 0x043E, 0x0440, 0x0441, 0x0443, 0x0445, 0x0456, 0x0458, 0x0455, 0x0501, 0x04BB, 0x04CF,
        0x051B, 0x051D, 0x0432, 0x043A, 0x043C, 0x043D, 0x0442, 0x044C, 0x0454,  // Cyrillic
        0x03BF, 0x03B1, 0x03BD, 0x03C1, 0x03C4, 0x03B9, 0x03BA, 0x03C5, 0x03C7,  // Greek
    };
    return lookalikes.count(c) > 0;
}

bool safeToShowInUnicode(const std::string& label) {
    std::set<UScriptCode> scripts;
    // Cleared by the first letter that does not look Latin; it matters only when the label has a
    // single script.
    bool allLookalikes = true;
    std::int32_t i = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(label.data());
    auto length = static_cast<std::int32_t>(label.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode script = uscript_getScript(c, &status);
        if (U_FAILURE(status)) return false;
        // Hyphens, digits and combining marks belong to no one script, so they do not make a label
        // mixed.
        if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
        scripts.insert(script);
        if (!looksLatin(c) && !(c >= '0' && c <= '9')) allLookalikes = false;
    }
    if (scripts.empty()) return true;
    if (scripts.size() > 1) {
        // Usual mixes in East Asian names; Latin may join them (brand names).
        static const std::set<UScriptCode> japanese = {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_LATIN};
        static const std::set<UScriptCode> korean = {USCRIPT_HAN, USCRIPT_HANGUL, USCRIPT_LATIN};
        static const std::set<UScriptCode> chinese = {USCRIPT_HAN, USCRIPT_BOPOMOFO, USCRIPT_LATIN};
        // The whole set must fit one list. Han with Hiragana and Latin passes as Japanese; Latin
        // with Cyrillic fits none and is refused.
        auto within = [&](const std::set<UScriptCode>& allowed) {
            for (auto sc : scripts)
                if (!allowed.count(sc)) return false;
            return true;
        };
        return within(japanese) || within(korean) || within(chinese);
    }
    UScriptCode only = *scripts.begin();
    // One letter outside the lookalike list is enough for a Cyrillic or Greek label to be shown in
    // Unicode.
    if ((only == USCRIPT_CYRILLIC || only == USCRIPT_GREEK) && allLookalikes) return false;
    return true;
}

}  // namespace

std::optional<AddressFieldHost> addressFieldHost(std::string_view urlText) {
    auto url = outside::URL::parse(urlText);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    const std::string& host = *url->host();  // ASCII, user info already apart
    AddressFieldHost result;
    std::size_t start = 0;
    // The bound is inclusive so that a final dot survives: "a.b." ends with an empty label at 4,
    // which still adds its ".".
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::string shown = label;
        // Other labels are copied unchanged. "xn--mnchen-3ya.de" has one label to decode and
        // becomes "münchen.de".
        if (label.rfind("xn--", 0) == 0) {
            char* unicode = nullptr;
            if (idn2_to_unicode_8z8z(label.c_str(), &unicode, 0) == IDN2_OK && unicode) {
                std::string decoded(unicode);
                // A refused label keeps its ASCII form and sets the flag for the whole host, while
                // the other labels are still judged on their own.
                if (safeToShowInUnicode(decoded)) shown = decoded;
                else result.showsASCIIForm = true;
            } else {
                result.showsASCIIForm = true;
            }
            // The library allocates the result with malloc; freeing null, when it gave none, does
            // nothing.
            std::free(unicode);
        }
        // Testing start as well keeps the dot after an empty first label, when nothing has been
        // written yet.
        if (!result.displayHost.empty() || start > 0) result.displayHost += ".";
        result.displayHost += shown;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Looked up with the ASCII host, so it does not depend on which labels were decoded; the whole
    // host is used if no domain is found.
    result.registrableDomain = outside::highLevelDomain(host).value_or(host);
    return result;
}

}  // namespace panemoor
