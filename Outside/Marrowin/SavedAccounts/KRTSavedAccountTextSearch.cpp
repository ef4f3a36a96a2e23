#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountTextSearch.h"

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace {

// The byte offsets where the characters of `text` begin, its end last; each byte its own
// character when the text cannot be segmented.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) {
        ubrk_setUText(clusters, utext, &status);
        if (U_SUCCESS(status))
            for (std::int32_t at = ubrk_first(clusters); at != UBRK_DONE; at = ubrk_next(clusters))
                starts.push_back(static_cast<std::size_t>(at));
    }
    if (clusters) ubrk_close(clusters);
    if (utext) utext_close(utext);
    if (starts.empty() || starts.back() != text.size()) {
        starts.clear();
        for (std::size_t at = 0; at <= text.size(); ++at) starts.push_back(at);
    }
    return starts;
}

std::pair<std::size_t, std::size_t> rangeIn(const std::vector<std::size_t>& starts, std::size_t offset, std::size_t length) {
    const auto lower = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
    const auto upper = std::lower_bound(starts.begin(), starts.end(), offset + length) - starts.begin();
    return {static_cast<std::size_t>(lower), static_cast<std::size_t>(upper)};
}

// The first place of `word` in `lowered` that starts a word of the text, else its first place.
std::size_t placeOf(std::string_view lowered, std::string_view word, icu::BreakIterator* words) {
    const std::size_t first = lowered.find(word);
    for (std::size_t at = first; at != std::string_view::npos; at = lowered.find(word, at + 1)) {
        const bool starts = words ? static_cast<bool>(words->isBoundary(static_cast<std::int32_t>(at)))
                                  : at == 0 || !std::isalnum(static_cast<unsigned char>(lowered[at - 1]));
        if (starts) return at;
    }
    return first;
}

}  // namespace

std::pair<std::size_t, std::size_t> KRTCharacterRangeOfBytes(std::string_view text, std::size_t offset, std::size_t length) {
    // Up to the range's end, ASCII without a carriage return (which joins a following line
    // feed) is one character a byte: most titles, and no segmentation to pay for.
    const std::string_view before = text.substr(0, offset + length);
    if (std::none_of(before.begin(), before.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\r'; }))
        return {offset, offset + length};
    return rangeIn(characterStarts(text), offset, length);
}

std::optional<KRTSavedAccountSearchMatch> KRTSavedAccount::searchMatchWithTokenizer(icu::BreakIterator* tokenizer, std::string_view string,
                                                                                     std::string_view searchPattern,
                                                                                     KRTSavedAccountMatchingType) {
    const SearchPattern pattern(searchPattern);
    if (pattern.empty() || string.empty()) return std::nullopt;
    const std::string lowered = outside::asciiLowercase(string);
    icu::BreakIterator* words = nullptr;
    UText* utext = nullptr;
    if (tokenizer) {
        UErrorCode status = U_ZERO_ERROR;
        utext = utext_openUTF8(nullptr, string.data(), static_cast<std::int64_t>(string.size()), &status);
        if (U_SUCCESS(status)) tokenizer->setText(utext, status);
        if (U_SUCCESS(status)) words = tokenizer;
    }
    std::vector<std::size_t> starts;
    KRTSavedAccountSearchMatch match;
    for (const auto& word : pattern.words()) {
        const std::size_t at = placeOf(lowered, word, words);
        if (at == std::string_view::npos) continue;
        if (starts.empty()) starts = characterStarts(string);
        match.matchingRanges.push_back(rangeIn(starts, at, word.size()));
        ++match.score;
    }
    if (utext) utext_close(utext);
    if (match.matchingRanges.empty()) return std::nullopt;
    return match;
}
