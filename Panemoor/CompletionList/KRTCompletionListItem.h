// The value of one row of the completion list: one of thirteen kinds of row, each with its own
// payload. Rows read the derived texts (title, subtitles, highlighted ranges), the top-hit flag
// and the identity; items compare and hash over every payload field. The objects a payload
// holds (matches, results, rich suggestions, banner views) are shared, never copied, and
// compare by their own equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "Outside/Velloway/ForYou/KRTFarscopeSearchResult.h"
#include "Outside/Velloway/Search/KRTRichSearchSuggestion.h"
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"
#include "Panemoor/WebViewHelpers/Interface/RangeSet.h"

// The highlighted character positions of a row's title.
using KRTHighlightedRanges = RangeSet<std::int64_t>;

class KRTCompletionListItem {
public:
    struct CompletionContent {
        std::string title;
        std::optional<std::string> leadingSubtitle;
        std::optional<std::string> trailingSubtitle;
        std::optional<std::string> iconURLString;
        std::optional<KRTHighlightedRanges> highlightedRanges;
        bool operator==(const CompletionContent&) const = default;
        std::size_t hash() const;
    };

    struct URLCompletionMatchData {
        explicit URLCompletionMatchData(KRTURLCompletionMatchPointer match) : urlCompletionMatch(std::move(match)) {}
        KRTURLCompletionMatchPointer urlCompletionMatch;
        bool isTopHit = false;
        bool operator==(const URLCompletionMatchData& other) const;
        std::size_t hash() const;
    };

    enum class ActionType { clearRecentSearches, findOnPage };

    // The platform view a banner row shows.
    class BannerView {
    public:
        virtual ~BannerView() = default;
        virtual std::string description() const = 0;
    };

    struct Action {
        CompletionContent content;
        std::optional<std::string> detailString;
        ActionType type;
    };
    struct Banner {
        std::shared_ptr<const BannerView> view;
    };
    struct Bookmark {
        CompletionContent content;
        URLCompletionMatchData urlCompletionMatchData;
    };
    struct CalculationResult {
        KRTFarscopeSearchResultPtr result;
    };
    struct CloudTab {
        CompletionContent content;
        URLCompletionMatchData urlCompletionMatchData;
    };
    struct History {
        CompletionContent content;
        URLCompletionMatchData urlCompletionMatchData;
    };
    struct Ostrelle {
        KRTFarscopeSearchResultPtr result;
    };
    struct QuickWebsiteSearch {
        CompletionContent content;
    };
    struct ReadingList {
        CompletionContent content;
        URLCompletionMatchData urlCompletionMatchData;
    };
    struct SearchEngine {
        CompletionContent content;
        std::optional<std::string> postFixTitle;
        KRTRichSearchSuggestionPtr richSearchSuggestion;  // may be null
        bool isAsTypedSuggestion = false;
    };
    struct SearchEnginePicker {
        CompletionContent content;
        bool isChecked = false;
    };
    struct SuggestedSite {
        CompletionContent content;
    };
    struct SwitchToTab {
        CompletionContent content;
        URLCompletionMatchData urlCompletionMatchData;
    };

    // The cases in the order of their tags (0 to 12).
    using Value = std::variant<Action, Banner, Bookmark, CalculationResult, CloudTab, History, Ostrelle, QuickWebsiteSearch, ReadingList,
                               SearchEngine, SearchEnginePicker, SuggestedSite, SwitchToTab>;

    template <typename Case>
        requires std::is_constructible_v<Value, Case&&>
    KRTCompletionListItem(Case&& value) : value_(std::forward<Case>(value)) {}

    const Value& value() const { return value_; }
    std::size_t tag() const { return value_.index(); }
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    std::string title() const;
    std::optional<std::string> leadingSubtitle() const;
    std::optional<std::string> trailingSubtitle() const;
    std::optional<KRTHighlightedRanges> highlightedRanges() const;
    bool isTopHit() const;
    std::string id() const;
    // The content of the cases that carry one, else null.
    const CompletionContent* content() const;

    bool operator==(const KRTCompletionListItem& other) const;
    std::size_t hash() const;

private:
    Value value_;
};

template <>
struct std::hash<KRTCompletionListItem> {
    std::size_t operator()(const KRTCompletionListItem& item) const { return item.hash(); }
};
