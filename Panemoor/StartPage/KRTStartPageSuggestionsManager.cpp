/*
 * Merges the suggestions of the registered providers into one list, in registration order, and
 * posts a notification when that list changes. A provider's report first replaces its cached
 * suggestions, then the list is recomputed from the caches. A change of sections instead refreshes
 * the set of visible providers before recomputing, without asking the providers again. A second
 * cache maps a suggestion back to its provider, so that metadata and attribution requests reach
 * the one that supplied it.
 */
#include "Panemoor/StartPage/KRTStartPageSuggestionsManager.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Panemoor/StartPage/_KRTStartPageSectionLog.h"

using outside::log::Pub;

KRTStartPageSuggestionsManager::KRTStartPageSuggestionsManager(std::shared_ptr<KRTStartPageSectionManager> sectionManager)
    : sectionManager_(std::move(sectionManager)) {}

// The observer needs a weak pointer to the manager, so it is added here, once a shared pointer
// owns the object, and not in the constructor.
std::shared_ptr<KRTStartPageSuggestionsManager> KRTStartPageSuggestionsManager::makeWithCommonSetUp(
    std::shared_ptr<KRTStartPageSectionManager> sectionManager) {
    std::shared_ptr<KRTStartPageSuggestionsManager> manager(new KRTStartPageSuggestionsManager(std::move(sectionManager)));
    std::weak_ptr<KRTStartPageSuggestionsManager> weak = manager;
    // The block holds the manager weakly: the manager stores the observer, and a notification that
    // arrives after the manager is gone does nothing.
    manager->sectionsObserver_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTStartPageSectionManagerSectionsDidChangeNotification, nullptr, nullptr, [weak](const outside::Notification&) {
            if (auto strong = weak.lock()) {
                // Must come first, because recomputing reads the visible set.
                strong->updateVisibleProviders();
                strong->recomputeSuggestions(false);
            }
        });
    manager->updateVisibleProviders();
    return manager;
}

std::shared_ptr<KRTStartPageSuggestionsManager> KRTStartPageSuggestionsManager::initWithSectionManager(
    std::shared_ptr<KRTStartPageSectionManager> sectionManager) {
    return makeWithCommonSetUp(std::move(sectionManager));
}

std::shared_ptr<KRTStartPageSuggestionsManager> KRTStartPageSuggestionsManager::initForTesting() {
    // With no section manager no section counts as enabled, so updateVisibleProviders leaves the
    // visible set empty.
    return makeWithCommonSetUp(nullptr);
}

void KRTStartPageSuggestionsManager::registerProvider(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider) {
    if (!provider) return;
    provider->setSuggestionsProviderDelegate(shared_from_this());
    providers_.push_back(provider);
    // The new provider has to be in the visible set before its first suggestions are reported, or
    // the recompute below would skip them.
    updateVisibleProviders();
    startPageSuggestionsProviderDidUpdateSuggestions(provider, provider->suggestions());
}

void KRTStartPageSuggestionsManager::startPageSuggestionsProviderDidUpdateSuggestions(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider, const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) {
    updateCachesForProvider(provider, suggestions);
    recomputeSuggestions(false);
}

void KRTStartPageSuggestionsManager::startPageSuggestionsProviderForceReloadSuggestions(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider, const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) {
    updateCachesForProvider(provider, suggestions);
    recomputeSuggestions(true);
}

bool KRTStartPageSuggestionsManager::startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
    const std::shared_ptr<KRTStartPageSuggestionsProvider>& /*provider*/) {
    // Only a section that is listed and disabled turns the answer to false; a missing section, or
    // no section manager at all, leaves it true.
    if (!sectionManager_) return true;
    for (const auto& section : sectionManager_->sections()) {
        if (section.identifier == KRTStartPageSectionSuggestions && !section.isEnabled) return false;
    }
    for (const auto& section : sectionManager_->suggestionsDataSourceSections()) {
        if (section.identifier == KRTStartPageSectionFrequentlyVisited && !section.isEnabled) return false;
    }
    return true;
}

std::shared_ptr<void> KRTStartPageSuggestionsManager::fetchMetadataForSuggestion(
    const KRTStartPageSuggestionItemPtr& suggestion, KRTStartPageSuggestionsProvider::MetadataCompletion completionHandler) {
    auto found = cachedSuggestionsToProviders_.find(suggestion);
    // For a suggestion in no provider's current list the result is null and the completion handler
    // is not called.
    if (found == cachedSuggestionsToProviders_.end()) return nullptr;
    return found->second->fetchMetadataForSuggestion(suggestion, std::move(completionHandler));
}

std::shared_ptr<outside::ui::Node> KRTStartPageSuggestionsManager::attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion) {
    auto found = cachedSuggestionsToProviders_.find(suggestion);
    if (found == cachedSuggestionsToProviders_.end() || !found->second->respondsToAttributionViewForSuggestion()) return nullptr;
    return found->second->attributionViewForSuggestion(suggestion);
}

void KRTStartPageSuggestionsManager::updateVisibleProviders() {
    std::set<std::string> enabled;
    if (sectionManager_) {
        for (const auto& section : sectionManager_->suggestionsDataSourceSections()) {
            if (section.isEnabled) enabled.insert(section.identifier);
        }
    }
    std::set<ProviderPtr> visible;
    for (const auto& provider : providers_) {
        auto identifier = provider->providerSectionIdentifier();
        // A provider without a section identifier never becomes visible.
        if (identifier && enabled.count(*identifier)) visible.insert(provider);
    }
    defaultStartPageVisibleProviders_ = std::move(visible);
}

void KRTStartPageSuggestionsManager::updateCachesForProvider(const ProviderPtr& provider,
                                                             const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) {
    auto& cached = providersToCachedSuggestions_[provider];
    // The old entries go before the list is overwritten, since it is the only record of them. If a
    // provider had A and B and now reports B and C, both A and B are erased, then B and C are
    // added, so A no longer leads to a provider.
    for (const auto& previous : cached) cachedSuggestionsToProviders_.erase(previous);
    cached = suggestions;
    for (const auto& suggestion : suggestions) cachedSuggestionsToProviders_[suggestion] = provider;
}

void KRTStartPageSuggestionsManager::recomputeSuggestions(bool force) {
    std::vector<KRTStartPageSuggestionItemPtr> joined;
    for (const auto& provider : providers_) {
        const auto& cached = providersToCachedSuggestions_[provider];
        // A hidden provider's suggestions stay cached, so they return as soon as its section is
        // enabled again.
        if (defaultStartPageVisibleProviders_.count(provider)) {
            joined.insert(joined.end(), cached.begin(), cached.end());
            KRTOSLogStartPage().info("Adding {} suggestions from provider {} in manager",
                                        {Pub(cached.size()), Pub(outside::runtime::classNameOf(*provider))});
        } else {
            KRTOSLogStartPage().info("Skipping {} suggestions from provider {} in manager",
                                        {Pub(cached.size()), Pub(outside::runtime::classNameOf(*provider))});
        }
        // Taken whether or not the provider is visible, and before the early return below.
        if (provider->providerSectionIdentifier() == KRTStartPageSectionHighlights) highlights_ = cached;
    }
    // Order counts in this comparison. With A and B from a visible provider and C from a hidden
    // one, the joined list is A, B; a change to C leaves it equal and nothing is posted unless
    // forced.
    if (!force && joined == suggestions_) return;
    // Stored before posting, so that observers reading the list find the new one.
    suggestions_ = std::move(joined);
    KRTOSLogStartPage().info("Recomputed {} suggestions in manager", {Pub(suggestions_.size())});
    outside::NotificationCenter::defaultCenter().post(KRTStartPageSuggestionsManagerDidUpdateSuggestionsNotification, this);
}
