/*
 * Calls on a proxy travel up through its broadcaster to the real provider, while changes travel
 * down from the provider through the broadcaster to each proxy's delegate. Both directions go
 * through weak pointers that are locked for each call, so consumers, broadcaster and provider can
 * go away in any order.
 */
#include "Panemoor/ForYou/KRTStartPageSuggestionsProviderBroadcaster.h"

// Null when either the broadcaster or the real provider is gone; the forwarding methods turn that
// into their own empty answer.
std::shared_ptr<KRTStartPageSuggestionsProvider> _KRTStartPageSuggestionsProviderProxy::provider() const {
    auto owner = owner_.lock();
    return owner ? owner->suggestionsProvider() : nullptr;
}

std::shared_ptr<void> _KRTStartPageSuggestionsProviderProxy::fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion,
                                                                                       MetadataCompletion completionHandler) {
    auto provider = this->provider();
    return provider ? provider->fetchMetadataForSuggestion(suggestion, std::move(completionHandler)) : nullptr;
}

std::optional<std::string> _KRTStartPageSuggestionsProviderProxy::providerSectionIdentifier() const {
    auto provider = this->provider();
    return provider ? provider->providerSectionIdentifier() : std::nullopt;
}

std::vector<KRTStartPageSuggestionItemPtr> _KRTStartPageSuggestionsProviderProxy::suggestions() const {
    auto provider = this->provider();
    return provider ? provider->suggestions() : std::vector<KRTStartPageSuggestionItemPtr>{};
}

// Reads the flag the broadcaster stored at creation, so it can still be true after the provider
// has gone.
bool _KRTStartPageSuggestionsProviderProxy::respondsToAttributionViewForSuggestion() const {
    auto owner = owner_.lock();
    return owner && owner->providerSupportsAttributionViews();
}

std::shared_ptr<outside::ui::Node> _KRTStartPageSuggestionsProviderProxy::attributionViewForSuggestion(
    const KRTStartPageSuggestionItemPtr& suggestion) {
    if (!respondsToAttributionViewForSuggestion()) return nullptr;
    // Still checked for null, because the stored flag doesn't show that the provider is alive.
    auto provider = this->provider();
    return provider ? provider->attributionViewForSuggestion(suggestion) : nullptr;
}

std::shared_ptr<KRTStartPageSuggestionsProviderBroadcaster> KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider) {
    // The constructor is private, which rules out make_shared. The shared pointer must exist
    // before the broadcaster can be passed on as a delegate.
    std::shared_ptr<KRTStartPageSuggestionsProviderBroadcaster> broadcaster(new KRTStartPageSuggestionsProviderBroadcaster());
    broadcaster->suggestionsProvider_ = provider;
    // Asked once here; a provider that changes its answer later is not asked again.
    broadcaster->providerSupportsAttributionViews_ = provider && provider->respondsToAttributionViewForSuggestion();
    if (provider) provider->setSuggestionsProviderDelegate(broadcaster);
    return broadcaster;
}

std::shared_ptr<_KRTStartPageSuggestionsProviderProxy> KRTStartPageSuggestionsProviderBroadcaster::createSuggestionProviderProxy() {
    auto proxy = std::make_shared<_KRTStartPageSuggestionsProviderProxy>();
    proxy->setOwner(shared_from_this());
    proxies_.push_back(proxy);
    return proxy;
}

// Locks each entry and keeps only those that succeed: with proxies A, B and C and B released, it
// returns A and C and shortens the stored list to two.
std::vector<std::shared_ptr<_KRTStartPageSuggestionsProviderProxy>> KRTStartPageSuggestionsProviderBroadcaster::liveProxies() {
    std::vector<std::shared_ptr<_KRTStartPageSuggestionsProviderProxy>> live;
    std::vector<std::weak_ptr<_KRTStartPageSuggestionsProviderProxy>> kept;
    for (const auto& weak : proxies_) {
        if (auto proxy = weak.lock()) {
            live.push_back(std::move(proxy));
            kept.push_back(weak);
        }
    }
    proxies_ = std::move(kept);
    return live;
}

void KRTStartPageSuggestionsProviderBroadcaster::startPageSuggestionsProviderDidUpdateSuggestions(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>&, const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) {
    // The loop runs over its own strong references, so a delegate may create or release proxies
    // during the call; one created now first hears of the next change.
    for (const auto& proxy : liveProxies()) {
        // The proxy is passed as the sender, so a delegate sees the provider it was attached to
        // and not the shared one behind it.
        if (auto delegate = proxy->suggestionsProviderDelegate()) delegate->startPageSuggestionsProviderDidUpdateSuggestions(proxy, suggestions);
    }
}

void KRTStartPageSuggestionsProviderBroadcaster::startPageSuggestionsProviderForceReloadSuggestions(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>&, const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) {
    for (const auto& proxy : liveProxies()) {
        if (auto delegate = proxy->suggestionsProviderDelegate()) delegate->startPageSuggestionsProviderForceReloadSuggestions(proxy, suggestions);
    }
}

bool KRTStartPageSuggestionsProviderBroadcaster::startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>&) {
    return false;
}
