#include "Outside/Velloway/SyncSupport/KRTPerSitePreferenceManager.h"

#include <algorithm>

void KRTPerSitePreferenceManager::setValue(outside::Value value, const KRTPerSitePreference& preference, std::string domain,
                                           std::function<void(bool)> completion) {
    auto finish = [&](bool ok) {
        if (completion) completion(ok);
    };
    auto store = storageDelegate_ ? storageDelegate_->perSitePreferencesStore() : nullptr;
    if (!store || !defaultsDelegate_ || domain.empty()) return finish(false);
    auto preferences = defaultsDelegate_->preferences();
    auto values = defaultsDelegate_->valuesForPreference(preference);
    if (std::find(preferences.begin(), preferences.end(), preference) == preferences.end() ||
        std::find(values.begin(), values.end(), value) == values.end()) {
        return finish(false);
    }
    store->setPreferenceValue(defaultsDelegate_->preferenceNameForPreference(preference), std::move(domain), std::move(value),
                              [completion](bool ok) {
                                  if (completion) completion(ok);
                              });
}

void KRTPerSitePreferenceManager::getValue(const KRTPerSitePreference& preference, std::string domain,
                                           std::function<void(std::optional<outside::Value>)> completion) {
    auto store = storageDelegate_ ? storageDelegate_->perSitePreferencesStore() : nullptr;
    if (!store || !defaultsDelegate_) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto fallback = defaultsDelegate_->defaultPreferenceValueForPreferenceIfNotCustomized(preference);
    store->getPreferenceValue(defaultsDelegate_->preferenceNameForPreference(preference), std::move(domain),
                              [completion, fallback](std::optional<outside::Value> value) {
                                  if (completion) completion(value ? std::move(value) : std::optional(fallback));
                              });
}
