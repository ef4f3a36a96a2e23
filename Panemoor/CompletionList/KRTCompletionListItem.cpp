/*
 * Derives a row's texts, identity, equality and hash from the variant that holds its payload. Most
 * methods visit the variant and sort the cases at compile time, by exact type where a kind needs
 * special treatment and otherwise by whether it has content or match data. Equality and hash cover
 * the same fields and have to change together. The identity string uses fewer fields, so items
 * that are not equal can still share an id.
 */
#include "Panemoor/CompletionList/KRTCompletionListItem.h"

#include <algorithm>
#include <type_traits>

#include "Panemoor/CompletionList/_KRTCompletionListHasher.h"

namespace {

// The pointer test covers both the same object and two nulls. One null against an object is
// unequal, and only two non-null objects are compared by value.
template <typename Object>
bool sameObject(const std::shared_ptr<const Object>& a, const std::shared_ptr<const Object>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

template <typename Object>
void addObject(KRTCompletionListHasher& hasher, const std::shared_ptr<const Object>& object) {
    // The presence mark keeps a null apart from an object whose hash happens to be 0.
    hasher.combine(object ? 1 : 0);
    if (object) hasher.combine(object->hash());
}

// The leading mark separates absent ranges from present but empty ones: absent feeds 0, empty
// feeds 1, and a single range from 0 to 3 feeds 1, 0, 3.
void addRanges(KRTCompletionListHasher& hasher, const std::optional<KRTHighlightedRanges>& ranges) {
    hasher.combine(ranges ? 1 : 0);
    if (!ranges) return;
    for (auto [from, to] : ranges->ranges()) {
        hasher.add(from);
        hasher.add(to);
    }
}

// Matches by member name, so a new case with a member called content automatically joins
// content(), the derived texts and the content part of the hash.
template <typename Case>
concept HasContent = requires(const Case& c) { c.content; };
// Holds for Bookmark, CloudTab, History, ReadingList and SwitchToTab.
template <typename Case>
concept HasMatch = requires(const Case& c) { c.urlCompletionMatchData; };

// Rows of one kind that lack a match or a URL all get the same dash, and so the same id, such as
// "history:-".
std::string matchURLOrDash(const KRTCompletionListItem::URLCompletionMatchData& data) {
    if (!data.urlCompletionMatch || !data.urlCompletionMatch->originalURLString()) return "-";
    return *data.urlCompletionMatch->originalURLString();
}

// Empty when either the wrapper or the result inside it is null, which leaves just the kind's
// prefix as the id.
std::string cachingIdentifier(const KRTFarscopeSearchResultPtr& result) {
    return result && result->result() ? result->result()->lumora_identifierForCaching() : std::string();
}

// Results of other types, and null ones, give their row an empty title and no leading subtitle.
bool isTitledResult(const KRTFarscopeSearchResultPtr& result) { return result && result->type() == 3; }

}  // namespace

// Takes in the same five fields that the defaulted operator== compares; a field added to the
// struct joins equality by itself but must be added here by hand.
std::size_t KRTCompletionListItem::CompletionContent::hash() const {
    KRTCompletionListHasher hasher;
    hasher.add(title);
    hasher.addOptional(leadingSubtitle);
    hasher.addOptional(trailingSubtitle);
    hasher.addOptional(iconURLString);
    addRanges(hasher, highlightedRanges);
    return hasher.value();
}

bool KRTCompletionListItem::URLCompletionMatchData::operator==(const URLCompletionMatchData& other) const {
    return sameObject(urlCompletionMatch, other.urlCompletionMatch) && isTopHit == other.isTopHit;
}

std::size_t KRTCompletionListItem::URLCompletionMatchData::hash() const {
    KRTCompletionListHasher hasher;
    addObject(hasher, urlCompletionMatch);
    hasher.add(isTopHit);
    return hasher.value();
}

// Null for Banner, CalculationResult and Ostrelle. The pointer leads into this item's own variant,
// so it is valid only while the item lives and is not assigned to.
const KRTCompletionListItem::CompletionContent* KRTCompletionListItem::content() const {
    return std::visit([](const auto& c) -> const CompletionContent* {
        if constexpr (HasContent<std::decay_t<decltype(c)>>) return &c.content;
        else return nullptr;
    }, value_);
}

std::string KRTCompletionListItem::title() const {
    // SearchEngine also carries content, so it must be handled before the general path. A
    // postFixTitle that is present replaces the content's title even if it is empty.
    if (const auto* search = as<SearchEngine>()) return search->postFixTitle.value_or(search->content.title);
    if (const auto* result = as<Ostrelle>()) return isTitledResult(result->result) ? result->result->title() : std::string();
    const auto* c = content();
    // Banner and CalculationResult rows end up here without content and get an empty title.
    return c ? c->title : std::string();
}

std::optional<std::string> KRTCompletionListItem::leadingSubtitle() const {
    if (const auto* search = as<SearchEngine>()) {
        // The rich suggestion's subtitle takes precedence; the content's own is used when there is
        // no suggestion or it has no subtitle.
        if (search->richSearchSuggestion && search->richSearchSuggestion->subtitle()) return search->richSearchSuggestion->subtitle();
        return search->content.leadingSubtitle;
    }
    if (const auto* result = as<Ostrelle>()) {
        if (isTitledResult(result->result)) return result->result->descriptionText();
        return std::nullopt;
    }
    const auto* c = content();
    return c ? c->leadingSubtitle : std::nullopt;
}

std::optional<std::string> KRTCompletionListItem::trailingSubtitle() const {
    const auto* c = content();
    return c ? c->trailingSubtitle : std::nullopt;
}

std::optional<KRTHighlightedRanges> KRTCompletionListItem::highlightedRanges() const {
    const auto* c = content();
    return c ? c->highlightedRanges : std::nullopt;
}

// Rows with match data report their stored flag, while an Ostrelle row asks its inner result,
// whose topHit must be exactly 2. A CalculationResult holds the same type of result but is never a
// top hit.
bool KRTCompletionListItem::isTopHit() const {
    return std::visit([](const auto& c) {
        using Case = std::decay_t<decltype(c)>;
        if constexpr (HasMatch<Case>) return c.urlCompletionMatchData.isTopHit;
        else if constexpr (std::is_same_v<Case, Ostrelle>) return c.result && c.result->result() && c.result->result()->topHit == 2;
        else return false;
    }, value_);
}

// The prefix keeps kinds apart when they point to the same page: a URL u gives "bookmark:u" in one
// row and "history:u" in another. Subtitles, icons and highlighted ranges are left out, so a row
// keeps its id when only these change.
std::string KRTCompletionListItem::id() const {
    return std::visit([](const auto& c) -> std::string {
        using Case = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Case, Action>) {
            return std::string("action:") + (c.type == ActionType::clearRecentSearches ? "clearRecentSearches" : "findOnPage");
        } else if constexpr (std::is_same_v<Case, Banner>) {
            // Two views with the same description share an id, although equality tells them apart
            // by pointer.
            return "banner:" + (c.view ? c.view->description() : std::string());
        } else if constexpr (std::is_same_v<Case, Bookmark>) {
            return "bookmark:" + matchURLOrDash(c.urlCompletionMatchData);
        } else if constexpr (std::is_same_v<Case, CalculationResult>) {
            return "calculationResult:" + cachingIdentifier(c.result);
        } else if constexpr (std::is_same_v<Case, CloudTab>) {
            return "cloudTab:" + matchURLOrDash(c.urlCompletionMatchData);
        } else if constexpr (std::is_same_v<Case, History>) {
            return "history:" + matchURLOrDash(c.urlCompletionMatchData);
        } else if constexpr (std::is_same_v<Case, Ostrelle>) {
            return "ostrelle:" + cachingIdentifier(c.result);
        } else if constexpr (std::is_same_v<Case, QuickWebsiteSearch>) {
            return "quickWebsiteSearch:" + c.content.title;
        } else if constexpr (std::is_same_v<Case, ReadingList>) {
            return "readingList:" + matchURLOrDash(c.urlCompletionMatchData);
        } else if constexpr (std::is_same_v<Case, SearchEngine>) {
            std::string entity;
            if (c.richSearchSuggestion && c.richSearchSuggestion->entityIDURLParameter()) entity = *c.richSearchSuggestion->entityIDURLParameter();
            // Missing parts leave their labels in place: the title "tea" alone gives
            // "searchEngine:title-tea:postFixTitle-:richEntityID-". Whether the suggestion is as
            // typed does not show in the id.
            return "searchEngine:title-" + c.content.title + ":postFixTitle-" + c.postFixTitle.value_or("") + ":richEntityID-" + entity;
        } else if constexpr (std::is_same_v<Case, SearchEnginePicker>) {
            // The check mark is not part of the id, so checking or unchecking a picker row does
            // not change its identity.
            return "searchEnginePicker:title-" + c.content.title;
        } else if constexpr (std::is_same_v<Case, SuggestedSite>) {
            return "suggestedSite:title-" + c.content.title;
        } else {
            // Only SwitchToTab is left at this point. A new case without a branch of its own would
            // also land here, and would compile only if it had match data.
            return "switchToTab:" + matchURLOrDash(c.urlCompletionMatchData);
        }
    }, value_);
}

bool KRTCompletionListItem::operator==(const KRTCompletionListItem& other) const {
    // Besides deciding the result early, this guarantees that std::get below finds the same case
    // in the other item and cannot throw.
    if (value_.index() != other.value_.index()) return false;
    return std::visit([&](const auto& a) {
        using Case = std::decay_t<decltype(a)>;
        const auto& b = std::get<Case>(other.value_);
        // Kinds with extra fields need their branch ahead of the last one, which compares content
        // alone and serves QuickWebsiteSearch and SuggestedSite. A field added to either of those
        // two would go unnoticed without a new branch. Banners are equal only if they share the
        // very same view object.
        if constexpr (std::is_same_v<Case, Action>) return a.content == b.content && a.detailString == b.detailString && a.type == b.type;
        else if constexpr (std::is_same_v<Case, Banner>) return a.view == b.view;
        else if constexpr (std::is_same_v<Case, CalculationResult> || std::is_same_v<Case, Ostrelle>) return sameObject(a.result, b.result);
        else if constexpr (std::is_same_v<Case, SearchEngine>) {
            return a.content == b.content && a.postFixTitle == b.postFixTitle && sameObject(a.richSearchSuggestion, b.richSearchSuggestion)
                && a.isAsTypedSuggestion == b.isAsTypedSuggestion;
        } else if constexpr (std::is_same_v<Case, SearchEnginePicker>) return a.content == b.content && a.isChecked == b.isChecked;
        else if constexpr (HasMatch<Case>) return a.content == b.content && a.urlCompletionMatchData == b.urlCompletionMatchData;
        else return a.content == b.content;
    }, value_);
}

std::size_t KRTCompletionListItem::hash() const {
    KRTCompletionListHasher hasher;
    // The case index goes in first, so the same content hashes differently as a QuickWebsiteSearch
    // (7) than as a SuggestedSite (11).
    hasher.add(value_.index());
    std::visit([&](const auto& c) {
        using Case = std::decay_t<decltype(c)>;
        // Stands apart from the chain below, so every case with content adds it here and the
        // branches add only what is left.
        if constexpr (HasContent<Case>) hasher.combine(c.content.hash());
        if constexpr (std::is_same_v<Case, Action>) {
            hasher.addOptional(c.detailString);
            hasher.add(static_cast<int>(c.type));
        } else if constexpr (std::is_same_v<Case, Banner>) {
            // Hashes the address, in step with equality, which compares the view pointers and not
            // what the views hold.
            hasher.add(static_cast<const void*>(c.view.get()));
        } else if constexpr (std::is_same_v<Case, CalculationResult> || std::is_same_v<Case, Ostrelle>) {
            // Goes through the object's own hash, as equality goes through its own comparison;
            // separate but equal results must therefore hash alike.
            addObject(hasher, c.result);
        } else if constexpr (std::is_same_v<Case, SearchEngine>) {
            hasher.addOptional(c.postFixTitle);
            addObject(hasher, c.richSearchSuggestion);
            hasher.add(c.isAsTypedSuggestion);
        } else if constexpr (std::is_same_v<Case, SearchEnginePicker>) {
            hasher.add(c.isChecked);
        } else if constexpr (HasMatch<Case>) {
            hasher.combine(c.urlCompletionMatchData.hash());
        }
    }, value_);
    return hasher.value();
}
