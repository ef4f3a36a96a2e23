/*
 * Sends typed terms to the search helper and brings each outcome back to the main queue. A request
 * raises the pending count, then goes out through a proxy on the connection; a reply, a connection
 * error and a missing template all end in finish(), which lowers the count and runs the handler.
 * Asking for a connection registers the fetcher as a client, and disconnecting or destruction
 * undoes that.
 */
#include "Panemoor/Search/KRTSearchSuggestionsFetcher.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

namespace {

// Built on first use; the language makes that first call thread-safe.
const outside::log::Handle& suggestionsLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SearchSuggestions");
    return handle;
}

}  // namespace

KRTSearchSuggestionsFetcher::KRTSearchSuggestionsFetcher(std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate)
    : suggestionsURLTemplate_(std::move(suggestionsURLTemplate)) {}

// The manager was handed a raw pointer to this object, so it must be told to drop it before the
// object goes away.
KRTSearchSuggestionsFetcher::~KRTSearchSuggestionsFetcher() { disconnectFromSearchHelperIfNecessary(); }

std::shared_ptr<KRTSearchHelperConnection> KRTSearchSuggestionsFetcher::connection() {
    auto connection = KRTSearchHelperConnectionManager::sharedManager().searchHelperConnectionRequestedByClient(this);
    hasConnectionToSearchHelper_ = true;
    return connection;
}

void KRTSearchSuggestionsFetcher::finish(std::weak_ptr<PendingCount> weakPending, CompletionHandler handler,
                                         std::optional<KRTSearchSuggestionsFetcherResponse> response, std::optional<outside::Error> error) {
    // Even the missing-template failure is queued, so a handler doesn't run inside the call that
    // made the request.
    outside::dispatch::Queue::main()->async(
        [weakPending = std::move(weakPending), handler = std::move(handler), response = std::move(response), error = std::move(error)] {
            if (auto pending = weakPending.lock()) {
                auto current = pending->load();
                // Stops at zero because cancelling may already have cleared the count, and one
                // more subtraction would wrap the unsigned value to its maximum. If a cancel lands
                // between load and exchange, the exchange fails, reloads current as 0 and the loop
                // ends.
                while (current != 0 && !pending->compare_exchange_weak(current, current - 1)) {
                }
            }
            // Runs whether or not the fetcher still exists, and after the count has dropped.
            handler(response, error);
        });
}

void KRTSearchSuggestionsFetcher::updateSuggestionsRequestWithSearchTerms(const std::string& terms, const std::string& userAgentString,
                                                                          CompletionHandler handler) {
    // Counted before the template check, since that early exit also passes through finish().
    ++*numberOfPendingFetches_;
    std::weak_ptr<PendingCount> pending = numberOfPendingFetches_;
    if (!suggestionsURLTemplate_) {
        // A fetcher made without a template has nowhere to send the terms.
        finish(std::move(pending), std::move(handler), std::nullopt,
               outside::Error(KRTSearchHelperErrorDomain, static_cast<std::int64_t>(KRTSearchHelperErrorCode::InvalidTemplate)));
        return;
    }
    // A failed connection is logged and ends the request with its error; the helper's own
    // answers, errors included, go to the caller as they come.
    auto onConnectionError = [pending, handler](outside::Error error) {
        // Logged first, because the next line moves the error away.
        suggestionsLog().error("KRTSearchSuggestionsFetcher received an error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
        finish(pending, handler, std::nullopt, std::move(error));
    };
    KRTSearchHelperConnection::remoteObjectProxyWithErrorHandler(connection(), std::move(onConnectionError))
        .updateSuggestionsRequest(this, terms, *suggestionsURLTemplate_, userAgentString,
                                  [pending, handler](std::optional<KRTSearchSuggestionsFetcherResponse> response, std::optional<outside::Error> error) {
                                      finish(pending, handler, std::move(response), std::move(error));
                                  });
}

void KRTSearchSuggestionsFetcher::cancelExistingSuggestionsRequest() {
    // Returning here avoids asking for a connection just to cancel nothing.
    if (numberOfPendingFetches_->load() == 0) return;
    if (suggestionsURLTemplate_)
        KRTSearchHelperConnection::remoteObjectProxy(connection()).cancelExistingSuggestionsRequestOfFetcher(this, *suggestionsURLTemplate_);
    *numberOfPendingFetches_ = 0;
}

void KRTSearchSuggestionsFetcher::disconnectFromSearchHelperIfNecessary() {
    // The exchange lets one caller see true, so an explicit disconnect followed by the destructor
    // removes the client once.
    if (!hasConnectionToSearchHelper_.exchange(false)) return;
    KRTSearchHelperConnectionManager::sharedManager().removeClient(this);
}
