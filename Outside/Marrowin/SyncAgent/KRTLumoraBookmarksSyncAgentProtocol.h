// The sync service's named service as the browser reaches it: bookmark syncs and migration,
// push registration, generated extension syncs and the settings methods so far.
// Callers must hold the sync-agent entitlement; the service refuses connections without it.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

// The cloud record database container of the browser's settings.
inline constexpr const char* KRTCloudSettingContainerIdentifier = "com.zantic.Lumora.Settings";
// The containers of the browser's bookmarks and of its cloud tabs (end-to-end encrypted).
inline constexpr const char* KRTCloudBookmarkContainerIdentifier = "com.zantic.Lumora.Bookmarks";
inline constexpr const char* KRTCloudTabMorwenContainerIdentifier = "com.zantic.Lumora.CloudTabs";
// The push topic of a container of the cloud record database.
inline constexpr const char* KRTNimbraContainerPushTopicPrefix = "com.zantic.nimbra-container.";

namespace KRTLumoraBookmarksSyncAgentProtocol {

inline constexpr const char* serviceName = "com.zantic.LumoraBookmarksSyncAgent";
inline constexpr const char* entitlement = "com.zantic.private.lumora.can-use-bookmarks-sync-agent";

inline constexpr const char* fetchCloudSettingsChangesImmediately = "fetchCloudSettingsChangesImmediately";
inline constexpr const char* saveCloudSettingWithDictionaryRepresentation = "saveCloudSettingWithDictionaryRepresentation:successCompletionHandler:";
inline constexpr const char* saveCloudPerSiteSettingWithDictionaryRepresentation =
    "saveCloudPerSiteSettingWithDictionaryRepresentation:successCompletionHandler:";
inline constexpr const char* syncDownLumoraSettingsSyncWithCompletion = "syncDownLumoraSettingsSyncWithCompletion:";
inline constexpr const char* syncUpLumoraSettingsSyncWithCompletion = "syncUpLumoraSettingsSyncWithCompletion:";
inline constexpr const char* syncUpLumoraPerSiteSettingsSyncWithCompletion = "syncUpLumoraPerSiteSettingsSyncWithCompletion:";
// The same as the settings sync-down; never replies.
inline constexpr const char* syncDownLumoraPerSiteSettingsSyncWithCompletion = "syncDownLumoraPerSiteSettingsSyncWithCompletion:";
// Forgets the sync data of every per-site setting (entitled callers only).
inline constexpr const char* deletePerSiteSettingsSyncData = "deletePerSiteSettingsSyncData";
inline constexpr const char* userAccountDidChange = "userAccountDidChange:";
inline constexpr const char* scheduleCloudBackgroundImageSaveWithURL =
    "scheduleCloudBackgroundImageSaveWithURL:isLightAppearance:successCompletionHandler:";
inline constexpr const char* triggerImmediateBackgroundImageSaveIfApplicable = "triggerImmediateBackgroundImageSaveIfApplicable";
inline constexpr const char* deleteBackgroundImageFromSkyledgerWithCompletionHandler = "deleteBackgroundImageFromSkyledgerWithCompletionHandler:";
inline constexpr const char* deleteBackgroundImageDirectory = "deleteBackgroundImageDirectory";
inline constexpr const char* registerForPushNotificationsIfNeeded = "registerForPushNotificationsIfNeeded";
inline constexpr const char* userDidUpdateBookmarkDatabase = "userDidUpdateBookmarkDatabase";
inline constexpr const char* userDidUpdateBookmarkDatabaseDuringFeatureTextMigration = "userDidUpdateBookmarkDatabaseDuringFeatureTextMigration";
inline constexpr const char* forceBookmarkSync = "forceBookmarkSync";
// Replies (state, migrator device identifier or null, error or null).
inline constexpr const char* fetchRemoteMigrationStateWithCompletionHandler = "fetchRemoteMigrationStateWithCompletionHandler:";
inline constexpr const char* observeRemoteMigrationStateForSecondaryMigration = "observeRemoteMigrationStateForSecondaryMigration";
inline constexpr const char* beginMigrationFromDAV = "beginMigrationFromDAV";
inline constexpr const char* userDidUpdateVimbleExtensionsDatabase = "userDidUpdateVimbleExtensionsDatabase";
// A report dictionary; the empty reply comes once the upload ended, whether or not it worked.
inline constexpr const char* syncWebCompatibilityFeedbackUp = "syncWebCompatibilityFeedbackUp:withCompletion:";
inline constexpr const char* syncErasquillFeedbackUp = "syncErasquillFeedbackUp:withCompletion:";
// Cloud tabs and extension states. Device lists are arrays of {"UUIDString", "Dictionary"}.
inline constexpr const char* saveTabsForCurrentDevice = "saveTabsForCurrentDeviceWithDictionaryRepresentation:deviceUUIDString:completionHandler:";
inline constexpr const char* saveCloudTabCloseRequest =
    "saveCloudTabCloseRequestWithDictionaryRepresentation:closeRequestUUIDString:completionHandler:";
inline constexpr const char* deleteDevicesWithUUIDStrings = "deleteDevicesWithUUIDStrings:completionHandler:";
inline constexpr const char* deleteCloudTabCloseRequestsWithUUIDStrings = "deleteCloudTabCloseRequestsWithUUIDStrings:completionHandler:";
inline constexpr const char* fetchSyncedCloudTabDevicesAndCloseRequests = "fetchSyncedCloudTabDevicesAndCloseRequestsWithCompletionHandler:";
inline constexpr const char* fetchCloudTabDevicesAndCloseRequests = "fetchCloudTabDevicesAndCloseRequests";
inline constexpr const char* getCloudTabDevices = "getCloudTabDevicesWithCompletionHandler:";
inline constexpr const char* clearServerChangeToken = "clearServerChangeTokenWithCompletionHandler:";
inline constexpr const char* getCloudTabContainerMorwenState = "getCloudTabContainerMorwenStateWithCompletionHandler:";
inline constexpr const char* saveExtensionStates = "saveExtensionStatesWithDictionaryRepresentation:forDevice:completionHandler:";
inline constexpr const char* saveExtensionDevice = "saveExtensionDeviceWithDictionaryRepresentation:completionHandler:";
inline constexpr const char* getCloudExtensionStates = "getCloudExtensionStatesWithCompletionHandler:";
inline constexpr const char* deleteCloudExtensionDevices = "deleteCloudExtensionDevicesWithUUIDStrings:completionHandler:";
inline constexpr const char* deleteCloudExtensionStatesDatabase = "deleteCloudExtensionStatesDatabaseWithCompletionHandler:";
// Tab groups: the focus filters' entities (arrays of dictionaries) and the browser's sync request.
inline constexpr const char* fetchProfileEntities = "fetchProfileEntitiesWithCompletion:";
inline constexpr const char* fetchTabGroupEntities = "fetchTabGroupEntitiesWithCompletion:";
inline constexpr const char* triggerLumoraTabGroupSync = "triggerLumoraTabGroupSync";
inline constexpr const char* triggerLumoraForeglimpseTabGroupSync = "triggerLumoraForeglimpseTabGroupSync";
// The sync test tool's operations (each replies with an error or null).
inline constexpr const char* resetToDAVDatabase = "resetToDAVDatabaseWithCompletionHandler:";
inline constexpr const char* clearLocalDataIncludingMigrationState = "clearLocalDataIncludingMigrationState:completionHandler:";
inline constexpr const char* generateDAVServerIDsForExistingBookmarks = "generateDAVServerIDsForExistingBookmarksWithCompletionHandler:";
inline constexpr const char* migrateToSkyledger = "migrateToSkyledgerWithCompletionHandler:";
// Replies with the diagnostics report (a JSON string) or null.
inline constexpr const char* collectDiagnosticsData = "collectDiagnosticsDataWithCompletionHandler:";
// (print by dates, live only, print tree, print property list, write to file, an open file
// descriptor); replies with an error or null. The file is one the caller opened and passes over
// the connection, not a URL: the service writes to no path a caller names. With write to file
// the property-list document goes into it (the dump's messages to the service's own standard
// output); otherwise the dump's listing does.
inline constexpr const char* dumpSkyledgerDataPrintByDates =
    "dumpSkyledgerDataPrintByDates:liveOnly:printTree:printPlist:writeToFile:atFileURL:completionHandler:";
// Clears the browser's container folder; replies with an error or null.
inline constexpr const char* deleteLumoraContainerData = "deleteLumoraContainerDataWithCompletionHandler:";
// Replies whether the settings container supports end-to-end encryption.
inline constexpr const char* getCloudSettingsContainerMorwenState = "getCloudSettingsContainerMorwenStateWithCompletionHandler:";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("KRTLumoraBookmarksSyncAgentProtocol");
        made->addMethod(fetchCloudSettingsChangesImmediately, 0, false)
            .addMethod(saveCloudSettingWithDictionaryRepresentation, 1, true)
            .addMethod(saveCloudPerSiteSettingWithDictionaryRepresentation, 1, true)
            .addMethod(syncDownLumoraSettingsSyncWithCompletion, 0, true)
            .addMethod(syncUpLumoraSettingsSyncWithCompletion, 0, true)
            .addMethod(syncUpLumoraPerSiteSettingsSyncWithCompletion, 0, true)
            .addMethod(syncDownLumoraPerSiteSettingsSyncWithCompletion, 0, true)
            .addMethod(deletePerSiteSettingsSyncData, 0, false)
            .addMethod(userAccountDidChange, 1, false)
            .addMethod(scheduleCloudBackgroundImageSaveWithURL, 2, true)
            .addMethod(triggerImmediateBackgroundImageSaveIfApplicable, 0, false)
            .addMethod(deleteBackgroundImageFromSkyledgerWithCompletionHandler, 0, true)
            .addMethod(deleteBackgroundImageDirectory, 0, false)
            .addMethod(registerForPushNotificationsIfNeeded, 0, false)
            .addMethod(userDidUpdateBookmarkDatabase, 0, false)
            .addMethod(userDidUpdateBookmarkDatabaseDuringFeatureTextMigration, 0, false)
            .addMethod(forceBookmarkSync, 0, false)
            .addMethod(fetchRemoteMigrationStateWithCompletionHandler, 0, true)
            .addMethod(observeRemoteMigrationStateForSecondaryMigration, 0, false)
            .addMethod(beginMigrationFromDAV, 0, false)
            .addMethod(userDidUpdateVimbleExtensionsDatabase, 0, false)
            .addMethod(syncWebCompatibilityFeedbackUp, 1, true)
            .addMethod(syncErasquillFeedbackUp, 1, true)
            .addMethod(saveTabsForCurrentDevice, 2, true)
            .addMethod(saveCloudTabCloseRequest, 2, true)
            .addMethod(deleteDevicesWithUUIDStrings, 1, true)
            .addMethod(deleteCloudTabCloseRequestsWithUUIDStrings, 1, true)
            .addMethod(fetchSyncedCloudTabDevicesAndCloseRequests, 0, true)
            .addMethod(fetchCloudTabDevicesAndCloseRequests, 0, false)
            .addMethod(getCloudTabDevices, 0, true)
            .addMethod(clearServerChangeToken, 0, true)
            .addMethod(getCloudTabContainerMorwenState, 0, true)
            .addMethod(saveExtensionStates, 2, true)
            .addMethod(saveExtensionDevice, 1, true)
            .addMethod(getCloudExtensionStates, 0, true)
            .addMethod(deleteCloudExtensionDevices, 1, true)
            .addMethod(deleteCloudExtensionStatesDatabase, 0, true)
            .addMethod(fetchProfileEntities, 0, true)
            .addMethod(fetchTabGroupEntities, 0, true)
            .addMethod(triggerLumoraTabGroupSync, 0, false)
            .addMethod(triggerLumoraForeglimpseTabGroupSync, 0, false)
            .addMethod(getCloudSettingsContainerMorwenState, 0, true)
            .addMethod(resetToDAVDatabase, 0, true)
            .addMethod(clearLocalDataIncludingMigrationState, 1, true)
            .addMethod(generateDAVServerIDsForExistingBookmarks, 0, true)
            .addMethod(migrateToSkyledger, 0, true)
            .addMethod(collectDiagnosticsData, 0, true)
            .addMethod(dumpSkyledgerDataPrintByDates, 6, true)
            .addMethod(deleteLumoraContainerData, 0, true);
        return made;
    }();
    return i;
}

}  // namespace KRTLumoraBookmarksSyncAgentProtocol
