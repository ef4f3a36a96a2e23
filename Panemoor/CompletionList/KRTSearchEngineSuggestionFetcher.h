// Answers a completion context with the profile's recent web searches, as search engine rows,
// for the recent-searches view the address field shows while nothing is typed. Each fetch runs
// as a task on the main queue; a newer fetch for an equal context cancels the older one, and a
// task whose query went stale, or that was cancelled, delivers nothing.
//
// Main queue only.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"
#include "Panemoor/CompletionList/KRTCompletionListSuggestionFetcher.h"

class KRTSearchEngineSuggestionFetcher : public KRTCompletionListSuggestionFetcher,
                                         public std::enable_shared_from_this<KRTSearchEngineSuggestionFetcher> {
public:
    // A running fetch; cancellation is looked at right before delivery.
    struct Task {
        std::atomic<bool> cancelled{false};
        void cancel() { cancelled = true; }
    };

    // The most recent searches listed.
    static constexpr std::size_t maximumRecentSearches = 5;

    static std::shared_ptr<KRTSearchEngineSuggestionFetcher> make(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate);

    std::shared_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) override { delegate_ = std::move(delegate); }
    void fetchSuggestions(const KRTCompletionListContext& context) override;

    std::shared_ptr<KRTRecentWebSearchesController> test_RecentWebSearchesController;

    std::size_t taskCount() const { return searchEngineSuggestionFetchingTasksForContext_.size(); }

    explicit KRTSearchEngineSuggestionFetcher(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate)
        : delegate_(std::move(delegate)) {}

private:
    void run(const std::shared_ptr<Task>& task, const KRTCompletionQueryPtr& query, const KRTCompletionListContext& context);
    static std::vector<KRTCompletionListItem> searchEngineItems(const std::vector<KRTRecentWebSearchEntryPtr>& entries);
    void deliver(const std::shared_ptr<Task>& task, KRTCompletionListSuggestionFetcherDelegate& owner,
                 const std::vector<KRTCompletionListItem>& items, const KRTCompletionListContext& context);

    std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate_;
    std::unordered_map<KRTCompletionListContext, std::shared_ptr<Task>> searchEngineSuggestionFetchingTasksForContext_;
    KRTCompletionQueryPtr lastFetchedQuery_;
    std::optional<KRTCompletionListContext> lastFetchedContext_;
};
