// The hub between the start page's suggestion providers and the start page: each provider
// registers and reports its suggestions; the manager keeps one list per provider, joins the
// lists of the providers whose sections are enabled (in registration order, each in its
// provider's order, with no limit and no de-duplication), keeps the highlights provider's
// list apart, and sends each per-suggestion request back to the provider the suggestion came
// from. A change of the joined list posts
// KRTStartPageSuggestionsManagerDidUpdateSuggestionsNotification (the manager as object).
//
// Suggestions are told apart by identity (the same item object), providers likewise.
// No locks and no queues: the manager, its providers and the section manager's change
// notification share one thread (the main thread).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Outside/Dispatch/Subscription.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Panemoor/ForYou/KRTStartPageSuggestionsProvider.h"

inline constexpr const char* KRTStartPageSuggestionsManagerDidUpdateSuggestionsNotification = "KRTStartPageSuggestionsManagerDidUpdateSuggestions";

class KRTStartPageSuggestionsManager : public KRTStartPageSuggestionsProviderDelegate,
                                       public std::enable_shared_from_this<KRTStartPageSuggestionsManager> {
public:
    static std::shared_ptr<KRTStartPageSuggestionsManager> initWithSectionManager(std::shared_ptr<KRTStartPageSectionManager> sectionManager);
    // Without a section manager: no provider is ever visible.
    static std::shared_ptr<KRTStartPageSuggestionsManager> initForTesting();

    // Becomes the provider's delegate and takes its current suggestions. None is ignored. A
    // provider stays registered for the manager's life.
    void registerProvider(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider);

    void startPageSuggestionsProviderDidUpdateSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                          const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) override;
    // The same, but posts even when the joined list stays the same.
    void startPageSuggestionsProviderForceReloadSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                            const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) override;
    // False when the suggestions section, or the frequently visited source, is listed and off.
    bool startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
        const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider) override;

    // Forwarded to the provider the suggestion came from; none (and nothing called) for a
    // suggestion no provider reported.
    std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion,
                                                     KRTStartPageSuggestionsProvider::MetadataCompletion completionHandler);
    std::shared_ptr<outside::ui::Node> attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion);

    const std::vector<KRTStartPageSuggestionItemPtr>& suggestions() const { return suggestions_; }
    const std::vector<KRTStartPageSuggestionItemPtr>& highlights() const { return highlights_; }
    const std::shared_ptr<KRTStartPageSectionManager>& sectionManager() const { return sectionManager_; }

private:
    using ProviderPtr = std::shared_ptr<KRTStartPageSuggestionsProvider>;
    explicit KRTStartPageSuggestionsManager(std::shared_ptr<KRTStartPageSectionManager> sectionManager);
    static std::shared_ptr<KRTStartPageSuggestionsManager> makeWithCommonSetUp(std::shared_ptr<KRTStartPageSectionManager> sectionManager);
    void updateVisibleProviders();
    void updateCachesForProvider(const ProviderPtr& provider, const std::vector<KRTStartPageSuggestionItemPtr>& suggestions);
    void recomputeSuggestions(bool force);

    std::shared_ptr<KRTStartPageSectionManager> sectionManager_;
    std::optional<outside::Subscription> sectionsObserver_;
    // Registration order, which is the order of the joined list.
    std::vector<ProviderPtr> providers_;
    std::map<ProviderPtr, std::vector<KRTStartPageSuggestionItemPtr>> providersToCachedSuggestions_;
    // Each cached suggestion's provider: the one that reported it last.
    std::map<KRTStartPageSuggestionItemPtr, ProviderPtr> cachedSuggestionsToProviders_;
    // The providers whose section is enabled.
    std::set<ProviderPtr> defaultStartPageVisibleProviders_;
    std::vector<KRTStartPageSuggestionItemPtr> suggestions_;
    std::vector<KRTStartPageSuggestionItemPtr> highlights_;
};
