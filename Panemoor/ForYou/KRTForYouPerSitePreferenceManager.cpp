/*
 * Supplies one preference to the general per-site preference manager and filters recommendations
 * against the domains stored for it. Writing a value and filtering both reduce the address to a
 * host with the same helper, so a stored host matches on lookup; change both together.
 */
#include "Panemoor/ForYou/KRTForYouPerSitePreferenceManager.h"

#include "Outside/Marrowin/Support/URLPageAddressExtras.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"

KRTForYouPerSitePreferenceManager::KRTForYouPerSitePreferenceManager(std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store)
    : preferencesStore_(std::move(store)), preference_(KRTForYouSitePreferenceIdentifier) {
    // The members are already initialised here, so a delegate callback finds the store and the
    // preference in place.
    setStorageDelegate(this);
    setDefaultsDelegate(this);
}

std::vector<outside::Value> KRTForYouPerSitePreferenceManager::valuesForPreference(const KRTPerSitePreference&) {
    return {outside::Value(0), outside::Value(1)};
}

std::string KRTForYouPerSitePreferenceManager::preferenceNameForPreference(const KRTPerSitePreference&) {
    return KRTPerSitePreferenceNameForYou;
}

void KRTForYouPerSitePreferenceManager::allowedForYouRecommendationsFromRecommendations(
    std::vector<KRTForYouLinkRecommendationPtr> recommendations,
    std::function<void(std::optional<std::vector<KRTForYouLinkRecommendationPtr>>)> completion) {
    // Without a store the completion runs at once on the caller's thread, not from the store's
    // callback.
    if (!preferencesStore_) {
        if (completion) completion(std::nullopt);
        return;
    }
    // The callback captures the list and the completion but not this object, so it does not depend
    // on the manager still being alive.
    preferencesStore_->getAllDomainsConfiguredForPreference(
        KRTPerSitePreferenceNameForYou, [recommendations = std::move(recommendations), completion](std::set<std::string> banned, bool ok) {
            if (!completion) return;
            if (!ok) return completion(std::nullopt);
            std::vector<KRTForYouLinkRecommendationPtr> allowed;
            for (const auto& recommendation : recommendations) {
                auto host = lumora_userVisibleHostWithoutWWWSubdomain(recommendation->pageURL());
                if (!host.empty() && !banned.contains(host)) allowed.push_back(recommendation);
            }
            completion(std::move(allowed));
        });
}

void KRTForYouPerSitePreferenceManager::setPreferenceValue(std::int64_t value, const outside::URL& url, std::function<void(bool)> completion) {
    setValue(outside::Value(value), preference_, lumora_userVisibleHostWithoutWWWSubdomain(url), std::move(completion));
}
