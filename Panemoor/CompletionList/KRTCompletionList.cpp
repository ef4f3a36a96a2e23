/*
 * Serves completion queries: a new query empties the store of sections per context, fetching
 * starts, and each delivery is filed by context and section type before the displayed sections are
 * worked out again from the store. Changes to the displayed sections go through
 * `setDisplayingSections`, so observers hear of them. Deleting rows edits both the displayed copy
 * and the store, so that a later refresh does not bring the rows back. View, session and fetcher
 * are made on first use, and the list must already be owned by a shared pointer then, because view
 * and fetcher get a weak pointer to it.
 */
#include "Panemoor/CompletionList/KRTCompletionList.h"

#include <algorithm>

#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"

namespace {

using Types = KRTFetchingSuggestionTypes;
using SectionType = KRTCompletionListSection::SectionType;

// An exact match, not `contains`: a context that asks for recent searches together with something
// else gives false.
bool asksForRecentSearchesAlone(const KRTCompletionListContext& context) { return context.suggestionsToFetch == Types::recentSearches; }

// The items but those at `positions` (positions as the items were before).
void eraseAt(std::vector<KRTCompletionListItem>& items, const std::set<std::size_t>& positions) {
    std::vector<KRTCompletionListItem> kept;
    kept.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Survivors keep their order: A B C D with positions {1, 3} leaves A C. Positions past the
        // end have no effect.
        if (!positions.contains(i)) kept.push_back(std::move(items[i]));
    }
    items = std::move(kept);
}

}  // namespace

std::shared_ptr<KRTCompletionList> KRTCompletionList::make(std::vector<KRTCompletionListContext> completionListContexts) {
    // `std::make_shared` cannot reach the protected constructor, hence the plain `new`. Shared
    // ownership from the start is what makes `weak_from_this` usable later.
    return std::shared_ptr<KRTCompletionList>(new KRTCompletionList(std::move(completionListContexts)));
}

KRTCompletionList::KRTCompletionList(std::vector<KRTCompletionListContext> contexts)
    : completionQuery_(KRTCompletionQuery::initWithQueryString("")), completionListContexts_(std::move(contexts)) {}

const KRTCompletionListView& KRTCompletionList::view() {
    // Cannot move into the constructor, where `weak_from_this` is still empty. The weak pointer
    // also keeps the list and the view it owns from holding each other alive.
    if (!view_) view_ = std::unique_ptr<KRTCompletionListView>(new KRTCompletionListView(weak_from_this()));
    return *view_;
}

// Destroys the previous view, so a reference got earlier from `view()` must not be used after
// this.
void KRTCompletionList::setView(KRTCompletionListView view) { view_ = std::make_unique<KRTCompletionListView>(std::move(view)); }

KRTFarscopeSearchSessionPtr KRTCompletionList::farscopeSearchSession() {
    // A session given through the setter is used as it is; setting null makes the next read build
    // a new one.
    if (!farscopeSearchSession_) {
        farscopeSearchSession_ = std::make_shared<KRTFarscopeDSession>(std::make_shared<KRTFarscopePlatformSession>(), true);
    }
    return farscopeSearchSession_;
}

KRTSearchEngineSuggestionFetcher& KRTCompletionList::searchEngineSuggestionFetcher() {
    // One fetcher is kept for the list's life, as `fetcherDidReceiveSuggestions` recognises it by
    // address.
    if (!searchEngineSuggestionFetcher_) searchEngineSuggestionFetcher_ = KRTSearchEngineSuggestionFetcher::make(weak_from_this());
    return *searchEngineSuggestionFetcher_;
}

// Null when nothing is stored for `context`. The pointer leads into the store, so the next
// `generateCompletionList` ends its use.
const KRTCompletionList::SectionsByType* KRTCompletionList::test_sectionsForContext(const KRTCompletionListContext& context) const {
    auto found = sectionsForContext_.find(context);
    return found == sectionsForContext_.end() ? nullptr : &found->second;
}

void KRTCompletionList::generateCompletionList(KRTCompletionQueryPtr query) {
    sectionsForContext().clear();
    // Set before the fetches start, so that a fetcher asking its delegate for the query gets the
    // new one.
    setCompletionQuery(std::move(query));
    for (const auto& context : completionListContexts_) {
        if (context.suggestionsToFetch.contains(Types::recentSearches)) searchEngineSuggestionFetcher().fetchSuggestions(context);
    }
}

void KRTCompletionList::fetcherDidReceiveSuggestions(KRTCompletionListSuggestionFetcher& fetcher, const std::vector<KRTCompletionListItem>& suggestions,
                                                     const KRTCompletionListContext& context) {
    SectionsByType sections;
    // Starts from what is already stored, so sections of other types survive this delivery.
    if (auto found = sectionsForContext().find(context); found != sectionsForContext().end()) sections = found->second;
    if (&fetcher == searchEngineSuggestionFetcher_.get()) {
        // Both types go first, because this fetcher's result lives under one of the two and must
        // not leave an older one under the other.
        sections.erase(SectionType::recentSearches);
        sections.erase(SectionType::searchEngineSuggestions);
        // A context asking for recent searches alone files the items as recent searches; one
        // asking for recent searches and more files the same items as search engine suggestions.
        const SectionType type = asksForRecentSearchesAlone(context) ? SectionType::recentSearches : SectionType::searchEngineSuggestions;
        sections.insert_or_assign(type, KRTCompletionListSection(type, suggestions));
    }
    sectionsForContext().insert_or_assign(context, std::move(sections));
    updateDisplayingSections();
}

void KRTCompletionList::updateDisplayingSections() {
    // The early returns here and below publish nothing, so the sections on show stay as they are.
    if (completionListContexts_.empty() || sectionsForContext().empty()) return;
    const auto& first = completionListContexts_.front();
    auto found = sectionsForContext().find(first);
    if (found == sectionsForContext().end() || !asksForRecentSearchesAlone(first)) return;
    auto recent = found->second.find(SectionType::recentSearches);
    if (recent == found->second.end()) return;
    // An empty result clears the display instead of showing a section without rows.
    if (recent->second.items.empty()) setDisplayingSections({});
    else setDisplayingSections({recent->second});
}

void KRTCompletionList::setDisplayingSections(std::vector<KRTCompletionListSection> sections) {
    objectWillChange_.send();
    displayingSections_ = std::move(sections);
    displayingSectionsPublisher().send(displayingSections_);
}

void KRTCompletionList::remove(const KRTCompletionListSection& section, const std::set<std::size_t>& itemIndexes) {
    if (section.type() != SectionType::recentSearches) return;
    std::set<std::size_t> removed;
    for (std::size_t position : itemIndexes) {
        // Positions count within the `section` passed in. Those out of range, and items that are
        // not search engine items, are skipped.
        if (position >= section.items.size()) continue;
        const auto* search = section.items[position].as<KRTCompletionListItem::SearchEngine>();
        if (!search) continue;
        if (!completionListContexts_.empty()) {
            auto store = KRTRecentWebSearchesController::recentWebSearchesControllerForProfileIdentifier(completionListContexts_.front().profileIdentifier);
            if (store) store->clearRecentSearch(section.items[position].title());
        }
        // Counts as removed even when there is no context or no store to forget it in; the row
        // still leaves the list.
        removed.insert(position);
    }
    if (removed.empty()) return;

    auto displayed = std::find_if(displayingSections().begin(), displayingSections().end(),
                                  [](const auto& shown) { return shown.type() == SectionType::recentSearches; });
    if (displayed == displayingSections().end()) return;
    const auto index = static_cast<std::size_t>(displayed - displayingSections().begin());
    auto sections = displayingSections();
    // The positions were checked against `section`, so the displayed section has to hold the same
    // items in the same order.
    eraseAt(sections[index].items, removed);
    setDisplayingSections(sections);
    // Removing the last row publishes twice: first the section with no items, then the sections
    // without it.
    if (sections[index].items.empty()) {
        sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(index));
        setDisplayingSections(std::move(sections));
    }

    for (const auto& context : completionListContexts_) {
        auto stored = sectionsForContext().find(context);
        if (stored == sectionsForContext().end()) continue;
        auto recent = stored->second.find(SectionType::recentSearches);
        if (recent == stored->second.end()) continue;
        eraseAt(recent->second.items, removed);
        // An emptied section is dropped, so `updateDisplayingSections` finds none and leaves the
        // display alone. `recent` is invalid after the erase.
        if (recent->second.items.empty()) stored->second.erase(recent);
    }
}
