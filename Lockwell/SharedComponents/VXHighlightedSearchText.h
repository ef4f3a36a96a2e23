// One line of an account row (its title or its subtitle) while the list is searched: the
// characters that made the account match are drawn in the primary colour, the rest in the
// secondary one. Without a search text the line is the plain text in its container's style.
// Which characters match is the saved account's search matcher's answer; this view only paints
// the character ranges it returns (ranges reaching past the text are left out). The text
// always carries the identifier "AccountItem".
//
// A plain value; main queue.
#pragma once

#include <string>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

struct VXHighlightedSearchText {
    std::string text;
    std::string searchPattern;  // empty while the list is not searched
    KRTSavedAccountMatchingType matchingType = 0;

    // The colour runs of the highlighted text (byte ranges of `text`): the whole text in the
    // secondary colour, then each matched range in the primary one.
    static std::vector<outside::ui::TextForegroundRun> highlightRuns(const std::string& text, const std::string& searchPattern,
                                                                     KRTSavedAccountMatchingType matchingType);

    // The same runs for matched character ranges [lower, upper) of `text`: ranges reaching past
    // the text are left out; a range that cannot be placed ends the painting.
    static std::vector<outside::ui::TextForegroundRun> runsForRanges(const std::string& text,
                                                                     const std::vector<std::pair<std::size_t, std::size_t>>& ranges);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXHighlightedSearchText&, const VXHighlightedSearchText&) = default;
};
