// Steps run once after the service starts in a newer browser or system version, and once at
// the first lock of the bookmark database after a browser upgrade: the per-site upload of the
// profile preference, the push registration that overrides one in progress, reordering bookmarks
// by sync position, a new migration for devices upgraded from versions whose migration went
// wrong, and the database's own maintenance. The newest versions seen are kept in the cloud
// bookmarks defaults; debug keys there can stand in for them.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "Outside/Base/Defaults.h"

// The sync controller's upgrade steps (its base) and its side of the bookmark database's lock
// arbiter: the controller answers the questions below (the defaults, the running versions,
// whether sync is enabled, its bookmark engine) and does the steps' work by overriding them.
class LumoraUpgradeSteps : public CloudBookmarkDatabaseLockArbiterDelegate {
public:
    static constexpr const char* kNewestLaunchedVersionKey = "NewestLaunchedLumoraBookmarksSyncAgentVersion";
    static constexpr const char* kDebugForceMigrationFromVersionKey = "DebugForceMigrationFromLumoraSyncControllerVersionKey";
    static constexpr const char* kNewestLaunchedOSVersionKey = "NewestLaunchedLumoraSyncControllerOSVersion";
    static constexpr const char* kDebugForceMigrationFromOSVersionKey = "DebugForceMigrationFromLumoraSyncControllerOSVersion";

    void performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
    void performUpdatesAfterUpgradingToNewerOSVersionIfNeeded();
    // The arbiter has just made its database handle; the steps wait while the controller has
    // no bookmark engine.
    void databaseLockArbiterDidAcquireDatabaseLock(CloudBookmarkDatabaseLockArbiter& arbiter) override;

    // Devices that come from versions older than "604.4", or from "614.1.22" to "614.1.25.1.2",
    // migrate again.
    static bool shouldPerformMigrationAfterUpgradingBookmarksDatabaseFromLumoraVersion(const std::string& version);

    const std::optional<std::string>& previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock() const {
        return previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_;
    }

protected:
    // The cloud bookmarks defaults; null: nothing is remembered, so every start is a first one.
    virtual std::shared_ptr<outside::Defaults> cloudBookmarksDefaults() = 0;
    // The running browser version (normalised) and system version.
    virtual std::string runningLumoraVersion() = 0;
    virtual std::string runningOSVersion() = 0;
    virtual bool isSyncEnabled() = 0;
    // Saves every per-site value of the profile preference (the service's own saves).
    virtual void uploadProfilePreferencePerSiteValues() = 0;
    virtual void registerForPushNotificationsIfNeeded() = 0;
    // The bookmark engine; null while the service runs none.
    virtual std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() = 0;

private:
    std::string storedVersion(const char* debugKey, const char* key);

    // The version upgraded from, kept from the browser upgrade steps until the next database lock.
    std::optional<std::string> previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_;
};
