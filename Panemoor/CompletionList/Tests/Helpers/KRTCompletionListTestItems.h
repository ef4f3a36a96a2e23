// Small completion items for the completion list's tests.
#pragma once

#include <optional>
#include <string>

#include "Panemoor/CompletionList/KRTCompletionListItem.h"

inline KRTCompletionListItem::CompletionContent completionContent(std::string title, std::optional<std::string> leading = std::nullopt,
                                                                  std::optional<std::string> trailing = std::nullopt) {
    // The fields are filled by position, so a change in their order must be followed here. The
    // last two stay unset.
    return KRTCompletionListItem::CompletionContent{std::move(title), std::move(leading), std::move(trailing), std::nullopt, std::nullopt};
}

// Only the title comes from the text; both subtitles stay absent, so a second line can't arise
// from the content.
inline KRTCompletionListItem completionSearchItem(const std::string& text, KRTRichSearchSuggestionPtr rich = nullptr) {
    return KRTCompletionListItem::SearchEngine{completionContent(text), std::nullopt, std::move(rich), false};
}

// A match of `url` (empty: a match without an address).
inline KRTURLCompletionMatchPointer completionMatch(std::string url, std::string title = "t") {
    std::optional<std::string> address;
    if (!url.empty()) address = std::move(url);
    return std::make_shared<KRTURLCompletionMatch>(std::move(address), std::move(title));
}

inline KRTCompletionListItem completionHistoryItem(KRTCompletionListItem::CompletionContent content, std::string url = "https://a.test/") {
    // The match copies the title before the next line moves the content away. Swapping the two
    // steps would give the match a moved-from title.
    auto match = completionMatch(std::move(url), content.title);
    return KRTCompletionListItem::History{std::move(content), KRTCompletionListItem::URLCompletionMatchData(std::move(match))};
}
