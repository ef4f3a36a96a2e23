// Fetches search suggestions for typed text from one engine's suggestion template through the
// search helper, counts the requests under way, cancels them, and delivers each answer on the
// main queue. Whether typed text may go to the engine at all is the caller's to decide: every
// request given here is sent.
//
// Requests may be sent from any thread; handlers run on the main queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Velloway/Search/KRTOpenSearchURLTemplate.h"
#include "Outside/Velloway/Search/KRTSearchHelperConnectionManager.h"

class KRTSearchSuggestionsFetcher {
public:
    using CompletionHandler = std::function<void(std::optional<KRTSearchSuggestionsFetcherResponse>, std::optional<outside::Error>)>;

    explicit KRTSearchSuggestionsFetcher(std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate);
    ~KRTSearchSuggestionsFetcher();
    KRTSearchSuggestionsFetcher(const KRTSearchSuggestionsFetcher&) = delete;
    KRTSearchSuggestionsFetcher& operator=(const KRTSearchSuggestionsFetcher&) = delete;

    void updateSuggestionsRequestWithSearchTerms(const std::string& terms, const std::string& userAgentString, CompletionHandler handler);
    void cancelExistingSuggestionsRequest();
    void disconnectFromSearchHelperIfNecessary();

    bool isFetching() const { return numberOfPendingFetches_->load() != 0; }
    std::uint64_t numberOfPendingFetches() const { return numberOfPendingFetches_->load(); }
    bool hasConnectionToSearchHelper() const { return hasConnectionToSearchHelper_.load(); }
    const std::shared_ptr<const KRTOpenSearchURLTemplate>& suggestionsURLTemplate() const { return suggestionsURLTemplate_; }

private:
    std::shared_ptr<KRTSearchHelperConnection> connection();
    using PendingCount = std::atomic<std::uint64_t>;
    static void finish(std::weak_ptr<PendingCount> pending, CompletionHandler handler,
                       std::optional<KRTSearchSuggestionsFetcherResponse> response, std::optional<outside::Error> error);

    // Shared with the answers under way, which hold it weakly: an answer that arrives after the
    // fetcher is gone finds nothing to count down, and one that found the count keeps it alive
    // while it counts down, whichever thread the fetcher goes away on.
    const std::shared_ptr<PendingCount> numberOfPendingFetches_ = std::make_shared<PendingCount>(0);
    std::atomic<bool> hasConnectionToSearchHelper_{false};
    const std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate_;
};
