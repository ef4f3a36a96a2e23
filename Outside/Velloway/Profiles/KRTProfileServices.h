// The browser's profile services that the sync engines tell about profiles added or removed on
// another device: whether the browser has profiles besides the default one, the per-profile
// preferences, and the per-profile data directories.
//
// Called on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class KRTPerSitePreferencesSQLiteStore;

// Answers whether the user made profiles besides the default one.
class KRTProfileProvider {
public:
    virtual ~KRTProfileProvider() = default;
    virtual bool hasMultipleProfiles() const = 0;
};

// The browser's per-profile preferences: the per-site profile preference, kept in the per-site
// preferences store, names for a domain the profile (by its server ID) that opens its pages.
class KRTProfilePreferenceManager {
public:
    static constexpr const char* kProfilePreferenceName = "PerSitePreferencesProfile";

    // Without a store nothing is kept and nothing is removed.
    KRTProfilePreferenceManager(std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store, std::shared_ptr<const KRTProfileProvider> profileProvider);
    virtual ~KRTProfilePreferenceManager() = default;

    // The profile's preferences go: the domains it opened go back to the default profile; when
    // `hasMultipleProfiles` says no other profile remains, every domain does. `completion`
    // (when given) runs on the store's queue once the store is done.
    virtual void didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles);
    void didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles, std::function<void()> completion);

    // The per-site preference that names, for a domain, the profile that opens its pages.
    std::string profilePreference() const { return kProfilePreferenceName; }
    // The name under which the per-site preferences store keeps `preference` (and sync saves it).
    std::string preferenceNameForPreference(const std::string& preference) const { return preference; }
    // Calls `block` with every domain that has a value of `preference` (not the default), in
    // the store's order, on the store's queue; nothing without a store or when it cannot be read.
    void getAllDomainsConfiguredForPreference(const std::string& preference, std::function<void(const std::string& domain)> block) const;
    // The domain's value of `preference`, none when it has none; `completion` runs on the store's
    // queue, after the answers asked for before it.
    void valueOfPreference(const std::string& preference, const std::string& domain,
                           std::function<void(std::optional<outside::Value>)> completion) const;

    const std::shared_ptr<KRTPerSitePreferencesSQLiteStore>& perSitePreferencesStore() const { return store_; }
    const std::shared_ptr<const KRTProfileProvider>& profileProvider() const { return profileProvider_; }

protected:
    // For managers that keep the preferences elsewhere.
    KRTProfilePreferenceManager() = default;

private:
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store_;
    std::shared_ptr<const KRTProfileProvider> profileProvider_;
};

// The data directories of the browser's profiles: one per profile, named by the profile's
// identifier (a UUID) under one root. Other identifiers name no directory and are left alone.
class KRTProfileDataManager {
public:
    explicit KRTProfileDataManager(std::filesystem::path rootDirectory) : root_(std::move(rootDirectory)) {}
    virtual ~KRTProfileDataManager() = default;

    // Makes the profile's directory (owner only) when it is not there.
    virtual void ensureProfileDirectoriesExistForProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier);
    // Removes the profile's directory with everything in it (links removed, never followed).
    virtual void didRemoveProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier);

    // The directory of the profile; empty for an identifier that is not a UUID.
    std::filesystem::path directoryForProfileWithIdentifier(const std::string& profileIdentifier) const;

private:
    std::filesystem::path root_;
};
