#include "Outside/Marrowin/Support/KRTFuzzyStringMatch.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString folded(std::string_view s) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    text.toLower(icu::Locale::getDefault()).foldCase();
    return text;
}

bool isLetterOrDigit(UChar32 c) { return u_isalnum(c); }

bool beginsWordAfterSeparator(const icu::UnicodeString& text, std::int32_t at) {
    return at == 0 || !isLetterOrDigit(text.char32At(text.moveIndex32(at, -1)));
}

// Whether the search text stands at the beginning of a word somewhere in the text.
bool beginsAWord(const icu::UnicodeString& text, const icu::UnicodeString& query, bool dictionaryWords) {
    std::unique_ptr<icu::BreakIterator> words;
    if (dictionaryWords) {
        UErrorCode status = U_ZERO_ERROR;
        words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) words.reset();
        else words->setText(text);
    }
    for (std::int32_t at = text.indexOf(query); at >= 0; at = text.indexOf(query, at + 1)) {
        if (beginsWordAfterSeparator(text, at)) return true;
        if (words && words->isBoundary(at)) return true;
    }
    return false;
}

// Whether the search text's characters begin words of the text, one word each, in order (an
// abbreviation: "hw" of "Home Wi-Fi").
bool abbreviates(const icu::UnicodeString& text, const icu::UnicodeString& query) {
    std::int32_t from = 0, i = 0;
    while (i < query.length()) {
        const UChar32 c = query.char32At(i);
        std::int32_t at = from;
        for (; at < text.length(); at = text.moveIndex32(at, 1))
            if (text.char32At(at) == c && beginsWordAfterSeparator(text, at)) break;
        if (at >= text.length()) return false;
        from = text.moveIndex32(at, 1);
        i += U16_LENGTH(c);
    }
    return i > 0;
}

}  // namespace

std::optional<KRTFuzzyStringMatch> KRTFuzzyStringMatch::match(std::string_view candidate, std::string_view query, int scoreWeight,
                                                              bool allowsDictionarySubstringMatching) {
    const auto text = folded(candidate), typed = folded(query);
    int quality;
    if (text == typed) quality = 5;
    else if (text.startsWith(typed)) quality = 4;
    else if (text.indexOf(typed) < 0) {
        if (!abbreviates(text, typed)) return std::nullopt;
        quality = 1;
    } else quality = beginsAWord(text, typed, allowsDictionarySubstringMatching) ? 3 : 2;
    return KRTFuzzyStringMatch{quality + scoreWeight};
}
