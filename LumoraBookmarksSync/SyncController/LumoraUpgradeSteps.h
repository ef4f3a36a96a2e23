// Steps run once after the service starts in a newer browser or system version, and once at
// the first lock of the bookmark database after a browser upgrade: the per-site upload of the
// profile preference, the push registration that overrides one in progress, reordering bookmarks by sync position, a
// new migration for devices upgraded from versions whose migration went wrong, and the
// database's own maintenance. The newest versions seen are kept in the cloud bookmarks
// defaults; debug keys there can stand in for them.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "Outside/Base/Defaults.h"

class LumoraUpgradeSteps {
public:
    static constexpr const char* kNewestLaunchedVersionKey = "NewestLaunchedLumoraBookmarksSyncAgentVersion";
    static constexpr const char* kDebugForceMigrationFromVersionKey = "DebugForceMigrationFromLumoraSyncControllerVersionKey";
    static constexpr const char* kNewestLaunchedOSVersionKey = "NewestLaunchedLumoraSyncControllerOSVersion";
    static constexpr const char* kDebugForceMigrationFromOSVersionKey = "DebugForceMigrationFromLumoraSyncControllerOSVersion";

    struct Environment {
        std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
        std::string currentVersion;
        std::string currentOSVersion;
        std::function<bool()> isSyncEnabled;
        // Uploads the per-site values of the profile preference (the service's own saves).
        std::function<void()> uploadProfilePreferencePerSiteValues;
        // The browser's defaults' migration of the start page defaults, when its defaults offer
        // one; the browser's defaults on this platform offer none, so the step is left out.
        std::function<void()> migrateStartPageDefaultsIfNeeded;
        std::function<void()> registerForPushNotificationsIfNeeded;
        // Null while the service has no bookmark engine: the database lock steps then wait.
        std::shared_ptr<CloudBookmarkSyncEngine> engine;
    };
    explicit LumoraUpgradeSteps(Environment environment) : environment_(std::move(environment)) {}

    void performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
    void performUpdatesAfterUpgradingToNewerOSVersionIfNeeded();
    // The bookmark database's lock arbiter has just made its handle.
    void databaseLockArbiterDidAcquireDatabaseLock();

    // Devices that come from versions older than "604.4", or from "614.1.22" to "614.1.25.1.2",
    // migrate again.
    static bool shouldPerformMigrationAfterUpgradingBookmarksDatabaseFromLumoraVersion(const std::string& version);

    const std::optional<std::string>& previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock() const {
        return previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_;
    }

private:
    std::string storedVersion(const char* debugKey, const char* key) const;

    Environment environment_;
    // The version upgraded from, kept from the browser upgrade steps until the next database lock.
    std::optional<std::string> previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_;
};
