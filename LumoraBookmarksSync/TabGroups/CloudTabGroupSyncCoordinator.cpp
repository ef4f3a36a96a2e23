// The operation-group queue, the sync entry with its refusals, the preparation of a run and
// the run itself.
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"

#include <cstdio>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLinkSharingHighlightCenter.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

std::string elapsedSince(std::chrono::steady_clock::time_point begin) { return CloudTabGroupSyncCoordinator::_stringForElapsedTimeSinceDate(begin); }

}  // namespace

std::string CloudTabGroupSyncCoordinator::_stringForElapsedTimeSinceDate(std::chrono::steady_clock::time_point date) {
    // Whole units with abbreviated names, the ones that are zero left out ("1h 5s"); "0s" for none.
    // The time is the steady clock's: a change of the wall clock does not make it jump.
    auto left = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - date).count();
    if (left < 0) left = 0;
    std::string out;
    for (const auto& [size, name] : {std::pair<long long, const char*>{86400, "d"}, {3600, "h"}, {60, "m"}, {1, "s"}}) {
        const long long count = left / size;
        left %= size;
        if (count == 0) continue;
        if (!out.empty()) out += " ";
        out += std::to_string(count) + name;
    }
    return out.empty() ? "0s" : out;
}

std::shared_ptr<CloudTabGroupSyncCoordinator> CloudTabGroupSyncCoordinator::make(std::shared_ptr<CloudBookmarkStore> bookmarkStore,
                                                                                 QNCollectionConfiguration collectionConfiguration,
                                                                                 std::shared_ptr<LumoraAccountStore> accountStore) {
    return std::shared_ptr<CloudTabGroupSyncCoordinator>(
        new CloudTabGroupSyncCoordinator(std::move(bookmarkStore), std::move(collectionConfiguration), std::move(accountStore)));
}

CloudTabGroupSyncCoordinator::CloudTabGroupSyncCoordinator(std::shared_ptr<CloudBookmarkStore> store, QNCollectionConfiguration configuration,
                                                           std::shared_ptr<LumoraAccountStore> accounts)
    : bookmarkStore_(std::move(store)), collectionConfiguration_(std::move(configuration)), accountStore_(std::move(accounts)) {
    auto label = [this](const char* queue) {
        char text[160];
        std::snprintf(text, sizeof text, "com.zantic.Corvane.%s.%p.%s", "CloudTabGroupSyncCoordinator", static_cast<const void*>(this), queue);
        return std::string(text);
    };
    internalQueue_ = std::make_shared<CloudTabGroupSuspendableQueue>(Queue::makeSerial(label("_internalQueue"), outside::dispatch::QoS::Default));
    assetSavingQueue_ = Queue::makeSerial(label("_assetSavingQueue"), outside::dispatch::QoS::Default);
    // The process's link-sharing service, where a shared tab group's collaboration lives; none
    // in a process without one.
    highlightCenter_ = CloudTabGroupLinkSharingHighlightCenter::make(outside::linksharing::LinkSharingService::shared());
}

const outside::log::Handle& CloudTabGroupSyncCoordinator::_log() const {
    return collectionConfiguration_.collectionType() == 1 ? lumora_tabGroupsLog() : lumora_cloudBookmarksLog();
}

std::string CloudTabGroupSyncCoordinator::deviceIdentifier() const {
    return FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(collectionConfiguration_.collectionType(), true,
                                                                                     collectionConfiguration_.device())
        ->deviceIdentifier();
}

std::int64_t CloudTabGroupSyncCoordinator::featureTextMigrationState() const {
    auto collection = FoliosetCollection::initWithConfiguration(collectionConfiguration_);
    return collection ? collection->featureTextMigrationState() : 0;
}

void CloudTabGroupSyncCoordinator::didFinishFeatureTextMigration() {
    auto collection = FoliosetCollection::initWithConfiguration(collectionConfiguration_);
    if (!collection || !collection->setFeatureTextMigrationState(2)) _log().error("Failed to store the finished feature text migration");
}

const std::vector<CloudBookmarkItemConfiguration::Ref>& CloudTabGroupSyncCoordinator::itemConfigurations() const {
    return bookmarkStore_->cloudBookmarkItemConfigurations();
}

void CloudTabGroupSyncCoordinator::registerSyncObserver(const std::shared_ptr<CloudTabGroupSyncCoordinatorObserving>& observer) {
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers_) {
        if (weak.lock() == observer) return;
    }
    observers_.push_back(observer);
}

void CloudTabGroupSyncCoordinator::unregisterSyncObserver(const std::shared_ptr<CloudTabGroupSyncCoordinatorObserving>& observer) {
    std::erase_if(observers_, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
}

std::shared_ptr<CloudTabGroupAccountPropertiesStore> CloudTabGroupSyncCoordinator::_accountPropertiesStoreForCollection(const CollectionRef& collection) {
    if (auto dataSource = this->dataSource()) return dataSource->accountPropertiesStoreForCollection(*this, collection);
    return std::make_shared<CloudTabGroupAccountPropertiesStore>(accountStore_, collection);
}

CloudTabGroupSyncCoordinator::~CloudTabGroupSyncCoordinator() {
    // The operations still queued meet the coordinator gone and answer their callers; the one
    // running, if it never ends, holds them no longer.
    if (currentOperationGroup_) internalQueue_->resume();
}

// MARK: Operation-group queue

void CloudTabGroupSyncCoordinator::_enqueueOperation(QSOperationGroup group, std::function<void(std::function<void()> finished)> operation) {
    _enqueueOperationGroup(group);
    internalQueue_->async([weak = weak_from_this(), queue = internalQueue_, group = std::move(group), operation = std::move(operation)] {
        // No later entry operation starts until this one finished.
        queue->suspend();
        Queue::main()->async([weak, queue, group, operation] {
            auto finished = [weak, queue, group, done = std::make_shared<bool>(false)] {
                if (*done) return;
                *done = true;
                if (auto self = weak.lock()) self->_didFinishOperationGroup(group);
                queue->resume();
            };
            if (auto self = weak.lock()) self->_willBeginOperationGroup(group);
            operation(std::move(finished));
        });
    });
}

void CloudTabGroupSyncCoordinator::_enqueueOperationGroup(const QSOperationGroup& group) {
    auto& log = _log();
    log.notice("Enqueueing {}", {Pub(group.name)});
    if (!pendingOperationGroups_.empty()) {
        log.info("There are {} operation groups already in queue before {}", {Pub(pendingOperationGroups_.size()), Pub(group.name)});
        _logPendingOperationGroups("before", group.name);
    }
    if (currentOperationGroup_) {
        log.info("Still running {}, elapsed time {}, before {}",
                 {Pub(currentOperationGroup_->name), Pub(elapsedSince(currentOperationBeginTime_)), Pub(group.name)});
    }
    pendingOperationGroups_.push_back(group);
}

void CloudTabGroupSyncCoordinator::_willBeginOperationGroup(const QSOperationGroup& group) {
    if (currentOperationGroup_ || pendingOperationGroups_.empty()) return;
    const auto& first = pendingOperationGroups_.front();
    if (first.operationGroupID != group.operationGroupID || first.name != group.name) return;
    currentOperationGroup_ = group;
    currentOperationBeginTime_ = std::chrono::steady_clock::now();
    pendingOperationGroups_.pop_front();
    auto& log = _log();
    log.notice("Will begin {}", {Pub(group.name)});
    if (!pendingOperationGroups_.empty()) {
        log.info("There are {} operation groups left to handle after {}", {Pub(pendingOperationGroups_.size()), Pub(group.name)});
        _logPendingOperationGroups("after", group.name);
    }
}

void CloudTabGroupSyncCoordinator::_didFinishOperationGroup(const QSOperationGroup& group) {
    auto& log = _log();
    log.notice("Did finish {}, elapsed time {}", {Pub(group.name), Pub(elapsedSince(currentOperationBeginTime_))});
    if (pendingOperationGroups_.empty()) {
        log.info("There are no pending operation groups after {}", {Pub(group.name)});
    } else {
        log.info("There are {} operation groups left to handle after {}", {Pub(pendingOperationGroups_.size()), Pub(group.name)});
        _logPendingOperationGroups("after", group.name);
    }
    currentOperationGroup_.reset();
    currentOperationBeginTime_ = {};
}

void CloudTabGroupSyncCoordinator::_logPendingOperationGroups(const char* relation, const std::string& name) const {
    auto& log = _log();
    for (std::size_t index = 0; index < pendingOperationGroups_.size(); ++index) {
        log.info("    {} {} {} {}", {Pub(index == 0 ? "Next" : "Pending"), Pub(pendingOperationGroups_[index].name), Pub(relation), Pub(name)});
    }
}

void CloudTabGroupSyncCoordinator::_logCurrentOperationsForAbortedOperationGroup(const QSOperationGroup& group) const {
    auto& log = _log();
    log.notice("Aborting {}", {Pub(group.name)});
    if (!pendingOperationGroups_.empty()) {
        log.info("There are {} operation groups already in queue for aborted {}", {Pub(pendingOperationGroups_.size()), Pub(group.name)});
        _logPendingOperationGroups("for aborted", group.name);
    }
    if (currentOperationGroup_) {
        log.info("Still running {}, elapsed time {}, for aborted {}",
                 {Pub(currentOperationGroup_->name), Pub(elapsedSince(currentOperationBeginTime_)), Pub(group.name)});
    }
}

// MARK: Sync entry

void CloudTabGroupSyncCoordinator::beginSyncing(QSOperationGroup group, bool isLocalChange, SyncCompletion completion) {
    Queue::main()->async([weak = weak_from_this(), group = std::move(group), isLocalChange, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        auto refuse = [&](const std::string& description) {
            self->_logCurrentOperationsForAbortedOperationGroup(group);
            completion(4, lumora_errors::errorWithCloudBookmarksCode(kErrorSyncRequestRefused, {{"NSLocalizedDescription", outside::Value(description)},
                                                                                                {"KRTPrivacyPreservingDescription", outside::Value(description)}}));
        };
        if (self->isSyncOperationPending_) return refuse("Ignoring sync request because a sync request is already pending");
        if (self->syncPhase_ == 2 && !isLocalChange) {
            return refuse("Ignoring sync request for remote changes because a pre-sync down request is already running");
        }
        if (self->syncPhase_ == 1) {
            return refuse(std::string("Ignoring sync request for ") + (isLocalChange ? "local" : "remote") +
                          " changes because a pre-sync up request is already running");
        }
        self->isSyncOperationPending_ = true;
        self->_enqueueOperation(group, [weak, group, completion = std::move(completion)](std::function<void()> finished) mutable {
            auto inner = weak.lock();
            if (!inner) {
                completion(4, std::nullopt);
                return finished();
            }
            inner->isSyncOperationPending_ = false;
            inner->_beginSyncingWithOperationGroup(group, [weak, completion = std::move(completion), finished](std::uint64_t result, Err error) {
                if (auto done = weak.lock()) done->syncPhase_ = 0;
                completion(result, std::move(error));
                finished();
            });
        });
    });
}

void CloudTabGroupSyncCoordinator::_beginSyncingWithOperationGroup(const QSOperationGroup& group, SyncCompletion completion) {
    _log().notice("Sync coordinator will begin syncing with {}", {Pub(group.name)});
    syncPhase_ = 1;
    auto completionCalled = std::make_shared<bool>(false);
    auto shared = std::make_shared<SyncCompletion>(std::move(completion));
    // Each preparation drops only its own timer: a late result of one that timed out must not
    // take the guard of the sync that began after it.
    auto timer = outside::dispatch::Timer::make(
        Queue::main(), preSyncUpTimeout_, false, [weak = weak_from_this(), completionCalled, shared, name = group.name] {
            auto self = weak.lock();
            if (!self || *completionCalled) return;
            self->_log().error(
                "Failed to call completion handler when preparing to sync operation group {} within a reasonable amount of time, resetting state to idle.",
                {Pub(name)});
            *completionCalled = true;
            self->preSyncUpTimeoutTimer_.reset();
            (*shared)(4, lumora_errors::errorWithCloudBookmarksCode(kErrorPreSyncTimeout));
        });
    preSyncUpTimeoutTimer_ = timer;
    _prepareForSyncingWithOperationGroup(group, [weak = weak_from_this(), completionCalled, shared, group, ownTimer = std::weak_ptr(timer)](
                                                    std::uint64_t result, CollectionRef collection, Err error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto own = ownTimer.lock()) {
            own->cancel();
            if (self->preSyncUpTimeoutTimer_ == own) self->preSyncUpTimeoutTimer_.reset();
        }
        if (*completionCalled) {
            self->_log().error("Already aborted pre-sync for operation group {} after timeout. Ignoring result {} since completion already called. Error: {}",
                               {Pub(group.name), Pub(result), Pub(lumora_errors::privacyPreservingDescription(error))});
            return;
        }
        *completionCalled = true;
        if (result != 0) return (*shared)(result, std::move(error));
        self->syncPhase_ = 2;
        self->_runSyncingWithCollection(collection, group, *shared);
    });
}

void CloudTabGroupSyncCoordinator::_prepareForSyncingWithOperationGroup(const QSOperationGroup& group,
                                                                        std::function<void(std::uint64_t, CollectionRef, Err)> completion) {
    auto& log = _log();
    log.notice("Sync coordinator begins setting up local store with {}", {Pub(group.name)});
    CollectionRef collection = _createCollectionWithConfiguration(collectionConfiguration_);
    if (!collection) {
        log.error("Could not allocate collection with {}", {Pub(group.name)});
        return completion(4, nullptr, std::nullopt);
    }
    SyncCompletion finish = [weak = weak_from_this(), collection, completion, name = group.name](std::uint64_t result, Err error) {
        if (result != 0) return completion(result, nullptr, std::move(error));
        if (auto self = weak.lock()) self->_log().notice("Sync coordinator did finish setting up local store with {}", {Pub(name)});
        completion(0, collection, std::nullopt);
    };
    accountPropertiesStore_ = _accountPropertiesStoreForCollection(collection);
    if (!accountPropertiesStore_->account()) {
        log.info("Discontinuing sync because user is not signed in with {}", {Pub(group.name)});
        return _didFinishSyncingWithResult(4, std::nullopt, group, finish);
    }
    if (deviceIdentifier().empty()) {
        log.error("Discontinuing sync because device identifier is empty with {}", {Pub(group.name)});
        return _didFinishSyncingWithResult(4, std::nullopt, group, finish);
    }
    _takeSyncStateToContainerIfNeededInCollection(*collection, group);
    if (collection->localMigrationState() != 3) return _didFinishSyncingWithResult(1, std::nullopt, group, finish);
    if (accountPropertiesStore_->updateAccountHashIfNeeded()) {
        log.notice("Discontinuing sync because account hash differed with {}", {Pub(group.name)});
        _resetSyncDataInCollection(*collection, group);
        return _didFinishSyncingWithResult(5, std::nullopt, group, finish);
    }
    if (!accountPropertiesStore_->isDataclassEnabled()) {
        log.notice("Discontinuing sync because bookmarks Lumora sync is disabled with {}", {Pub(group.name)});
        return _didFinishSyncingWithResult(4, lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled), group, finish);
    }
    log.notice("Setting up bookmarks record zone.");
    // Not made here: the migration made it. A zone deleted on the server is met as missing, so
    // the device migrates again and sends what it holds; made again here, the full fetch its new
    // change tokens need would find it empty and remove every local tab group.
    bookmarkStore_->setUpBookmarksRecordZoneCreatingIfNeeded(false, group, [weak = weak_from_this(), collection, group, finish](Err error) {
        Queue::main()->async([weak, collection, group, finish, error = std::move(error)] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->_log().error("Failed to set up Bookmarks Record Zone with error: {} with {}",
                                   {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                return self->_didFailToSyncWithError(*error, collection, group, finish);
            }
            self->_updateLastKnownMinimumVersionsIfNeededInCollection(collection, group);
            self->_retrieveHashGeneratorsOfSecondaryZonesInCollection(collection, group, [weak, collection, group, finish](Err failed) {
                auto self = weak.lock();
                if (!self) return;
                if (failed) return self->_didFailToSyncWithError(*failed, collection, group, finish);
                finish(0, std::nullopt);
            });
        });
    });
}

void CloudTabGroupSyncCoordinator::_runSyncingWithCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                             SyncCompletion completion) {
    _log().notice("Beginning synchronization with {}", {Pub(group.name)});
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->reportSyncOperationDidBeginWithGroup(group);
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidBeginSyncUp, this);
    const std::int64_t version = collection->lastKnownMinimumSyncAPIVersion();
    if (version < kCurrentSyncAPIVersion) {
        // Sync state written for an older API: forget every zone's metadata and token once, so the
        // sync down fetches everything again.
        collection->performDatabaseUpdatesWithTransaction(
            [&] {
                CloudTabGroupRecordZoneMetadata::removeAllRecordZoneMetadataInCollection(*collection);
                return collection->setLastKnownMinimumSyncAPIVersion(kCurrentSyncAPIVersion) && collection->clearAllLastServerChangeTokens();
            },
            false);
    }
    _didRetrieveHashGenerators(recordZoneIDsToHashGenerators_);
    tabGroupRecordNamesWithPendingPresenceUpdate_.clear();
    tabRecordNamesWithPendingPresenceUpdate_.clear();
    recordZoneNamesToMetadatas_.clear();
    recordIDsToRefresh_.reset();
    recordIDsRefreshedInRun_.clear();
    recordIDsToDelete_.reset();
    didSendAgainItemsTheRemadeMainZoneLacks_ = false;
    itemsTheRemadeMainZoneLacks_.clear();
    cachedDeviceIdentifier_ = deviceIdentifier();
    if (version >= kCurrentSyncAPIVersion) {
        for (auto& metadata : CloudTabGroupRecordZoneMetadata::allRecordZoneMetadataInCollection(*collection)) {
            recordZoneNamesToMetadatas_[metadata->recordZoneID().zoneName] = metadata;
        }
    }
    _saveNextBatchInCollection(collection, group, [weak = weak_from_this(), collection, completion = std::move(completion)](std::uint64_t result, Err error) {
        if (auto self = weak.lock()) {
            // Presence whose participant stopped renewing it, or whose tab went, is not fetched
            // again: it ends here.
            if (result == 0) self->_removeUnusedPresenceRecordsInCollection(*collection);
            // The in-memory copies of the lists the collection keeps go with the run.
            self->recordIDsToRefresh_.reset();
            self->recordIDsToDelete_.reset();
            self->tabGroupRecordNamesWithPendingPresenceUpdate_.clear();
            self->tabRecordNamesWithPendingPresenceUpdate_.clear();
            self->recordZoneNamesToMetadatas_.clear();
        }
        completion(result, std::move(error));
    });
}

void CloudTabGroupSyncCoordinator::_removeUnusedPresenceRecordsInCollection(FoliosetCollection& collection) {
    std::set<std::string> groups, tabs;
    for (const auto& [group, tab] : collection.removeUnusedPresenceRecords(outside::dispatch::wallNow())) {
        groups.insert(group);
        tabs.insert(tab);
    }
    tabGroupRecordNamesWithPendingPresenceUpdate_.insert(groups.begin(), groups.end());
    tabRecordNamesWithPendingPresenceUpdate_.insert(tabs.begin(), tabs.end());
    _dispatchPresenceUpdatesIfNeededForTabGroupsWithRecordNames(groups, collection);
    _dispatchPresenceUpdatesIfNeededForTabsWithRecordNames(tabs, collection);
}
