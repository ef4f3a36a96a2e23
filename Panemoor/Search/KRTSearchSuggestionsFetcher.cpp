#include "Panemoor/Search/KRTSearchSuggestionsFetcher.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

namespace {

const outside::log::Handle& suggestionsLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SearchSuggestions");
    return handle;
}

}  // namespace

KRTSearchSuggestionsFetcher::KRTSearchSuggestionsFetcher(std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate,
                                                         std::shared_ptr<outside::Defaults> settings, bool privateBrowsing)
    : suggestionsURLTemplate_(std::move(suggestionsURLTemplate)),
      settings_(std::move(settings)),
      privateBrowsing_(privateBrowsing),
      self_(std::make_shared<KRTSearchSuggestionsFetcher*>(this)) {}

KRTSearchSuggestionsFetcher::~KRTSearchSuggestionsFetcher() { disconnectFromSearchHelperIfNecessary(); }

bool KRTSearchSuggestionsFetcher::mayFetchFromNetwork() const {
    if (privateBrowsing_ || !suggestionsURLTemplate_ || !settings_) return false;
    return settings_->boolForKey(KRTSearchSuggestionsFetcherAllowsNetworkSuggestionsKey);
}

std::shared_ptr<KRTSearchHelperConnection> KRTSearchSuggestionsFetcher::connection() {
    auto connection = KRTSearchHelperConnectionManager::sharedManager().searchHelperConnectionRequestedByClient(this);
    hasConnectionToSearchHelper_ = true;
    return connection;
}

void KRTSearchSuggestionsFetcher::finish(CompletionHandler handler, std::optional<KRTSearchSuggestionsFetcherResponse> response,
                                         std::optional<outside::Error> error) {
    std::weak_ptr<KRTSearchSuggestionsFetcher*> weak = self_;
    outside::dispatch::Queue::main()->async([weak, handler = std::move(handler), response = std::move(response), error = std::move(error)] {
        if (auto self = weak.lock()) {
            auto& pending = (*self)->numberOfPendingFetches_;
            auto current = pending.load();
            while (current != 0 && !pending.compare_exchange_weak(current, current - 1)) {
            }
        }
        handler(response, error);
    });
}

void KRTSearchSuggestionsFetcher::updateSuggestionsRequestWithSearchTerms(const std::string& terms, const std::string& userAgentString,
                                                                          CompletionHandler handler) {
    ++numberOfPendingFetches_;
    if (!mayFetchFromNetwork()) {
        // Nothing typed leaves the device: an answer without suggestions.
        finish(std::move(handler), KRTSearchSuggestionsFetcherResponse{terms, {}}, std::nullopt);
        return;
    }
    std::weak_ptr<KRTSearchSuggestionsFetcher*> weak = self_;
    connection()->updateSuggestionsRequest(
        this, terms, *suggestionsURLTemplate_, userAgentString,
        [weak, handler = std::move(handler)](std::optional<KRTSearchSuggestionsFetcherResponse> response, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (error) {
                suggestionsLog().error("KRTSearchSuggestionsFetcher received an error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
            }
            if (!self) {
                outside::dispatch::Queue::main()->async([handler, response, error] { handler(response, error); });
                return;
            }
            (*self)->finish(handler, std::move(response), std::move(error));
        });
}

void KRTSearchSuggestionsFetcher::cancelExistingSuggestionsRequest() {
    if (numberOfPendingFetches_.load() == 0) return;
    if (suggestionsURLTemplate_) connection()->cancelExistingSuggestionsRequestOfFetcher(this, *suggestionsURLTemplate_);
    numberOfPendingFetches_ = 0;
}

void KRTSearchSuggestionsFetcher::disconnectFromSearchHelperIfNecessary() {
    if (!hasConnectionToSearchHelper_.exchange(false)) return;
    KRTSearchHelperConnectionManager::sharedManager().removeClient(this);
}
