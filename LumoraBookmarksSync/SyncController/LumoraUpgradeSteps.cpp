#include "LumoraBookmarksSync/SyncController/LumoraUpgradeSteps.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/Support/VersionStrings.h"

using outside::log::Pub;

std::string LumoraUpgradeSteps::storedVersion(const char* debugKey, const char* key) const {
    auto& defaults = environment_.cloudBookmarksDefaults;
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
    const std::string& current = environment_.currentVersion;
    if (!lumora_isVersionStringGreaterThanVersionString(current, previous)) return;
    lumora_cloudBookmarksLog().notice("Performing updates after upgrading from version {} to {}", {Pub(previous), Pub(current)});
    if (lumora_isVersionStringGreaterThanVersionString("618.1.9", previous) && environment_.uploadProfilePreferencePerSiteValues) {
        environment_.uploadProfilePreferencePerSiteValues();
    }
    previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_ = previous;
    if (environment_.migrateStartPageDefaultsIfNeeded) environment_.migrateStartPageDefaultsIfNeeded();
    if (lumora_isVersionStringGreaterThanVersionString("625.1.12", previous) && environment_.isSyncEnabled && environment_.isSyncEnabled() &&
        environment_.registerForPushNotificationsIfNeeded) {
        environment_.registerForPushNotificationsIfNeeded();
    }
    // Stored once the steps are done, so a step that is interrupted runs again next time.
    if (environment_.cloudBookmarksDefaults) environment_.cloudBookmarksDefaults->setObject(outside::Value(current), kNewestLaunchedVersionKey);
}

void LumoraUpgradeSteps::performUpdatesAfterUpgradingToNewerOSVersionIfNeeded() {
    const std::string previous = storedVersion(kDebugForceMigrationFromOSVersionKey, kNewestLaunchedOSVersionKey);
    if (!lumora_isVersionStringGreaterThanVersionString(environment_.currentOSVersion, previous)) return;
    if (environment_.cloudBookmarksDefaults) {
        environment_.cloudBookmarksDefaults->setObject(outside::Value(environment_.currentOSVersion), kNewestLaunchedOSVersionKey);
    }
}

void LumoraUpgradeSteps::databaseLockArbiterDidAcquireDatabaseLock() {
    if (!previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_ || !environment_.engine) return;
    const std::string previous = std::move(*previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_);
    previousNewestVersionForUpgradeChecksOnBookmarkDatabaseUnlock_.reset();
    auto& engine = *environment_.engine;
    if (lumora_isVersionStringGreaterThanVersionString("614.4.6", previous)) engine.reorderAllBookmarksUsingSyncPosition();
    // The versions whose migration went wrong are versions upgraded from, so the check is given
    // the previous version (given the running one, it could never answer true again).
    if (engine.localMigrationState() != 0 && shouldPerformMigrationAfterUpgradingBookmarksDatabaseFromLumoraVersion(previous)) {
        lumora_cloudBookmarksLog().notice("Resetting the local migration state after upgrading from version {}", {Pub(previous)});
        engine.resetDeviceIdentifier();
        engine.setLocalMigrationState(0);
    }
    engine.performMaintenanceAfterVersion(previous);
}
