#include "Lockwell/SharedComponents/VXHighlightedSearchText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

using namespace outside::ui;

namespace {

// The byte offset of each character of `text` (its end last); none when it cannot be segmented.
std::optional<std::vector<std::size_t>> characterStarts(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
    std::optional<std::vector<std::size_t>> starts;
    if (U_SUCCESS(status) && clusters) {
        clusters->setText(utext, status);
        if (U_SUCCESS(status)) {
            starts.emplace();
            for (std::int32_t at = clusters->first(); at != icu::BreakIterator::DONE; at = clusters->next())
                starts->push_back(static_cast<std::size_t>(at));
        }
    }
    if (utext) utext_close(utext);
    if (starts && (starts->empty() || starts->back() != text.size())) starts.reset();
    return starts;
}

}  // namespace

std::vector<TextForegroundRun> VXHighlightedSearchText::runsForRanges(const std::string& text,
                                                                       const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    std::vector<TextForegroundRun> runs{{0, text.size(), Color::secondary()}};
    const auto starts = characterStarts(text);
    if (!starts) return runs;
    const std::size_t characters = starts->size() - 1;
    for (const auto& [lower, upper] : ranges) {
        if (upper > characters) continue;
        // A range whose ends cannot be placed in the text ends the painting.
        if (lower > upper) break;
        runs.push_back({(*starts)[lower], (*starts)[upper], Color::primary()});
    }
    return runs;
}

std::vector<TextForegroundRun> VXHighlightedSearchText::highlightRuns(const std::string& text, const std::string& searchPattern,
                                                                      KRTSavedAccountMatchingType matchingType) {
    // A word tokenizer in the user's locale, made without a text; the matcher sets it to the
    // text. Where it cannot be made the matcher finds word starts without it.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> tokenizer(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) tokenizer.reset();
    const auto match = KRTSavedAccount::searchMatchWithTokenizer(tokenizer.get(), text, searchPattern, matchingType);
    if (!match) return {{0, text.size(), Color::secondary()}};
    return runsForRanges(text, match->matchingRanges);
}

Element VXHighlightedSearchText::body(Context&) const {
    if (searchPattern.empty()) return Text(text).accessibilityIdentifier("AccountItem");
    return Text(text).style("foregroundRuns", highlightRuns(text, searchPattern, matchingType)).accessibilityIdentifier("AccountItem");
}
