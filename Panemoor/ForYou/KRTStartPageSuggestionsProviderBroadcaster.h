// Lets several start pages share one suggestions provider, which reports to one delegate only:
// the broadcaster becomes that delegate and hands each consumer a proxy of its own that looks
// like the provider, with a delegate of its own. Every change the provider reports reaches the
// delegate of every proxy still alive.
//
// The broadcaster keeps the provider and its proxies weakly; a proxy keeps its broadcaster
// weakly too, so a proxy whose provider or broadcaster is gone answers none. No locks and no
// queue: one thread (the main thread), as the provider's.
#pragma once

#include <memory>
#include <vector>

#include "Panemoor/ForYou/KRTStartPageSuggestionsProvider.h"

class KRTStartPageSuggestionsProviderBroadcaster;

class _KRTStartPageSuggestionsProviderProxy : public KRTStartPageSuggestionsProvider {
public:
    std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion,
                                                     MetadataCompletion completionHandler) override;
    std::optional<std::string> providerSectionIdentifier() const override;
    std::shared_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate() const override {
        return suggestionsProviderDelegate_.lock();
    }
    void setSuggestionsProviderDelegate(const std::shared_ptr<KRTStartPageSuggestionsProviderDelegate>& delegate) override {
        suggestionsProviderDelegate_ = delegate;
    }
    std::vector<KRTStartPageSuggestionItemPtr> suggestions() const override;
    // Exactly what the real provider offers.
    bool respondsToAttributionViewForSuggestion() const override;
    std::shared_ptr<outside::ui::Node> attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion) override;

    std::shared_ptr<KRTStartPageSuggestionsProviderBroadcaster> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<KRTStartPageSuggestionsProviderBroadcaster>& owner) { owner_ = owner; }

private:
    std::shared_ptr<KRTStartPageSuggestionsProvider> provider() const;

    std::weak_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate_;
    std::weak_ptr<KRTStartPageSuggestionsProviderBroadcaster> owner_;
};

class KRTStartPageSuggestionsProviderBroadcaster : public KRTStartPageSuggestionsProviderDelegate,
                                                   public std::enable_shared_from_this<KRTStartPageSuggestionsProviderBroadcaster> {
public:
    // Becomes the provider's delegate.
    static std::shared_ptr<KRTStartPageSuggestionsProviderBroadcaster> initWithSuggestionsProvider(
        const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider);

    // The caller keeps the proxy; the broadcaster only remembers it weakly.
    std::shared_ptr<_KRTStartPageSuggestionsProviderProxy> createSuggestionProviderProxy();

    std::shared_ptr<KRTStartPageSuggestionsProvider> suggestionsProvider() const { return suggestionsProvider_.lock(); }
    bool providerSupportsAttributionViews() const { return providerSupportsAttributionViews_; }

    void startPageSuggestionsProviderDidUpdateSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                          const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) override;
    void startPageSuggestionsProviderForceReloadSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                            const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) override;
    // Always false; not asked of the proxies' delegates.
    bool startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
        const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider) override;

private:
    KRTStartPageSuggestionsProviderBroadcaster() = default;
    // The live proxies, in creation order; dead entries are dropped as they are met.
    std::vector<std::shared_ptr<_KRTStartPageSuggestionsProviderProxy>> liveProxies();

    std::vector<std::weak_ptr<_KRTStartPageSuggestionsProviderProxy>> proxies_;
    bool providerSupportsAttributionViews_ = false;
    std::weak_ptr<KRTStartPageSuggestionsProvider> suggestionsProvider_;
};
