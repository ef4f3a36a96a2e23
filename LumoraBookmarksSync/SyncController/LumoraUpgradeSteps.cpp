#include "LumoraBookmarksSync/SyncController/LumoraUpgradeSteps.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/Support/VersionStrings.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"

using outside::log::Pub;

std::string LumoraUpgradeSteps::storedVersion(const char* debugKey, const char* key) {
    auto defaults = cloudBookmarksDefaults();
    for (const char* k : {debugKey, key}) {
        if (!defaults) break;
        if (auto value = defaults->objectForKey(k); value && value->asString()) return *value->asString();
    }
    return "0.0.0";
}

bool LumoraUpgradeSteps::shouldPerformMigrationAfterUpgradingBookmarksDatabaseFromLumoraVersion(const std::string& version) {
    return lumora_isVersionStringGreaterThanVersionString("604.4", version) ||
           lumora_isVersionStringBetweenVersionStrings(version, "614.1.22", "614.1.25.1.2");
}

void LumoraUpgradeSteps::performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded() {
    const std::string previous = storedVersion(kDebugForceMigrationFromVersionKey, kNewestLaunchedVersionKey);
    const std::string current = runningLumoraVersion();
    if (!lumora_isVersionStringGreaterThanVersionString(current, previous)) return;
    lumora_cloudBookmarksLog().notice("Performing updates after upgrading from version {} to {}", {Pub(previous), Pub(current)});
    // Stored when the steps end, however they end, so the next start sees this version.
    KRTScopeExitHandler storeCurrentVersion([defaults = cloudBookmarksDefaults(), current] {
        if (defaults) defaults->setObject(outside::Value(current), kNewestLaunchedVersionKey);
    });
    if (lumora_isVersionStringGreaterThanVersionString("618.1.9", previous)) uploadProfilePreferencePerSiteValues();
    previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_ = previous;
    // The browser's defaults on this platform offer no migration of the start page defaults, so
    // that step finds nothing to call.
    if (lumora_isVersionStringGreaterThanVersionString("625.1.12", previous) && isSyncEnabled()) registerForPushNotificationsIfNeeded();
}

void LumoraUpgradeSteps::performUpdatesAfterUpgradingToNewerOSVersionIfNeeded() {
    const std::string previous = storedVersion(kDebugForceMigrationFromOSVersionKey, kNewestLaunchedOSVersionKey);
    const std::string current = runningOSVersion();
    if (!lumora_isVersionStringGreaterThanVersionString(current, previous)) return;
    if (auto defaults = cloudBookmarksDefaults()) defaults->setObject(outside::Value(current), kNewestLaunchedOSVersionKey);
}

void LumoraUpgradeSteps::databaseLockArbiterDidAcquireDatabaseLock(CloudBookmarkDatabaseLockArbiter&) {
    auto engine = bookmarkSyncCoordinator();
    if (!previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_ || !engine) return;
    const std::string previous = std::move(*previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_);
    previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_.reset();
    if (lumora_isVersionStringGreaterThanVersionString("614.4.6", previous)) engine->reorderAllBookmarksUsingSyncPosition();
    // The versions whose migration went wrong are versions upgraded from, so the check is given
    // the previous version (given the running one, it could never answer true again).
    if (engine->localMigrationState() != 0 && shouldPerformMigrationAfterUpgradingBookmarksDatabaseFromLumoraVersion(previous)) {
        lumora_cloudBookmarksLog().notice("Resetting the local migration state after upgrading from version {}", {Pub(previous)});
        engine->resetDeviceIdentifier();
        engine->setLocalMigrationState(0);
    }
    // The engine opens the arbiter's database, runs the accessor's maintenance after `previous`
    // and closes it, saving when the maintenance changed something.
    engine->performMaintenanceAfterVersion(previous);
}
