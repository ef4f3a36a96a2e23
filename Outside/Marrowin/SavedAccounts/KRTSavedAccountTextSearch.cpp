#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountTextSearch.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cctype>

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

// The first place of `word` in `lowered` that starts a word of the text, else its first place.
std::size_t placeOf(std::string_view lowered, std::string_view word) {
    const std::size_t first = lowered.find(word);
    for (std::size_t at = first; at != std::string_view::npos; at = lowered.find(word, at + 1))
        if (at == 0 || !std::isalnum(static_cast<unsigned char>(lowered[at - 1]))) return at;
    return first;
}

}  // namespace

std::optional<KRTSavedAccountTextSearchMatch> KRTSavedAccountSearchMatchInText(std::string_view text, std::string_view searchPattern,
                                                                              KRTSavedAccountMatchingType) {
    const KRTSavedAccount::SearchPattern pattern(searchPattern);
    if (pattern.empty() || text.empty()) return std::nullopt;
    const std::string lowered = outside::asciiLowercase(text);
    std::vector<std::size_t> starts;
    KRTSavedAccountTextSearchMatch match;
    for (const auto& word : pattern.words()) {
        const std::size_t at = placeOf(lowered, word);
        if (at == std::string_view::npos) continue;
        if (starts.empty()) starts = characterStarts(text);
        // A word that begins or ends inside a character marks the whole character.
        const auto lower = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
        const auto upper = std::lower_bound(starts.begin(), starts.end(), at + word.size()) - starts.begin();
        match.matchingRanges.emplace_back(static_cast<std::size_t>(lower), static_cast<std::size_t>(upper));
    }
    if (match.matchingRanges.empty()) return std::nullopt;
    return match;
}
