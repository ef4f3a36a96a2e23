// Sites the user banned from the For You section, kept as a per-site preference (0 allowed,
// the default; 1 banned) by user-visible host without "www.", and the filter that drops their
// recommendations. It is its own storage and defaults delegate.
//
// Thread-safe: the store serialises the work; completions run on the store's queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Velloway/SyncSupport/KRTPerSitePreferenceManager.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

class KRTForYouPerSitePreferenceManager : public KRTPerSitePreferenceManager,
                                          public KRTPerSitePreferenceManagerStorageDelegate,
                                          public KRTPerSitePreferenceManagerDefaultsDelegate {
public:
    KRTForYouPerSitePreferenceManager() = delete;
    explicit KRTForYouPerSitePreferenceManager(std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store);

    // The recommendations, in input order, whose page host is neither empty nor banned (any
    // stored value for the host counts); none when the store cannot list its domains.
    void allowedForYouRecommendationsFromRecommendations(std::vector<KRTForYouLinkRecommendationPtr> recommendations,
                                                         std::function<void(std::optional<std::vector<KRTForYouLinkRecommendationPtr>>)> completion);
    // Stores `value` for the URL's host without "www.".
    void setPreferenceValue(std::int64_t value, const outside::URL& url, std::function<void(bool)> completion);

    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore() override { return preferencesStore_; }
    std::vector<KRTPerSitePreference> preferences() override { return {preference_}; }
    std::vector<outside::Value> valuesForPreference(const KRTPerSitePreference&) override;
    std::string localizedStringForValue(const outside::Value&, const KRTPerSitePreference&) override { return {}; }
    std::string preferenceNameForPreference(const KRTPerSitePreference&) override;
    outside::Value defaultPreferenceValueForPreferenceIfNotCustomized(const KRTPerSitePreference&) override { return outside::Value(0); }

private:
    const std::shared_ptr<KRTPerSitePreferencesSQLiteStore> preferencesStore_;
    const KRTPerSitePreference preference_;
};
