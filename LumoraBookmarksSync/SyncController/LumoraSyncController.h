// The sync service's controller, settings side: saves of single settings and per-site settings
// made in the browser, settings sync runs (on a push, on request, after account changes), the
// upload of everything, and the merge of the first full fetch with the local settings. It is
// the settings sync coordinator's delegate and owns the local side through the browser's
// settings engine.
//
// Public calls may come from any queue (each connection's own); state lives on the main queue,
// saves are handed to the coordinator from the customization sync queue.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabAndExtensionOperations.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncArbiter.h"
#include "LumoraBookmarksSync/CloudTabs/TabGroupSyncRuns.h"
#include "LumoraBookmarksSync/Feedback/CloudFeedbackSyncCoordinators.h"
#include "LumoraBookmarksSync/Service/LumoraBookmarkToolOperations.h"
#include "LumoraBookmarksSync/SyncController/DetectedSyncProblems.h"
#include "LumoraBookmarksSync/SyncController/LumoraBookmarkSyncTriggers.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"
#include "LumoraBookmarksSync/SyncController/LumoraUpgradeSteps.h"
#include "LumoraBookmarksSync/SyncController/PushNotificationSyncDelay.h"
#include "LumoraBookmarksSync/SyncController/SkyledgerSubscriptionRegistration.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/SyncSupport/KRTSettingsSyncEngineAccess.h"

// What starts a sync.
enum class LumoraSyncTrigger : std::uint64_t {
    UserDidUpdateDatabase = 0,
    ReceivedPushNotification = 1,
    LocalClientFinishedSyncing = 2,
    AccountAdded = 3,
    AccountModified = 4,
    PCSIdentitiesChanged = 5,
    UpdateMigration = 6,
};
const char* descriptionForLumoraSyncTrigger(LumoraSyncTrigger trigger);

enum class LumoraAccountChangeType : std::int64_t { Added = 0, Deleted = 1, Modified = 2 };

class CloudExtensionStore;
class CloudExtensionSyncCoordinator;
class CloudVimbleExtensionStore;
class CloudVimbleExtensionSyncCoordinator;
class KRTVimbleExtensionsDatabaseController;
class KRTSkyledgerContainerMorwenObserver;
class CloudBookmarkStore;
class KRTDiagnosticStateCollector;

// The controller is also the service's database subscription registration (its base), whose
// databases it gives from its containers and whose questions it answers, its cloud tab and
// extension state operations (its base too), whose engines it makes and whose questions it
// answers, its detected bookmark sync problems and hierarchy checks, and its upgrade steps,
// whose work it does at the first lock of the bookmark database as the lock arbiter's delegate,
// its test tool, diagnostics and deletion operations, whose bookmark side it gives, and its
// bookmark side (bookmark and generated extension syncs, the remote migration state and the
// migration), which drives the bookmark engine it is given. It listens on the sync agent's named service, accepts the connections of entitled clients and
// is the object each of them calls.
class LumoraSyncController : public CloudSettingSyncCoordinatorDelegate,
                             public outside::ipc::ListenerDelegate,
                             public outside::ipc::ExportedObject,
                             public SkyledgerSubscriptionRegistration,
                             public CloudTabAndExtensionOperations,
                             public CloudTabSyncArbiterDelegate,
                             public CloudTabGroupSyncManagerDelegate,
                             public DetectedSyncProblems,
                             public LumoraUpgradeSteps,
                             public LumoraBookmarkToolOperations,
                             public LumoraBookmarkSyncTriggers,
                             public std::enable_shared_from_this<LumoraSyncController> {
public:
    struct Configuration {
        std::shared_ptr<CloudSettingStore> settingsStore;
        std::shared_ptr<CloudSettingSyncCoordinator> settingsSyncCoordinator;
        std::shared_ptr<KRTSettingsSyncEngineAccess> settingsSyncEngine;
        std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferencesStore;
        // This device's identifier in per-site setting generations (empty: a new one for this
        // launch; tests name their devices).
        std::string perSiteSettingsDeviceIdentifier;
        // The service's own defaults (database change tokens per container).
        std::shared_ptr<outside::Defaults> serviceDefaults;
        // The signed-in account (keyed hashes); the controller compares it with the last one
        // before a changed-zone check.
        std::shared_ptr<LumoraAccountStore> accountStore;
        // The bookmarks container and its zone, when the service runs the bookmark engine: its
        // pushes lead to a check of its changed zones, and a changed bookmarks zone to a
        // bookmark sync through the bookmark sync triggers.
        std::shared_ptr<QSContainer> bookmarksContainer;
        std::optional<QSRecordZoneID> bookmarksRecordZoneID;
        // How long a push hint waits for more before the changed zones are checked.
        outside::dispatch::Duration pushSyncDelay = std::chrono::seconds(5);
        // How long a new start page background image waits for a newer one before it is uploaded.
        outside::dispatch::Duration backgroundImageSaveDelay = std::chrono::seconds(7);
        // Where the background image is copied from its open file for the upload; empty: the
        // settings container's asset cache.
        std::filesystem::path backgroundImageUploadDirectory;
        // Where nothing else keeps the device's end-to-end identities current: asked to take on
        // the account's new ones when a sync stops on them (the account's
        // QSIdentitiesDidUpdateNotification then ends the wait). Null: something else does.
        std::function<void()> takeOnNewIdentities;
        // The generated extensions' local database; the user's own when not given.
        std::shared_ptr<KRTVimbleExtensionsDatabaseController> vimbleExtensionsDatabaseController;
        // The end-to-end cloud tabs container, when the service has one: the cloud tab engine
        // moves there while the account's security state allows it (else it keeps to the
        // bookmarks container).
        std::shared_ptr<QSContainer> cloudTabsMorwenContainer;
        // The named service of the browser's launch agent, which holds the device's push
        // connection for this service and passes local changes on to its other clients; empty:
        // the controller has no launch agent connection.
        std::string launchAgentServiceName;
        // Where the controller's background activities are registered. Null: the end-to-end
        // cloud tab fetch retry goes to the program's shared scheduler, and the subscription
        // registration checks in no activity.
        outside::ipc::ActivityScheduler* scheduler = nullptr;
        // The bookmark engine's store: an account change forgets its cached zone.
        std::shared_ptr<CloudBookmarkStore> bookmarkStore;
        // Tells the browser of a change (a notification name and its details); null:
        // system-wide, as the browser listens for it.
        std::function<void(const std::string&, const outside::Value::Dictionary&)> postSyncAgentNotification;
        // The cloud bookmarks defaults: the debug switches of the detected problems and the
        // hierarchy checks, and the versions the upgrade steps remember. Null: the switches are
        // off and nothing is remembered.
        std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
        // The local bookmark database the hierarchy checks read, and the bookmark engine the
        // database lock's upgrade steps use, when the service runs the bookmark engine.
        std::optional<KRTBookmarkDBAccess> bookmarkDatabaseAccessor;
        std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator;
        // The browser's defaults, where generated extension sync can be turned off.
        std::shared_ptr<outside::Defaults> browserDefaults;
        // The bookmark engine's migration coordinator, which the test tool's assistant uses.
        std::shared_ptr<CloudBookmarksMigrationCoordinator> bookmarksMigrationCoordinator;
    };

    static std::shared_ptr<LumoraSyncController> make(Configuration configuration);
    // The identifier this launch's per-site setting changes carry in their generations.
    const std::string& perSiteSettingsDeviceIdentifier() const { return configuration_.perSiteSettingsDeviceIdentifier; }
    ~LumoraSyncController() override = default;

    // Tells the holder of the service's push connection which topics it wants delivered: all
    // of them while sync is enabled, none otherwise. Called after each account change and once
    // every database subscription is registered. The controller itself does nothing here.
    void updatePushTopicSubscriptions() override {}

    // Whether the primary account has the bookmarks data class on: false without a primary
    // account (and so without an account store). The account store is asked once
    // and its answer kept until `setNeedsDataclassEnabledCheck` (an added, modified or deleted
    // account, and each subscription registration attempt). Main queue.
    bool isSyncEnabled() override;
    // The next `isSyncEnabled` asks the account store again (main queue).
    void setNeedsDataclassEnabledCheck() { needsDataclassEnabledCheck_ = true; }
    // Whether the connection whose call this thread is handling holds the sync agent's
    // entitlement (a number whose boolean value is true); logged when not. Outside a
    // connection's call there is none, so the service's own work never passes for a caller's.
    bool _hasEntitlementForSensitiveOperation() const;

    // Makes the listener of the sync agent's named service (`_ipcListener`), with the controller
    // as its delegate, and resumes it. Once, when the service is ready for its clients.
    outside::Result<outside::ipc::Listener::Ptr> startListening();
    // The listener's question: connections through any other listener are refused without a
    // log; a client without the sync agent's entitlement is refused and logged; any other has
    // the interface set up and is accepted.
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    // Exports the service's interface (with the tab group protocol's argument rules) and the
    // controller on `connection`, and resumes it. No invalidation or interruption handler: a
    // connection that goes away just stops calling.
    void _setUpSyncAgentInterfaceOnConnection(const outside::ipc::Connection::Ptr& connection);
    // A connection's call, on its queue: the controller's own methods, and those it does not
    // implement forwarded to the tab group manager.
    void invoke(outside::ipc::Invocation& invocation) override;
    // The bookmark engine's store, when the service runs the bookmark engine.
    std::shared_ptr<CloudBookmarkStore> bookmarkStore() override { return configuration_.bookmarkStore; }

    // The connection to the launch agent (null when the controller has none, or once it was
    // invalidated; it is never made again).
    std::shared_ptr<outside::ipc::Connection> lumoraLaunchAgentConnection() const;
    // The launch agent's remote object; calls through it are one-way, and a failure is logged.
    // Without a connection the proxy sends nothing.
    outside::ipc::RemoteProxy launchAgentProxy() const;
    // Tells the other local clients, through the launch agent, that something changed under
    // `topic` (after a local change was saved, or a push this controller received itself).
    void syncOtherClientsWithPushTopic(const std::string& topic) const;
    // The push topic of `container`.
    static std::string pushTopicForContainer(const QSContainer& container) { return container.pushTopic(); }
    // The first of `pushContainers` whose push topic `topic` matches; null when none does.
    std::shared_ptr<QSContainer> updatedContainerForPushTopic(const std::string& topic) const;
    // A topic matches a container when it ends with the container's push topic bundle
    // identifier (its option, else its identifier).
    static bool topicMatchesPushTopicForContainer(const std::string& topic, const QSContainer& container);
    // The launch agent's calls. A push (a hint: it names a topic and its subscription) and a
    // local notification (another local client's change, for a caller that holds the
    // entitlement) each lead to a check of the container's changed zones after the push
    // delay; unknown topics and pushes while sync is off are dropped.
    void didReceiveIncomingMessageForSubscriptionID(const std::string& subscriptionID, const std::string& topic,
                                                    const outside::Value::Dictionary& userInfo);
    void didReceiveLocalNotificationWithPushTopic(const std::string& topic);

    // The generated extension engine the controller made on the settings container; the
    // bookmark sync triggers drive it.
    const std::shared_ptr<CloudVimbleExtensionStore>& vimbleExtensionStore() const { return vimbleExtensionStore_; }
    const std::shared_ptr<CloudVimbleExtensionSyncCoordinator>& vimbleExtensionSyncCoordinator() const { return vimbleExtensionSyncCoordinator_; }
    // The serial queue (user-initiated) on which a cloud request that failed for a passing
    // reason is sent again: the database-change fetches' and the subscription requests'.
    const outside::dispatch::QueuePtr& operationDispatchQueue() const { return operationDispatchQueue_; }
    // The operation queue (utility) on the dispatch queue that runs those requests.
    const std::shared_ptr<QSOperationQueue>& operationQueue() const { return operationQueue_; }
    // The cloud tab engine and the extension state engine the controller made, or others in
    // their place (before connections are accepted; a cloud tab arbiter of its own kind then
    // still needs the controller as its delegate). Given none of either, it keeps its own: the
    // controller always has both.
    void setCloudTabEngines(std::shared_ptr<CloudTabSyncArbiting> arbiter, std::shared_ptr<CloudExtensionSyncCoordinating> extensions) {
        if (arbiter) tabSyncArbiter_ = std::move(arbiter);
        if (extensions) extensionsSyncCoordinator_ = std::move(extensions);
    }
    // Tells the browser: through the configuration's poster, else system-wide.
    void postNotification(const std::string& name) override;
    // An engine stopped on identities that need an update (111): waits for the identity update
    // (once) and then syncs the engines again.
    void didReceiveUnsyncedVaultringSkyledgerError() override;
    const std::shared_ptr<TabGroupSyncRuns>& tabGroupSyncRuns() const { return tabGroupSyncRuns_; }
    // Tab groups: makes the service's one tab group sync manager for the tab collection of
    // `configuration` and the tab group sync runs around it (`runs` without its manager and
    // collection); the controller answers the manager as its delegate. Once, before connections
    // are accepted. Tab group pushes (a changed zone the manager handles) then sync through it.
    void makeTabGroupSyncManager(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                 CloudTabGroupSyncManager::Options options, TabGroupSyncRuns::Environment runs);
    const std::shared_ptr<CloudTabGroupSyncManager>& tabGroupSyncManager() const { return tabGroupSyncManager_; }
    void setFeedbackSyncCoordinators(std::shared_ptr<CloudWebCompatibilityFeedbackSyncCoordinator> webCompatibility,
                                     std::shared_ptr<CloudErasquillFeedbackSyncCoordinator> erasquill) {
        webCompatibilityFeedbackSyncCoordinator_ = std::move(webCompatibility);
        erasquillFeedbackSyncCoordinator_ = std::move(erasquill);
    }
    // Connection methods: upload one report each; `completion` comes whether or not it worked.
    void syncWebCompatibilityFeedbackUp(outside::Value::Dictionary report, std::function<void()> completion);
    void syncErasquillFeedbackUp(outside::Value::Dictionary report, std::function<void()> completion);
    // Connection method (its caller checked): whether the settings container supports
    // end-to-end encryption; false when that cannot be told.
    void getCloudSettingsContainerMorwenStateWithCompletionHandler(std::function<void(bool)> reply);
    // Connection method: registers every database subscription afresh, overriding an attempt
    // in progress.
    void registerForPushNotificationsIfNeeded() override;
    // After an upgrade from a version that did not sync it: saves every per-site value of the
    // profile preference, each in one settings operation group. These saves are the service's
    // own, so no caller's entitlement is asked for; without end-to-end encryption nothing is
    // saved, as for every per-site save.
    void uploadProfilePreferencePerSiteValues() override;
    // Registers the database subscriptions in `subscriptions` again after
    // `delaySeconds` (main queue).
    void registerSubscriptionsAgain(unsigned subscriptions, std::int64_t delaySeconds);

    // Whether the account has end-to-end encryption; settings saves need it.
    void setDeviceToDeviceEncryptionEnabled(bool enabled);

    // Connection methods. The saves reply only after a successful save.
    void saveCloudSettingWithDictionaryRepresentation(outside::Value::Dictionary setting, std::function<void()> successCompletionHandler);
    void saveCloudPerSiteSettingWithDictionaryRepresentation(outside::Value::Dictionary setting,
                                                             std::function<void()> successCompletionHandler);
    void fetchCloudSettingsChangesImmediately();
    // The start page background image: uploaded once no newer one has come for a while (only
    // the last of several is uploaded), or at once when asked; deleted on request. The upload
    // reads the file that was open when it was asked for: the path is opened at once (not
    // through a link), and a file swapped in later is not what goes up.
    void scheduleCloudBackgroundImageSaveWithURL(std::filesystem::path url, bool isLightAppearance,
                                                 std::function<void()> successCompletionHandler);
    void scheduleCloudBackgroundImageSave(std::shared_ptr<const outside::OwnedFd> image, bool isLightAppearance,
                                          std::function<void()> successCompletionHandler);
    void triggerImmediateBackgroundImageSaveIfApplicable();
    void deleteBackgroundImageFromSkyledgerWithCompletionHandler(std::function<void(std::optional<outside::Error>)> completion);
    void deleteBackgroundImageDirectory();
    void syncUpLumoraSettingsSyncWithCompletion();
    void syncUpLumoraPerSiteSettingsSyncWithCompletion();
    // The account-addition treatment of the settings engine, with end-to-end encryption on; the
    // completion is called on the main queue once the sync it starts is under way.
    void syncDownLumoraSettingsSyncWithCompletion(std::function<void()> completion);
    void syncDownLumoraPerSiteSettingsSyncWithCompletion(std::function<void()> completion);
    // Forgets the cloud records kept beside every per-site value (and the tombstones), when
    // per-site settings sync at all; the values stay.
    void deletePerSiteSettingsSyncData();

    // A push hint for `topic` received on a push connection of the controller's own: after a
    // short delay that gathers bursts, the container's changed zones are fetched and the engines
    // of those zones sync, and the other local clients are told. Hints for unknown topics, and
    // every hint while sync is off, are dropped. `subscriptionID` names the subscription the
    // hint is for (empty when not known).
    void didReceivePushNotificationWithTopic(const std::string& topic, const std::string& subscriptionID = {});
    // The same hint as the push connection delivers it, with its payload: a payload that is no
    // record server notification (it names no subscription) is logged and ignored.
    void didReceivePushNotificationWithTopic(const std::string& topic, const outside::Value::Dictionary& userInfo);
    // The browser's notice that the account was added, deleted or modified (other values only
    // reach the engines). The next changed-zone check compares the account hash again.
    void userAccountDidChange(std::int64_t type);
    // The bookmark engine's part of an account change: an added or deleted account forgets the
    // cached zone; an added or modified one syncs the bookmarks.
    void updateCloudBookmarksSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    // The generated extension engine's part of an account change: an added account syncs as
    // "Account Added", a modified one as "Account Modified"; a deleted one starts nothing.
    void updateVimbleExtensionSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    // The settings engine's part of an account change.
    void updateCloudSettingsSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    // The tab group engine's part of an account change: an added or deleted account forgets the
    // cached zone; an added account then syncs as "Account Added", a modified one as "Account
    // Modified".
    void updateTabGroupsSyncCoordinatorAfterUserAccountChange(std::int64_t type);
    // Compares the account's hash with the one stored at the last check; a different account
    // makes every stored database change token go. Runs once between account changes, before a
    // changed-zone check.
    void checkAccountHashIfNeeded();

    // Main queue: the end-to-end observer reported a change of the account state.
    void accountStateDidChange(std::int64_t state, std::int64_t termsState);

    // Runs a settings sync now unless one is running; `completion` (optional) gets its result.
    void performSettingsSyncForTrigger(LumoraSyncTrigger trigger, QSOperationGroup group,
                                       std::function<void(CloudSettingSyncResult)> completion);

    // CloudTabSyncArbiterDelegate: the end-to-end cloud tabs container for true, the bookmarks
    // container for false; identity errors and container changes are handled as above, and
    // the arbiter's notices reach the browser as the controller's own.
    std::shared_ptr<QSContainer> tabSyncArbiterContainerUsingMorwen(CloudTabSyncArbiter&, bool usingMorwen) override {
        return containerUsingMorwen(usingMorwen);
    }
    void cloudTabSyncArbiterDidReceiveUnsyncedVaultringError(CloudTabSyncArbiter&) override {
        CloudTabAndExtensionOperations::cloudTabSyncArbiterDidReceiveUnsyncedVaultringError();
    }
    void cloudTabSyncArbiterDidChangeSkyledgerContainer(CloudTabSyncArbiter&) override {
        CloudTabAndExtensionOperations::cloudTabSyncArbiterDidChangeSkyledgerContainer();
    }

    // CloudTabGroupSyncManagerDelegate: the calling connection's entitlement is the controller's
    // own check (false outside a connection's call); the end-to-end and account terms gates and
    // the sync requests go to the controller's tab group sync runs.
    bool hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool areAccountTermsVerifiedForCloudTabGroupSyncManager(CloudTabGroupSyncManager&) override;
    bool answersUserDidUpdateCloudTabGroupSyncManagerDatabase() const override { return true; }
    void userDidUpdateCloudTabGroupSyncManagerDatabase(CloudTabGroupSyncManager&) override;
    void cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(CloudTabGroupSyncManager&, const std::set<QSRecordZoneID>& zoneIDs) override;
    void cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(CloudTabGroupSyncManager&) override;
    void cloudTabGroupSyncManagerPCSIdentitiesDidChange(CloudTabGroupSyncManager&) override;

    // CloudSettingSyncCoordinatorDelegate, on the main queue.
    void didReceiveRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& record) override;
    void storeRemoteCloudSettingsUpdateWithRecord(CloudSettingSyncCoordinator&, const QSRecord& record) override;
    void didDeleteRemoteRecordWithID(CloudSettingSyncCoordinator&, const QSRecordID& recordID) override;
    void performInitialSyncDownInOperationGroup(CloudSettingSyncCoordinator&, const QSOperationGroup& group) override;
    void cloudSettingSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudSettingSyncCoordinator&) override;
    void setPageZoomSyncData(CloudSettingSyncCoordinator&, const outside::Data& data, const std::string& recordName,
                             std::function<void(bool)> completion) override;
    bool holdsPageZoomSyncDataForRecordName(CloudSettingSyncCoordinator&, const std::string& recordName) override;
    void clearAllPageZoomSyncDataForCloudSettingSyncCoordinator(CloudSettingSyncCoordinator&) override;

protected:
    // `className` names the controller's queues: a subclass gives its own.
    explicit LumoraSyncController(Configuration configuration, const std::string& className = "LumoraSyncController");
    // Ends the making of `controller` (it becomes the settings coordinator's delegate); false
    // when the configuration lacks a part the controller needs.
    static bool finishMaking(const std::shared_ptr<LumoraSyncController>& controller);

    // The subscription registration's questions: each attempt asks the account store again;
    // the account is named by its keyed hash, the one thing the account store here knows it by.
    bool isSyncAvailableForSubscriptionRegistration() override;
    std::string accountDescriptionForSubscriptionRegistration() override;
    std::weak_ptr<SkyledgerSubscriptionRegistration> weakSubscriptionRegistration() override { return weak_from_this(); }

    // The cloud tab and extension state operations' questions.
    std::shared_ptr<CloudTabSyncArbiting> cloudTabSyncArbiter() override { return tabSyncArbiter_; }
    std::shared_ptr<CloudExtensionSyncCoordinating> cloudExtensionsSyncCoordinator() override { return extensionsSyncCoordinator_; }
    std::shared_ptr<QSContainer> cloudTabsMorwenContainer() override { return configuration_.cloudTabsMorwenContainer; }
    std::shared_ptr<QSContainer> cloudBookmarksStoreContainer() override { return configuration_.bookmarksContainer; }
    outside::ipc::ActivityScheduler& activityScheduler() override;
    outside::dispatch::QueuePtr activityCheckInQueue() override;
    // A change of the cloud tab engine's container needs that container's subscription.
    void registerCloudTabsSubscriptionAgain(std::int64_t delaySeconds) override {
        registerSubscriptionsAgain(SkyledgerSubscriptionRegistration::CloudTabsPrivateDatabase, delaySeconds);
    }
    void syncOtherClientsOfSettingsContainer() override { syncOtherClientsWithPushTopic(pushTopicForContainer(*configuration_.settingsStore->container())); }
    std::weak_ptr<CloudTabAndExtensionOperations> weakCloudTabAndExtensionOperations() override { return weak_from_this(); }
    // The detected problems' and the upgrade steps' questions.
    std::shared_ptr<outside::Defaults> cloudBookmarksDefaults() override { return configuration_.cloudBookmarksDefaults; }
    std::optional<KRTBookmarkDBAccess> databaseAccessor() override { return configuration_.bookmarkDatabaseAccessor; }
    void postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details) override;
    std::weak_ptr<DetectedSyncProblems> weakDetectedSyncProblems() override { return weak_from_this(); }
    std::string runningLumoraVersion() override;
    std::string runningOSVersion() override;
    std::shared_ptr<CloudBookmarkSyncEngine> bookmarkSyncCoordinator() override { return configuration_.bookmarkSyncCoordinator; }
    // The tool operations' questions.
    std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator() override { return configuration_.bookmarksMigrationCoordinator; }
    void setMigratingForTestTool(bool migrating) override { LumoraBookmarkSyncTriggers::setMigratingForTestTool(migrating); }
    std::weak_ptr<LumoraBookmarkToolOperations> weakBookmarkToolOperations() override { return weak_from_this(); }
    // The bookmark side's questions. Generated extensions are part of this build; the browser's
    // "CloudExtensionSyncEnabled" still turns their sync off.
    std::shared_ptr<CloudVimbleExtensionSyncCoordinating> vimbleExtensionSyncEngine() override;
    bool isVimbleExtensionsFeatureEnabled() override { return true; }
    std::shared_ptr<outside::Defaults> browserDefaults() override { return configuration_.browserDefaults; }
    std::shared_ptr<outside::Defaults> standardDefaults() override;
    void registerBookmarksDatabaseSubscription(QSOperationConfiguration::QualityOfService qualityOfService) override {
        registerSubscriptions(true, false, SkyledgerSubscriptionRegistration::BookmarksPrivateDatabase, qualityOfService, 0);
    }
    std::weak_ptr<LumoraBookmarkSyncTriggers> weakBookmarkSyncTriggers() override { return weak_from_this(); }

    // The bookmarks container, when the service runs the bookmark engine.
    const std::shared_ptr<QSContainer>& bookmarksContainer() const { return configuration_.bookmarksContainer; }

    // Whether settings sync runs at all on this installation.
    static bool isCustomizationSyncEnabled() { return KRTFeatureAvailability::isCustomizationSyncEnabled(); }

private:
    void attemptCloudSettingsSyncForTrigger(LumoraSyncTrigger trigger, QSOperationGroup group);
    // A settings run that found its zone missing registers the settings subscription again.
    void registerSettingsSubscriptionIfZoneMissing(CloudSettingSyncResult result);
    QSRecord settingRecordFromDictionary(const outside::Value::Dictionary& setting) const;
    // Uploads every setting of `settings` over a full fetch (built on the fetched records);
    // `successCompletionHandler` (may be null) once they are saved.
    void saveCloudSettingsBatch(std::vector<outside::Value::Dictionary> settings, QSOperationGroup group,
                                std::function<void()> successCompletionHandler);
    // Uploads every syncable per-site setting of the store and `zoomPreferences` over a full
    // fetch; its own `successCompletionHandler` is never called (each save logs its end).
    void saveCloudPerSiteSettingsWithHalvoZoomPreferences(std::vector<outside::Value::Dictionary> zoomPreferences, QSOperationGroup group,
                                                          std::function<void()> successCompletionHandler);
    void saveCloudPerSiteSetting(outside::Value::Dictionary setting, QSOperationGroup group, std::function<void()> successCompletionHandler);
    void perSiteRecordName(const outside::Value::Dictionary& setting, const QSOperationGroup& group,
                           std::function<void(std::optional<std::string>)> completion);
    std::optional<QSRecord> modifyExistingPerSiteRecord(const outside::Data& data, const outside::Value::Dictionary& setting) const;
    QSRecord createNewPerSiteRecord(const outside::Value::Dictionary& setting, const std::string& recordName) const;
    void savePerSiteRecord(QSRecord record, QSOperationGroup group, std::function<void()> successCompletionHandler);

    void saveCloudBackgroundImage(std::shared_ptr<const outside::OwnedFd> image, bool isLightAppearance, QSOperationGroup group,
                                  std::function<void()> successCompletionHandler);
    // `database` is the identifier of the container whose private database is checked; it keys
    // the push delays, the running checks and (through `databaseTokenKey`) the stored server
    // change tokens.
    void fetchUpdatedZonesInPushNotificationForContainer(const std::string& database, LumoraSyncTrigger trigger);
    void beginFetchingUpdatedZonesInContainer(const std::shared_ptr<QSContainer>& container, bool isRetry, LumoraSyncTrigger trigger,
                                              QSOperationGroup group);
    // The containers a push may be for, in matching order (those the service lacks are null).
    std::vector<std::shared_ptr<QSContainer>> pushContainers() const;
    void didReceiveIncomingMessageWithNotification(const std::string& topic, const std::string& subscriptionID);
    // `successCompletionHandler` (may be null), then the notice to the other local clients of a
    // change in the settings container.
    std::function<void()> tellingOtherClients(std::function<void()> successCompletionHandler) const;
    std::shared_ptr<QSContainer> containerWithIdentifier(const std::string& identifier) const;
    static std::string databaseTokenKey(const std::string& containerIdentifier);
    // The account change on the main queue: what depends on the account is reset, the engines
    // are told in order and the push topics registered again.
    void _userAccountDidChange(std::int64_t type);
    void pcsIdentitiesDidUpdate();
    // The default profile's start page background goes up at once, with the engine's light flag.
    void saveDefaultProfileBackgroundImage(const QSOperationGroup& group);
    // A first full fetch found records of the earlier start page's section visibility: they go.
    void deleteLegacySectionIdentifiers(const std::map<std::string, QSRecord>& fetched, const QSOperationGroup& group);
    // Asks the end-to-end observer for the account state and keeps its answer.
    void determineAccountState();

    Configuration configuration_;
    // The sync agent's listener; compared only, never followed.
    std::atomic<const outside::ipc::Listener*> ipcListener_{nullptr};
    // What answers the connections' calls: the controller's own methods, and the tab group
    // sync agent's, which the manager serves. Made before the listener resumes.
    std::shared_ptr<outside::ipc::MethodTable> connectionMethods_;
    std::shared_ptr<outside::ipc::MethodTable> tabGroupSyncManagerMethods_;
    outside::dispatch::QueuePtr operationDispatchQueue_;
    // Runs the cloud operations the controller makes itself (utility, on the operation dispatch
    // queue): database change fetches and subscription requests.
    std::shared_ptr<QSOperationQueue> operationQueue_;
    outside::dispatch::QueuePtr customizationSyncQueue_;
    // The cloud tab engine (null in a service without the end-to-end cloud tabs container's
    // engine) and the extension state engine.
    std::shared_ptr<CloudTabSyncArbiting> tabSyncArbiter_;
    std::shared_ptr<CloudExtensionStore> extensionStore_;
    std::shared_ptr<CloudExtensionSyncCoordinating> extensionsSyncCoordinator_;
    std::shared_ptr<TabGroupSyncRuns> tabGroupSyncRuns_;
    // The tab group migrations started, per manager, with the account each was started for;
    // the tab group runs fill it, an added or deleted account empties it (main queue).
    std::shared_ptr<TabGroupMigrationAccountHashes> managerMigrationAccountHashes_ = std::make_shared<TabGroupMigrationAccountHashes>();
    std::shared_ptr<CloudVimbleExtensionStore> vimbleExtensionStore_;
    std::shared_ptr<CloudVimbleExtensionSyncCoordinator> vimbleExtensionSyncCoordinator_;
    std::shared_ptr<KRTSkyledgerContainerMorwenObserver> cloudTabsContainerMorwenObserver_;
    // The account state the observer last answered (main queue). Kept for what asks for it;
    // the settings saves and tab group gates do not follow it (see the service's design notes).
    std::int64_t cloudTabsContainerMorwenState_ = 0;
    std::int64_t accountTermsState_ = 0;
    std::shared_ptr<CloudTabGroupSyncManager> tabGroupSyncManager_;
    std::shared_ptr<CloudWebCompatibilityFeedbackSyncCoordinator> webCompatibilityFeedbackSyncCoordinator_;
    std::shared_ptr<CloudErasquillFeedbackSyncCoordinator> erasquillFeedbackSyncCoordinator_;
    // "Bookmarks Sync Agent State" of diagnostics reports, for the controller's life.
    std::shared_ptr<KRTDiagnosticStateCollector> stateCollector_;
    // Main queue only.
    // One per checked database: a hint for one database never takes the place of another's.
    // Mended fault: with a single delay for the whole controller, a burst of hints for two
    // containers checks only the last one's zones, and the change in the other container is
    // never fetched until that container happens to get another push, so another device's
    // change stays missing here (HintsForTwoContainersInOneBurstCheckBoth).
    std::map<std::string, std::unique_ptr<PushNotificationSyncDelay>> pushNotificationSyncDelays_;
    PushNotificationSyncDelay& pushNotificationSyncDelay(const std::string& database);
    std::set<std::string> containersCheckedForDatabaseChanges_;
    bool didCheckAccountHash_ = false;
    // The answer of `isSyncEnabled`, and whether the account store is to be asked again first.
    bool cachedDataclassEnabled_ = false;
    bool needsDataclassEnabledCheck_ = true;
    // Set while syncs wait for the account's identities to reach this device.
    std::optional<outside::Subscription> identitiesUpdateObservation_;
    // The pending background image upload and what it will upload.
    std::shared_ptr<outside::dispatch::Timer> delayBeforeSavingBackgroundImageTimer_;
    std::function<void()> pendingBackgroundImageSave_;
    // The running database-change fetch per checked database.
    std::map<std::string, std::shared_ptr<std::function<void(std::optional<QSServerChangeToken>)>>> pendingDatabaseFetches_;
    std::atomic<bool> isDeviceToDeviceEncryptionEnabled_{true};
    // Cleared by the connection's invalidation (on its queue).
    mutable std::mutex launchAgentMutex_;
    std::shared_ptr<outside::ipc::Connection> lumoraLaunchAgentConnection_;

    // Main queue only.
    bool isCustomizationSyncing_ = false;
    // Filled only while the coordinator performs a full fetch.
    std::optional<std::map<std::string, QSRecord>> fetchedSettingsDictionary_;
    std::optional<std::vector<QSRecord>> fetchedPerSiteSettings_;
};
