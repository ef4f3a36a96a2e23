#include "Panemoor/CompletionList/KRTSearchEngineSuggestionFetcher.h"

#include "Outside/Dispatch/Queue.h"

namespace {

// Absent texts are equal to each other and to nothing else.
bool sameText(const KRTCompletionQueryPtr& a, const KRTCompletionQueryPtr& b) {
    if (!a || !b) return !a && !b;
    return a->queryString() == b->queryString();
}

}  // namespace

std::shared_ptr<KRTSearchEngineSuggestionFetcher> KRTSearchEngineSuggestionFetcher::make(
    std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) {
    return std::make_shared<KRTSearchEngineSuggestionFetcher>(std::move(delegate));
}

void KRTSearchEngineSuggestionFetcher::fetchSuggestions(const KRTCompletionListContext& context) {
    auto owner = delegate();
    KRTCompletionQueryPtr current = owner ? owner->completionQuery() : nullptr;
    const bool onlyRecentSearches = context.suggestionsToFetch == KRTFetchingSuggestionTypes::recentSearches;
    if (sameText(lastFetchedQuery_, current) && lastFetchedContext_ && *lastFetchedContext_ == context && !onlyRecentSearches) return;
    lastFetchedQuery_ = current;
    lastFetchedContext_ = context;
    auto& slot = searchEngineSuggestionFetchingTasksForContext_[context];
    if (slot) slot->cancel();
    slot = std::make_shared<Task>();
    std::weak_ptr<KRTSearchEngineSuggestionFetcher> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, task = slot, query = current, context] {
        if (auto self = weak.lock()) self->run(task, query, context);
    });
}

void KRTSearchEngineSuggestionFetcher::run(const std::shared_ptr<Task>& task, const KRTCompletionQueryPtr& query,
                                           const KRTCompletionListContext& context) {
    auto owner = delegate();
    if (!owner || !query) return;
    if (!sameText(query, owner->completionQuery())) return;
    std::vector<KRTCompletionListItem> items;
    if (query->queryString().empty() || context.suggestionsToFetch.contains(KRTFetchingSuggestionTypes::recentSearches)) {
        auto controller = test_RecentWebSearchesController
                              ? test_RecentWebSearchesController
                              : KRTRecentWebSearchesController::recentWebSearchesControllerForProfileIdentifier(context.profileIdentifier);
        if (controller && query->queryString().empty()) {
            std::vector<KRTRecentWebSearchEntryPtr> entries;
            controller->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler(
                [&](std::optional<std::vector<KRTRecentWebSearchEntryPtr>> found) {
                    if (found) entries = std::move(*found);
                });
            for (const auto& entry : entries) {
                if (items.size() == maximumRecentSearches) break;
                KRTCompletionListItem::SearchEngine row;
                row.content.title = entry->searchString();
                items.emplace_back(std::move(row));
            }
        }
    }
    if (task->cancelled) return;
    owner->fetcherDidReceiveSuggestions(*this, items, context);
}
