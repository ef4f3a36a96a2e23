/*
 * Answers a context in two steps: a request records itself and queues a task on the main queue,
 * then the task checks that its query is still current and delivers. With nothing typed, the
 * answer is built from the recent searches controller, which may reply later; otherwise it is an
 * empty list. Tasks are held per context, so a new request can cancel the previous one for an
 * equal context, and every answer passes through one delivery step that looks at the cancel flag.
 */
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
    // A repeat of the last request is dropped: asking twice with "cat" typed and equal contexts
    // queues one task. A context that wants recent searches alone is exempt, so repeating it reads
    // the controller again.
    if (sameText(lastFetchedQuery_, current) && lastFetchedContext_ && *lastFetchedContext_ == context && !onlyRecentSearches) return;
    lastFetchedQuery_ = current;
    lastFetchedContext_ = context;
    // The slot is a reference into the map, so the assignment below replaces the stored task. The
    // closure copies the pointer and still sees its own task's flag after a later request takes
    // the slot.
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
    // The text may have changed between queuing and running; such a task ends without asking the
    // controller.
    if (!sameText(query, owner->completionQuery())) return;
    if (query->queryString().empty() || context.suggestionsToFetch.contains(KRTFetchingSuggestionTypes::recentSearches)) {
        auto controller = test_RecentWebSearchesController
                              ? test_RecentWebSearchesController
                              : KRTRecentWebSearchesController::recentWebSearchesControllerForProfileIdentifier(context.profileIdentifier);
        // Entries are asked for only while the text is empty. A context that includes recent
        // searches but has text typed falls through to the empty answer.
        if (controller && query->queryString().empty()) {
            // The controller may answer at once or later, on any thread: the answer holds what it
            // needs and comes back to the main queue before it is delivered.
            std::weak_ptr<KRTSearchEngineSuggestionFetcher> weak = weak_from_this();
            std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> weakOwner = owner;
            controller->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler(
                [weak, task, weakOwner, context](std::optional<std::vector<KRTRecentWebSearchEntryPtr>> found) {
                    auto entries = std::move(found).value_or(std::vector<KRTRecentWebSearchEntryPtr>{});
                    auto deliver = [weak, task, weakOwner, context, entries = std::move(entries)] {
                        auto self = weak.lock();
                        auto owner = weakOwner.lock();
                        if (self && owner) self->deliver(task, *owner, searchEngineItems(entries), context);
                    };
                    if (outside::dispatch::Queue::main()->isCurrent()) deliver();
                    else outside::dispatch::Queue::main()->async(std::move(deliver));
                });
            return;
        }
    }
    // The empty list is delivered, not skipped, because it clears what the context showed before.
    deliver(task, *owner, {}, context);
}

std::vector<KRTCompletionListItem> KRTSearchEngineSuggestionFetcher::searchEngineItems(const std::vector<KRTRecentWebSearchEntryPtr>& entries) {
    std::vector<KRTCompletionListItem> items;
    for (const auto& entry : entries) {
        // The limit counts rows made, not entries read, so null entries use up no place: two nulls
        // followed by six searches still give five rows.
        if (items.size() == maximumRecentSearches) break;
        if (!entry) continue;
        KRTCompletionListItem::SearchEngine row;
        row.content.title = entry->searchString();
        items.emplace_back(std::move(row));
    }
    return items;
}

void KRTSearchEngineSuggestionFetcher::deliver(const std::shared_ptr<Task>& task, KRTCompletionListSuggestionFetcherDelegate& owner,
                                               const std::vector<KRTCompletionListItem>& items, const KRTCompletionListContext& context) {
    if (task->cancelled) return;
    owner.fetcherDidReceiveSuggestions(*this, items, context);
}
