/*
 * Hands a per-site setting to the store once the defaults delegate confirms both preference and
 * value, and reports the outcome through an optional completion.
 */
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
    // An unlisted preference or a value not offered for it is reported as false without writing to
    // the store.
    if (std::find(preferences.begin(), preferences.end(), preference) == preferences.end() ||
        std::find(values.begin(), values.end(), value) == values.end()) {
        return finish(false);
    }
    store->setPreferenceValue(defaultsDelegate_->preferenceNameForPreference(preference), std::move(domain), std::move(value),
                              [completion](bool ok) {
                                  // completion is captured by copy, so it stays valid if the store
                                  // answers after this method returns.
                                  if (completion) completion(ok);
                              });
}
