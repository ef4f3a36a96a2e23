// The base of the browser's per-site preference managers: one manager keeps the values of a few
// preferences per domain in the per-site preferences store. Which preferences there are, what
// values each may take, their names in the store and their defaults come from the defaults
// delegate; the store from the storage delegate. Subclasses are usually both delegates.
//
// Thread-safe: the store serialises its work; completions run on the store's queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

class KRTPerSitePreference {
public:
    explicit KRTPerSitePreference(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    friend bool operator==(const KRTPerSitePreference&, const KRTPerSitePreference&) = default;

private:
    std::string identifier_;
};

class KRTPerSitePreferenceManagerStorageDelegate {
public:
    virtual ~KRTPerSitePreferenceManagerStorageDelegate() = default;
    virtual std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore() = 0;
};

class KRTPerSitePreferenceManagerDefaultsDelegate {
public:
    virtual ~KRTPerSitePreferenceManagerDefaultsDelegate() = default;
    virtual std::vector<KRTPerSitePreference> preferences() = 0;
    virtual std::vector<outside::Value> valuesForPreference(const KRTPerSitePreference& preference) = 0;
    virtual std::string localizedStringForValue(const outside::Value& value, const KRTPerSitePreference& preference) = 0;
    // The name the store keeps the preference's values under.
    virtual std::string preferenceNameForPreference(const KRTPerSitePreference& preference) = 0;
    virtual outside::Value defaultPreferenceValueForPreferenceIfNotCustomized(const KRTPerSitePreference& preference) = 0;
};

class KRTPerSitePreferenceManager {
public:
    virtual ~KRTPerSitePreferenceManager() = default;

    // The delegates are not owned: they outlive the manager (subclasses pass themselves).
    void setStorageDelegate(KRTPerSitePreferenceManagerStorageDelegate* delegate) { storageDelegate_ = delegate; }
    void setDefaultsDelegate(KRTPerSitePreferenceManagerDefaultsDelegate* delegate) { defaultsDelegate_ = delegate; }

    // Stores `value` for `domain`. Fails (completion with false) without a store or delegate,
    // for a preference the defaults delegate does not list, and for a value it does not offer.
    void setValue(outside::Value value, const KRTPerSitePreference& preference, std::string domain, std::function<void(bool)> completion);

private:
    KRTPerSitePreferenceManagerStorageDelegate* storageDelegate_ = nullptr;
    KRTPerSitePreferenceManagerDefaultsDelegate* defaultsDelegate_ = nullptr;
};
