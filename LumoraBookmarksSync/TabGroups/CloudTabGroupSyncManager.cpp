#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

outside::Error managerError(std::int64_t code, const char* reason = nullptr) {
    Value::Dictionary info;
    if (reason) info.emplace(std::string(outside::ErrorKey::localizedFailureReason), Value(reason));
    return outside::Error(KRTCloudBookmarksErrorDomain, code, std::move(info));
}

std::string ownerText(std::int64_t storeOwner) { return QNDesqStringFromCollectionStoreOwner(storeOwner); }

}  // namespace

std::shared_ptr<CloudTabGroupSyncManager> CloudTabGroupSyncManager::make(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                                         std::shared_ptr<LumoraAccountStore> accountStore, Options options) {
    auto manager = std::shared_ptr<CloudTabGroupSyncManager>(
        new CloudTabGroupSyncManager(std::move(configuration), std::move(container), std::move(accountStore), std::move(options)));
    manager->setUp();
    return manager;
}

CloudTabGroupSyncManager::CloudTabGroupSyncManager(QNCollectionConfiguration configuration, std::shared_ptr<QSContainer> container,
                                                   std::shared_ptr<LumoraAccountStore> accountStore, Options options)
    : configuration_(std::move(configuration)), container_(std::move(container)), accountStore_(std::move(accountStore)), options_(std::move(options)) {}

void CloudTabGroupSyncManager::setUp() {
    // The maintenance is the collection's, whether or not it syncs.
    maintenanceActivity_ = CloudTabGroupMaintenanceActivity::make(configuration_);
    maintenanceActivity_->setDelegate(weak_from_this());
    if (options_.scheduler) maintenanceActivity_->registerActivity(*options_.scheduler);
    if (!_shouldSync()) return;
    std::shared_ptr<CloudBookmarkStoreLocalStorage> storage;
    if (options_.cloudBookmarksDefaults) {
        storage = std::make_shared<CloudBookmarkStoreUserDefaultsStorage>(options_.cloudBookmarksDefaults, CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups);
    }
    cloudBookmarkStore_ = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container_, storage);
    syncCoordinator_ = CloudTabGroupSyncCoordinator::make(cloudBookmarkStore_, configuration_, accountStore_);
    syncCoordinator_->setDataSource(weak_from_this());
    syncCoordinator_->setDelegate(weak_from_this());
    if (options_.makesSyncDebugger.value_or(CloudTabGroupSyncDebugger::isEnabled())) {
        syncDebugger_ = options_.syncDebuggerDirectory.empty()
                            ? std::make_shared<CloudTabGroupSyncDebugger>()
                            : std::make_shared<CloudTabGroupSyncDebugger>(options_.syncDebuggerDirectory, true, syncCoordinator_->itemConfigurations());
        syncCoordinator_->registerSyncObserver(syncDebugger_);
    }
}

QSOperationGroup CloudTabGroupSyncManager::_createOperationGroupWithKind(std::int64_t kind) { return lumora_operationGroupWithKind(kind); }

bool CloudTabGroupSyncManager::_shouldSync() const {
    const std::int64_t owner = configuration_.storeOwner();
    return owner >= 1 && owner <= 3;
}

std::optional<QSRecordZoneID> CloudTabGroupSyncManager::recordZoneID() const {
    if (!cloudBookmarkStore_) return std::nullopt;
    return cloudBookmarkStore_->bookmarksRecordZoneID();
}

bool CloudTabGroupSyncManager::handlesRecordChangesToRecordZoneWithID(const QSRecordZoneID& zoneID) const {
    return cloudBookmarkStore_ && cloudBookmarkStore_->handlesRecordChangesToRecordZoneWithID(zoneID);
}

std::filesystem::path CloudTabGroupSyncManager::databasePath() { return FoliosetCollection::databasePathForConfiguration(configuration_); }

// MARK: Gates

bool CloudTabGroupSyncManager::_hasEntitlementForSensitiveOperation() {
    auto delegate = delegate_.lock();
    return delegate && delegate->hasEntitlementForSensitiveOperationInCloudTabGroupSyncManager(*this);
}

bool CloudTabGroupSyncManager::_deviceToDeviceEncryptionEnabled() {
    auto delegate = delegate_.lock();
    return !delegate || delegate->isDeviceToDeviceEncryptionEnabledForCloudTabGroupSyncManager(*this);
}

bool CloudTabGroupSyncManager::_accountTermsVerified() {
    auto delegate = delegate_.lock();
    return !delegate || delegate->areAccountTermsVerifiedForCloudTabGroupSyncManager(*this);
}

bool CloudTabGroupSyncManager::_readyToScheduleSync() {
    auto& log = lumora_tabGroupsLog();
    if (!_shouldSync()) {
        log.info("Not scheduling a sync being syncing is not enabled for this platform");
        return false;
    }
    if (isMigrating_) {
        log.info("Not scheduling a sync being we are currently migrating");
        return false;
    }
    if (!_deviceToDeviceEncryptionEnabled()) {
        log.info("Not scheduling a sync because morwen is not available");
        return false;
    }
    if (!_accountTermsVerified()) {
        log.info("Not scheduling a sync because user did not accept terms and conditions on their account.");
        return false;
    }
    return true;
}

// MARK: Requesting a sync

void CloudTabGroupSyncManager::scheduleSyncIfNeeded() {
    if (!_hasEntitlementForSensitiveOperation()) {
        lumora_tabGroupsLog().info("Not scheduling a sync because entitlement is missing");
        return;
    }
    Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->_scheduleSyncIfNeeded();
    });
}

void CloudTabGroupSyncManager::_scheduleSyncIfNeeded() {
    if (!_readyToScheduleSync()) return;
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->answersUserDidUpdateCloudTabGroupSyncManagerDatabase()) return;
    lumora_tabGroupsLog().info("Scheduling a tab group sync operation");
    _cancelSyncTimer();
    scheduledSyncTimer_ = outside::dispatch::Timer::make(Queue::main(), kScheduledSyncDelay, false, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->dateToUseDiscretionarySync_ = outside::dispatch::now() + kDiscretionarySyncPeriod;
        if (auto owner = self->delegate_.lock(); owner && owner->answersUserDidUpdateCloudTabGroupSyncManagerDatabase()) {
            owner->userDidUpdateCloudTabGroupSyncManagerDatabase(*self);
        }
        self->_cancelSyncTimer();
    });
}

void CloudTabGroupSyncManager::_cancelSyncTimer() {
    if (scheduledSyncTimer_) scheduledSyncTimer_->cancel();
    scheduledSyncTimer_.reset();
}

bool CloudTabGroupSyncManager::shouldScheduleDiscretionarySync() {
    return canUseDiscretionarySync_ && (!dateToUseDiscretionarySync_ || *dateToUseDiscretionarySync_ > outside::dispatch::now());
}

// MARK: Syncs and migration

void CloudTabGroupSyncManager::beginSyncingWithOperationGroupKind(std::int64_t kind, bool isLocalChange,
                                                                  std::function<void(std::uint64_t, std::optional<outside::Error>)> completion) {
    auto& log = lumora_tabGroupsLog();
    const QSOperationGroup group = _createOperationGroupWithKind(kind);
    const std::string owner = ownerText(configuration_.storeOwner());
    log.notice("••• Starting TabGroups sync for manager {} with {}", {Pub(owner), Pub(group.name)});
    if (!_readyToScheduleSync()) {
        log.error("••• TabGroups sync failed for manager {} with result <Aborted>, {}", {Pub(owner), Pub(group.name)});
        return completion(4, std::nullopt);
    }
    syncing_ = true;
    syncCoordinator_->beginSyncing(group, isLocalChange, [weak = weak_from_this(), owner, group, completion = std::move(completion)](std::uint64_t result,
                                                                                                                                  std::optional<outside::Error> error) {
        auto& doneLog = lumora_tabGroupsLog();
        if (error && lumora_errors::isSkyledgerErrorWithCode(*error, static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate))) {
            doneLog.notice("Received unsynced Vaultring error with {}", {Pub(group.name)});
        }
        if (error) {
            doneLog.error("••• TabGroups sync failed for manager {} with result <{}>: {}, {}",
                          {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error)),
                           Pub(group.name)});
        } else {
            doneLog.notice("••• TabGroups sync finished for manager {} with result: {}, {}",
                           {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(group.name)});
        }
        auto self = weak.lock();
        if (self) self->syncing_ = false;
        completion(result, error);
        Queue::main()->async([weak, result] {
            if (auto again = weak.lock()) again->sendSyncDidFinishNotificationWithResult(result);
        });
    });
}

void CloudTabGroupSyncManager::beginSyncing(std::int64_t operationGroupKind, bool isLocalChange, std::function<void(std::uint64_t)> completion) {
    beginSyncingWithOperationGroupKind(operationGroupKind, isLocalChange,
                                       [completion = std::move(completion)](std::uint64_t result, std::optional<outside::Error>) { completion(result); });
}

void CloudTabGroupSyncManager::startMigrationIfNeeded() {
    if (isMigrating_ || !syncCoordinator_) return;
    isMigrating_ = true;
    auto& log = lumora_tabGroupsLog();
    const QSOperationGroup group = _createOperationGroupWithKind(200);
    const std::string owner = ownerText(configuration_.storeOwner());
    log.notice("*•• Starting TabGroups migration for manager {} with {}", {Pub(owner), Pub(group.name)});
    syncCoordinator_->beginMigration(group, [weak = weak_from_this(), owner, group](std::uint64_t result, std::optional<outside::Error> error) {
        auto& doneLog = lumora_tabGroupsLog();
        if (error) {
            doneLog.error("*•• TabGroups migration failed for manager {} with result <{}>: {}, {}",
                          {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(lumora_errors::privacyPreservingDescription(error)),
                           Pub(group.name)});
        } else {
            doneLog.notice("*•• TabGroups migration finished for manager {} with result: {}, {}",
                           {Pub(owner), Pub(KRTStringFromCloudBookmarksSyncResult(result)), Pub(group.name)});
        }
        auto self = weak.lock();
        if (!self) return;
        self->isMigrating_ = false;
        Queue::main()->async([weak, result] {
            if (auto again = weak.lock()) again->sendSyncDidFinishNotificationWithResult(result);
        });
    });
}

void CloudTabGroupSyncManager::sendSyncDidFinishNotificationWithResult(std::uint64_t result) {
    lumora_tabGroupsLog().info("Sending notification of tab group sync result: {}", {Pub(result)});
    if (options_.postSyncResult) return options_.postSyncResult(result);
    lumora_postSyncAgentNotification(QNTabGroupSyncAgentDidFinishSyncNotificationName,
                                     {{QNTabGroupSyncAgentSyncResultKey, Value(static_cast<std::int64_t>(result))}});
}

void CloudTabGroupSyncManager::clearCachedRecordZone() {
    if (!cloudBookmarkStore_ || !_hasEntitlementForSensitiveOperation()) return;
    cloudBookmarkStore_->clearCachedRecordZone();
}

// MARK: Sharing and presence

std::optional<outside::Error> CloudTabGroupSyncManager::_sharingGateError() {
    if (!_hasEntitlementForSensitiveOperation()) return managerError(kErrorMissingEntitlement, "The attempted operation requires an entitlement");
    if (!_deviceToDeviceEncryptionEnabled()) return managerError(kErrorMorwenUnavailable, "Morwen is currently unavailable on the current account.");
    return std::nullopt;
}

void CloudTabGroupSyncManager::beginSharingTabGroupWithUUID(const std::string& uuid, ShareReply reply) {
    if (auto error = _sharingGateError()) return reply(error);
    lumora_tabGroupsLog().error("••* Not sharing tab group with UUID: {}: shared tab groups are not available", {Pub(uuid)});
    reply(managerError(kErrorSharingUnavailable, "Shared tab groups are not available."));
}

void CloudTabGroupSyncManager::acceptShareForURL(const std::string& /*url*/, ShareReply reply) {
    if (auto error = _sharingGateError()) return reply(error);
    lumora_tabGroupsLog().error("*•* Not accepting share: shared tab groups are not available");
    reply(managerError(kErrorSharingUnavailable, "Shared tab groups are not available."));
}

void CloudTabGroupSyncManager::userDidAcceptTabGroupShareWithMetadata(ShareReply reply) {
    if (auto error = _sharingGateError()) return reply(error);
    lumora_tabGroupsLog().error("*•* Not accepting tab group share: shared tab groups are not available");
    reply(managerError(kErrorSharingUnavailable, "Shared tab groups are not available."));
}

void CloudTabGroupSyncManager::movePresenceForParticipantToTabWithUUID(const std::string& /*uuid*/) {
    if (_sharingGateError()) return;
    lumora_tabGroupsLog().info("Skipping updating user's presence since there are no shared tab groups in the user's database");
}

void CloudTabGroupSyncManager::tabGroupMaintenanceActivityDidFinish(CloudTabGroupMaintenanceActivity&) {
    Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->_scheduleSyncIfNeeded();
    });
}

// MARK: Coordinator delegate and data source

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudTabGroupSyncCoordinator&) {
    if (auto delegate = delegate_.lock()) delegate->cloudTabGroupSyncManagerDidReceiveUnsyncedVaultringError(*this);
}

void CloudTabGroupSyncManager::cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(CloudTabGroupSyncCoordinator&,
                                                                                                     const std::set<QSRecordZoneID>& zoneIDs) {
    if (auto delegate = delegate_.lock()) delegate->cloudTabGroupSyncManagerDidFindChangesToRecordZonesWithIDs(*this, zoneIDs);
}

std::shared_ptr<CloudTabGroupAccountPropertiesStore> CloudTabGroupSyncManager::accountPropertiesStoreForCollection(
    CloudTabGroupSyncCoordinator&, std::shared_ptr<FoliosetCollection> collection) {
    return std::make_shared<CloudTabGroupAccountPropertiesStore>(accountStore_, std::move(collection));
}
