// The tab save, the close request save, the deletions of devices and close requests, and the
// deletion of the zone.
#include "LumoraBookmarksSync/CloudTabs/CloudTabSyncCoordinator.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"

using outside::Error;
using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

// Each use below hands the result to the log through Pub, so the text comes from the
// privacy-preserving description and not from the error itself.
std::string tabSaveErrorText(const Error& error) { return lumora_errors::privacyPreservingDescription(error); }

}  // namespace

// Common entry of the five public operations below. The block holds the coordinator weakly while
// it waits in the queue and strongly while work runs, so work may use its reference freely but
// must capture a weak or shared pointer for anything it starts asynchronously. The completion is
// called without a null check on the early exits, so callers must pass a callable one.
void CloudTabSyncCoordinator::admitOnSavingQueue(std::function<void(CloudTabSyncCoordinator&)> work, CloudErrorCompletion completion) {
    savingQueue_->async([weak = weakSelf(), work = std::move(work), completion = std::move(completion)] {
        auto self = weak.lock();
        // The two early exits answer differently: a coordinator that is gone gives an error, one
        // that is being torn down gives no error at all. Neither touches the suspension of the
        // queue, because work has not run yet.
        if (!self) return completion(engineGoneError());
        if (self->_isBeingTornDown()) return completion(std::nullopt);
        work(*self);
    });
}

// Common end of the two save chains and the two deletion chains; the zone deletion resumes the
// queue by itself. It must run exactly once for each suspendSavingQueue of those chains, or the
// saving queue stays suspended and later requests are never admitted.
void CloudTabSyncCoordinator::finishSavingOperation(CloudErrorCompletion completion, std::optional<Error> error) {
    // The block captures the queue itself and not this, so it can still answer the caller and
    // resume the queue if the coordinator is gone by the time it runs. The answer comes before the
    // resume, so the next request cannot start before this caller has heard its result.
    deliverClosingStoreIfPossible([savingQueue = savingQueue_, completion = std::move(completion), error = std::move(error)] {
        if (completion) completion(error);
        savingQueue->resume();
    });
    endOperation();
}

// MARK: - Saving this device's tabs

std::deque<QSRecord> CloudTabSyncCoordinator::changedRecordsForCloudTabDevice(const CloudTabDevice& device) {
    // The device record goes in first, so it leaves in an earlier batch than its tabs or ahead of
    // them in the same one.
    std::deque<QSRecord> records;
    const bool deviceChanged = device.lumora_hasAtLeastOneChangedField();
    if (deviceChanged) records.push_back(device.record());
    if (device.tabs()) {
        for (const auto& tab : *device.tabs()) {
            // A changed device takes all its tabs along, changed or not; an unchanged one sends
            // just the tabs with changed keys. With three tabs of which one has changed, that
            // makes four records for a changed device and one for an unchanged device.
            if (deviceChanged || !tab.changedKeys().empty()) records.push_back(tab.record());
        }
    }
    return records;
}

// Moves records from the front of recordsToSave_ into a batch until a count or byte limit is met,
// keeping their order. The caller takes an empty batch to mean that nothing is left, so it must
// first remove a front record that is too large by itself; otherwise the save would end with
// records still waiting.
std::vector<QSRecord> CloudTabSyncCoordinator::nextRecordBatchToSave() {
    std::vector<QSRecord> batch;
    std::size_t bytes = 0;
    while (!recordsToSave_.empty() && batch.size() < kMaximumRecordsPerBatch) {
        // The size is that of the archived record, the same measure the caller uses to drop
        // oversized records. The two must stay alike, or a record could pass there and still never
        // fit in a batch here.
        const std::size_t size = QSArchiveRecord(recordsToSave_.front()).size();
        // The sum has to stay strictly below the limit. If the limit were 100, records of 60, 30
        // and 10 bytes would give a batch of the first two: 60, then 90, and 90 + 10 is no longer
        // below 100, so the third waits for the next batch.
        if (bytes + size >= kMaximumBatchBytes) break;
        bytes += size;
        batch.push_back(std::move(recordsToSave_.front()));
        recordsToSave_.pop_front();
    }
    return batch;
}

// Starts the chain that merges, sends, deletes obsolete tabs and refreshes the cache. The
// completion is handed over twice, inside the work and beside it, because admitOnSavingQueue
// answers by itself when the work never runs.
void CloudTabSyncCoordinator::saveTabsForCurrentDevice(Value::Dictionary dictionary, std::string deviceUUIDString, CloudErrorCompletion completion) {
    admitOnSavingQueue(
        [dictionary = std::move(dictionary), deviceUUIDString = std::move(deviceUUIDString), completion](CloudTabSyncCoordinator& self) {
            auto group = self.cloudRemoteStore_->createOperationGroupOfKind(301);
            lumora_cloudTabsLog().notice("Saving tabs for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
            auto device = CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation(dictionary, deviceUUIDString, CloudTabRemoteStore::cloudTabsRecordZoneID(),
                                                                                     self.cloudRemoteStore_->usesMorwenContainer());
            if (!device) {
                lumora_cloudTabsLog().notice("No Nimbra Tab device found to save with {}", {Pub(lumora_logDescription(group))});
                // A dictionary that yields no device counts as nothing to do, not as a failure.
                // The queue is not suspended yet at this point, so returning without
                // finishSavingOperation is right.
                return completion(std::nullopt);
            }
            // Suspended from within its own block and resumed in finishSavingOperation. In
            // between, the members that hold the state of the save belong to this one operation.
            self.suspendSavingQueue();
            startAdmittedOperation(self.shared_from_this(), [group, device = std::move(*device), completion](CloudTabSyncCoordinator& me) {
                me.deviceToSave_ = device;
                me.saveTabsCompletion_ = completion;
                // The error is cleared before the first step, because the steps only ever set it
                // and the finish reports whatever it holds.
                me.saveTabsError_.reset();
                me.cloudTabStore_->openDatabaseIfNecessary();
                me.continueSavingTabsForCurrentDevice(group);
            });
        },
        completion);
}

// Step function of the tab save: each step calls back here when it is done, whether it succeeded
// or not, and the next one runs. With tabSaveState_ at 0 the steps are merge, send, delete
// obsolete tabs, refresh and finish.
void CloudTabSyncCoordinator::continueSavingTabsForCurrentDevice(const QSOperationGroup& group) {
    // Asked again before each step, so a save can stop between two requests. Stopping records no
    // error of its own here: the caller gets what saveTabsError_ already holds, unlike in the
    // other chains, which store code 1.
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudTabsLog().notice("Stopping save of tabs for current device with {}", {Pub(lumora_logDescription(group))});
        tabSaveState_ = 5;
        return finishedSavingDevice(group);
    }
    // The state moves on before the step runs, because a step may call back here synchronously, as
    // the obsolete tab deletion does when its list is empty. Case 2 then runs with the state
    // already at 3, and the nested call goes on to the refresh.
    switch (tabSaveState_++) {
    case 0: return mergeDeviceIntoDeviceFromSQLiteStoreIfNecessary(group);
    case 1: return saveDeviceToSkyledger(group);
    case 2: return deleteObsoleteTabRecordsFromSkyledger(group);
    case 3: return updateSQLiteStoreFromSkyledgerAfterSavingTabs(group);
    case 4: return finishedSavingDevice(group);
    default: return;
    }
}

void CloudTabSyncCoordinator::saveDeviceToSkyledger(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Saving device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Works on deviceToSave_ as the merge left it. With a cached device, that is the cached one
    // after the update, so the changed fields and keys are those the merge produced.
    recordsToSave_ = changedRecordsForCloudTabDevice(*deviceToSave_);
    // The first batch alone may create the zone; the batches after it pass false.
    saveNextRecordBatchCreatingCloudTabsZoneIfMissing(true, group);
}

void CloudTabSyncCoordinator::updateSQLiteStoreFromSkyledgerAfterSavingTabs(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Updating SQLite store from Skyledger after saving tabs with {}", {Pub(lumora_logDescription(group))});
    updateSQLiteStoreFromSkyledgerThen(group, outside::log::Level::Error, "Updating SQLite store from Skyledger after saving tabs failed with error: {} with {}",
                                       &CloudTabSyncCoordinator::continueSavingTabsForCurrentDevice);
}

// Shared refresh step of the two save chains. The next step runs even when the refresh fails, and
// the failure is logged but not stored, so the caller of the save does not learn of it. The format
// is a string_view kept until the refresh answers, so it must refer to text that lives that long,
// such as the literals both callers pass.
void CloudTabSyncCoordinator::updateSQLiteStoreFromSkyledgerThen(const QSOperationGroup& group, outside::log::Level failureLevel,
                                                                 std::string_view failureFormat,
                                                                 void (CloudTabSyncCoordinator::*next)(const QSOperationGroup&)) {
    updateSQLiteStoreFromSkyledger(group, [weak = weakSelf(), group, failureLevel, failureFormat, next](std::optional<Error> error) {
        mainHop(weak, [group, error, failureLevel, failureFormat, next](CloudTabSyncCoordinator& me) {
            if (error) lumora_cloudTabsLog().log(failureLevel, failureFormat, {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
            (me.*next)(group);
        });
    });
}

// Replaces deviceToSave_ with the cached device updated from it, and collects the ids of the tabs
// to delete. The work hops from the fetching queue to the main queue and back there once more
// after the load, and the fetching queue stays suspended from the first hop until the cached
// device has arrived.
void CloudTabSyncCoordinator::mergeDeviceIntoDeviceFromSQLiteStoreIfNecessary(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Merging device with existing device in SQLite database, if necessary with {}", {Pub(lumora_logDescription(group))});
    // Through the fetching queue, so that the merge never reads the cache while a fetch writes it.
    // The save holds this engine until it answers, so the admitted merge always finds it.
    fetchingQueue_->async([self = shared_from_this(), weak = weakSelf(), group] {
        // The chain still moves on during teardown, since the caller is owed an answer. The
        // fetching queue has not been suspended on this path, so nothing has to be resumed.
        if (self->_isBeingTornDown()) return mainHop(weak, [group](CloudTabSyncCoordinator& me) { me.continueSavingTabsForCurrentDevice(group); });
        self->suspendFetchingQueue();
        mainHop(weak, [group](CloudTabSyncCoordinator& me) {
            // Cleared just before the load, so that an error found in the callback comes from this
            // load and not from earlier store work. The load itself hands over just an optional
            // device, which cannot tell a failure from a device that is not cached.
            me.set_cloudTabStoreError(std::nullopt);
            me.cloudTabStore_->loadCloudTabDevice(me.deviceToSave_->deviceUUIDString(), [weak = me.weakSelf(), group](std::optional<CloudTabDevice> cached) {
                mainHop(weak, [group, cached = std::move(cached)](CloudTabSyncCoordinator& me) mutable {
                    // Resumed before any branch, so that the error path and the normal path both
                    // release the fetching queue. The refresh at the end of the save comes later
                    // and finds it running again.
                    me.resumeFetchingQueue();
                    if (auto severe = me._cloudTabStoreError()) {
                        lumora_cloudTabsLog().error("Severe SQLite store error occurred while merging device with existing device: {} with {}",
                                                    {Pub(tabSaveErrorText(*severe)), Pub(lumora_logDescription(group))});
                        // Nothing is sent this time; the refresh rebuilds the cache.
                        return me.deleteDatabase([weak = me.weakSelf(), group] {
                            if (auto self = weak.lock()) {
                                // State 3 makes the refresh the next step, so sending and deleting
                                // obsolete tabs are skipped. saveTabsError_ is not set, so the
                                // merge error by itself does not reach the caller.
                                self->tabSaveState_ = 3;
                                self->continueSavingTabsForCurrentDevice(group);
                            }
                        });
                    }
                    if (cached) {
                        lumora_cloudTabsLog().notice("Merging device with existing device in SQLite database with {}", {Pub(lumora_logDescription(group))});
                        // The update reads deviceToSave_, so it has to come before the assignment
                        // that replaces it. The returned ids wait in the member until the step
                        // after the send; without a cached device the list stays empty and that
                        // step does nothing.
                        me.uuidStringsOfTabsToDelete_ = cached->updateFromCloudTabDevice(*me.deviceToSave_);
                        me.deviceToSave_ = std::move(cached);
                    } else {
                        lumora_cloudTabsLog().notice("No existing device found in SQLite database with {}", {Pub(lumora_logDescription(group))});
                    }
                    me.continueSavingTabsForCurrentDevice(group);
                });
            });
        });
    });
}

// Sends one batch and calls itself from the answer until recordsToSave_ is empty, then moves the
// chain on. For a small, an oversized and another small record, the first call sends the first
// record alone, because the oversized one closes the batch; the second call drops the oversized
// one and sends the last; the third finds nothing and goes on.
void CloudTabSyncCoordinator::saveNextRecordBatchCreatingCloudTabsZoneIfMissing(bool createZoneIfMissing, const QSOperationGroup& group) {
    // A record too large to go in any batch is left out and the caller told; the records behind
    // it still go.
    while (!recordsToSave_.empty() && QSArchiveRecord(recordsToSave_.front()).size() >= kMaximumBatchBytes) {
        lumora_cloudTabsLog().error("Cloud tab record is too large to save with {}", {Pub(lumora_logDescription(group))});
        // Shares its member with the batch failures below, so when several things go wrong the
        // caller gets the error that was stored last.
        saveTabsError_ = Error(KRTCloudTabsErrorDomain, kRecordTooLargeErrorCode);
        recordsToSave_.pop_front();
    }
    auto batch = nextRecordBatchToSave();
    // Oversized records are gone from the front by now, so an empty batch does mean an empty list.
    if (batch.empty()) {
        lumora_cloudTabsLog().notice("Finished saving device to Skyledger with {}", {Pub(lumora_logDescription(group))});
        return continueSavingTabsForCurrentDevice(group);
    }
    lumora_cloudTabsLog().notice("Saving Nimbra Tab record batch of size: {} with {}", {Pub(std::to_string(batch.size())), Pub(lumora_logDescription(group))});
    cloudRemoteStore_->saveCloudTabsRecordBatch(std::move(batch), createZoneIfMissing, group,
                                                [weak = weakSelf(), group](std::vector<QSRecord>, std::vector<QSRecordID>, std::optional<Error> error) {
                                                    mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                                                        if (error) {
                                                            lumora_cloudTabsLog().error("Did fail to save Nimbra Tab record batch with error: {} with {}",
                                                                                        {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                                                            // A failed batch does not stop the save. Its records
                                                            // have already left recordsToSave_, so they are not
                                                            // sent again, and the next batch goes out while the
                                                            // error waits for the finish.
                                                            me.saveTabsError_ = error;
                                                        }
                                                        me.saveNextRecordBatchCreatingCloudTabsZoneIfMissing(false, group);
                                                    });
                                                });
}

// Runs after the batches, so the device and its current tabs have been sent before the old tab
// records are removed. A failure is logged and not stored in saveTabsError_: the caller can be
// told of success although obsolete records are still there.
void CloudTabSyncCoordinator::deleteObsoleteTabRecordsFromSkyledger(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Deleting obsolete tab records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    if (uuidStringsOfTabsToDelete_.empty()) {
        lumora_cloudTabsLog().notice("No obsolete tab records need to be deleted from Skyledger with {}", {Pub(lumora_logDescription(group))});
        return continueSavingTabsForCurrentDevice(group);
    }
    cloudRemoteStore_->deleteCloudTabRecords(recordIDsFromUUIDStrings(uuidStringsOfTabsToDelete_), group, [weak = weakSelf(), group](std::optional<Error> error) {
        mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
            if (error) {
                lumora_cloudTabsLog().error("Failed to delete obsolete tab records with error: {} with {}", {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
            }
            me.continueSavingTabsForCurrentDevice(group);
        });
    });
}

// Last step of a completed or stopped save. The state has to be back at 0 and the lists empty
// before finishSavingOperation, because that call leads to the resume of the queue and the next
// save starts from these members.
void CloudTabSyncCoordinator::finishedSavingDevice(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Finished saving tabs for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    tabSaveState_ = 0;
    deviceToSave_.reset();
    recordsToSave_.clear();
    uuidStringsOfTabsToDelete_.clear();
    // Both members are emptied as they are handed over, so no completion or error of this save is
    // left behind for the next one.
    finishSavingOperation(std::exchange(saveTabsCompletion_, nullptr), std::exchange(saveTabsError_, std::nullopt));
}

// MARK: - Saving a close request

void CloudTabSyncCoordinator::saveCloudTabCloseRequest(Value::Dictionary dictionary, std::string closeRequestUUIDString, CloudErrorCompletion completion) {
    admitOnSavingQueue(
        [dictionary = std::move(dictionary), uuid = std::move(closeRequestUUIDString), completion](CloudTabSyncCoordinator& self) {
            auto group = self.cloudRemoteStore_->createOperationGroupOfKind(302);
            lumora_cloudTabsLog().notice("Saving close request to Skyledger with {}", {Pub(lumora_logDescription(group))});
            auto request = CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(dictionary, uuid, CloudTabRemoteStore::cloudTabsRecordZoneID());
            if (!request) {
                lumora_cloudTabsLog().notice("No close request found to save with {}", {Pub(lumora_logDescription(group))});
                // Unlike the tab save, which treats a missing device as success, a dictionary that
                // yields no close request is answered with an error. The queue has not been
                // suspended yet, so a plain return is enough.
                return completion(Error(KRTCloudTabsErrorDomain, 0));
            }
            self.suspendSavingQueue();
            startAdmittedOperation(self.shared_from_this(), [group, request = std::move(*request), completion](CloudTabSyncCoordinator& me) {
                me.closeRequestToSave_ = request;
                me.saveCloseRequestCompletion_ = completion;
                me.saveCloseRequestError_.reset();
                me.cloudTabStore_->openDatabaseIfNecessary();
                me.continueSavingCloseRequest(group);
            });
        },
        completion);
}

// Step function of the close request save. Here, as in both deletion chains, the state is raised
// before it is compared, so the steps count from 1 and 0 means idle; in the tab save they count
// from 0.
void CloudTabSyncCoordinator::continueSavingCloseRequest(const QSOperationGroup& group) {
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudTabsLog().notice("Stopping save of close requests with {}", {Pub(lumora_logDescription(group))});
        closeRequestSaveState_ = 3;
        // Replaces an error stored by an earlier step, so a stopped save reports code 1 even if
        // the request to Skyledger had failed before. The check also comes before the finish step,
        // so a stop noticed after the refresh is reported too.
        saveCloseRequestError_ = Error(KRTCloudTabsErrorDomain, 1);
        return finishedSavingCloseRequest(group);
    }
    switch (++closeRequestSaveState_) {
    case 1: return saveCloseRequestToSkyledger(group);
    case 2: return updateSQLiteStoreFromSkyledgerAfterSavingCloseRequest(group);
    case 3: return finishedSavingCloseRequest(group);
    default: return;
    }
}

void CloudTabSyncCoordinator::saveCloseRequestToSkyledger(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Saving close request to Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Sends a batch of one and passes false for creating the zone, in contrast to the first batch
    // of a tab save.
    cloudRemoteStore_->saveCloudTabsRecordBatch(
        {closeRequestToSave_->record()}, false, group, [weak = weakSelf(), group](std::vector<QSRecord>, std::vector<QSRecordID>, std::optional<Error> error) {
            mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                if (error) {
                    lumora_cloudTabsLog().error("Did fail to save Nimbra Tab record batch with close requests with error: {} with {}",
                                                {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                    // Kept for the caller while the chain goes on, so the refresh runs after a
                    // failed send as well.
                    me.saveCloseRequestError_ = error;
                }
                me.continueSavingCloseRequest(group);
            });
        });
}

void CloudTabSyncCoordinator::updateSQLiteStoreFromSkyledgerAfterSavingCloseRequest(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Updating SQLite store from Skyledger after saving close request with {}", {Pub(lumora_logDescription(group))});
    // At the default level: of the two refreshes after a save, only the tabs' failure is an error.
    updateSQLiteStoreFromSkyledgerThen(group, outside::log::Level::Default,
                                       "Updating SQLite store from Skyledger after saving close request failed with error: {} with {}",
                                       &CloudTabSyncCoordinator::continueSavingCloseRequest);
}

void CloudTabSyncCoordinator::finishedSavingCloseRequest(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Finished saving close request to Skyledger with {}", {Pub(lumora_logDescription(group))});
    closeRequestSaveState_ = 0;
    closeRequestToSave_.reset();
    // Called after the state is back at 0 and the request is dropped, since the next request may
    // be admitted as soon as the queue resumes.
    finishSavingOperation(std::exchange(saveCloseRequestCompletion_, nullptr), std::exchange(saveCloseRequestError_, std::nullopt));
}

// MARK: - Deleting devices

void CloudTabSyncCoordinator::deleteDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) {
    auto group = cloudRemoteStore_->createOperationGroupOfKind(304);
    lumora_cloudTabsLog().notice("Deleting devices from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // An empty list is answered at once on the calling thread, before anything is queued. It
    // therefore does not wait for operations already in the saving queue.
    if (uuidStrings.empty()) {
        lumora_cloudTabsLog().notice("No devices to delete with {}", {Pub(lumora_logDescription(group))});
        return completion(std::nullopt);
    }
    admitOnSavingQueue(
        [group, uuidStrings = std::move(uuidStrings), completion](CloudTabSyncCoordinator& self) {
            self.suspendSavingQueue();
            startAdmittedOperation(self.shared_from_this(), [group, uuidStrings, completion](CloudTabSyncCoordinator& me) {
                me.deviceUUIDStringsToDelete_ = uuidStrings;
                // Index and list belong together: the index names the next device to delete, and
                // the deletion is through when it equals the size of the list.
                me.indexOfDeviceBeingDeleted_ = 0;
                me.deleteDeviceCompletion_ = completion;
                me.deleteDeviceError_.reset();
                me.cloudTabStore_->openDatabaseIfNecessary();
                me.continueDeletingDevices(group);
            });
        },
        completion);
}

// Step function of the device deletion. The state stays at 1 while deleteNextDeviceRecord works
// through the whole list by calling itself; it returns here when the list is done or at the first
// failure that cannot be retried.
void CloudTabSyncCoordinator::continueDeletingDevices(const QSOperationGroup& group) {
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudTabsLog().notice("Stopping deletion of device records with {}", {Pub(lumora_logDescription(group))});
        deleteDeviceState_ = 3;
        deleteDeviceError_ = Error(KRTCloudTabsErrorDomain, 1);
        return finishedDeletingDevices(group);
    }
    switch (++deleteDeviceState_) {
    case 1: return deleteNextDeviceRecord(group);
    case 2:
        lumora_cloudTabsLog().notice("Updating SQLite store from Skyledger after deleting device records with {}", {Pub(lumora_logDescription(group))});
        // Also reached after a failed deletion, so the cache is refreshed when only part of the
        // devices went. A failure of the refresh is logged and leaves deleteDeviceError_ as it is.
        return updateSQLiteStoreFromSkyledger(group, [weak = weakSelf(), group](std::optional<Error> error) {
            mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                if (error) {
                    lumora_cloudTabsLog().error("Updating SQLite store from Skyledger after deleting device records failed with error: {} with {}",
                                                {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                }
                me.continueDeletingDevices(group);
            });
        });
    case 3: return finishedDeletingDevices(group);
    default: return;
    }
}

// Deletes the device at the index and, on success, calls itself for the next. A failure without a
// retry ends the list: for A, B and C with B failing, A is gone, C is never asked for, and the
// caller gets the error of B after the refresh.
void CloudTabSyncCoordinator::deleteNextDeviceRecord(const QSOperationGroup& group) {
    if (indexOfDeviceBeingDeleted_ == deviceUUIDStringsToDelete_.size()) {
        lumora_cloudTabsLog().notice("Finished deleting device records from Skyledger with {}", {Pub(lumora_logDescription(group))});
        return continueDeletingDevices(group);
    }
    lumora_cloudTabsLog().notice("Deleting next device record from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // The index moves on before the request is sent, so in the answer the device in question is at
    // the index minus one. deleteTabsForDevice relies on this when it steps back to repeat a
    // device.
    const std::string uuid = deviceUUIDStringsToDelete_[indexOfDeviceBeingDeleted_++];
    cloudRemoteStore_->deleteCloudTabRecords(recordIDsFromUUIDStrings({uuid}), group, [weak = weakSelf(), group, uuid](std::optional<Error> error) {
        mainHop(weak, [group, uuid, error](CloudTabSyncCoordinator& me) {
            const std::size_t deviceIndex = me.indexOfDeviceBeingDeleted_ - 1;
            // An empty optional never equals an index, so this is false unless the tabs of this
            // very device have just been deleted. The mark is read before it is cleared, and
            // clearing it lets a later device have its own retry.
            const bool alreadyRetried = me.deviceRetriedWithoutTabs_ == deviceIndex;
            me.deviceRetriedWithoutTabs_.reset();
            if (!error) return me.deleteNextDeviceRecord(group);
            lumora_cloudTabsLog().error("Failed to delete device record with error: {} with {}", {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
            // The limit error is looked for inside a partial error. When onlySkyledgerPartialError
            // yields nothing, the failure counts as an ordinary one and ends the list.
            auto partial = lumora_errors::onlySkyledgerPartialError(*error);
            // Once without its tabs: a device record still over the limit then keeps the error.
            if (partial && lumora_errors::isSkyledgerLimitExceededError(*partial) && !alreadyRetried) {
                lumora_cloudTabsLog().notice("Failed to delete device record with QSErrorLimitExceeded, attempting to delete device's tab records first with {}",
                                             {Pub(lumora_logDescription(group))});
                return me.deleteTabsForDevice(uuid, group);
            }
            me.deleteDeviceError_ = error;
            me.continueDeletingDevices(group);
        });
    });
}

// Second way to delete a device whose record was refused for exceeding the limit: its tabs are
// read from the local cache, their records deleted in one request, and the device record tried
// again. Each failure on the way is stored in deleteDeviceError_ and ends the list through
// continueDeletingDevices.
void CloudTabSyncCoordinator::deleteTabsForDevice(const std::string& uuid, const QSOperationGroup& group) {
    // Cleared so that the check in the callback sees an error of this load alone; the optional
    // device cannot tell a failed load from a device that is not cached.
    set_cloudTabStoreError(std::nullopt);
    cloudTabStore_->loadCloudTabDevice(uuid, [weak = weakSelf(), group](std::optional<CloudTabDevice> cached) {
        mainHop(weak, [group, cached = std::move(cached)](CloudTabSyncCoordinator& me) {
            if (auto severe = me._cloudTabStoreError()) {
                lumora_cloudTabsLog().error("Severe SQLite store error occurred while calculating tabs to delete for a device: {} with {}",
                                            {Pub(tabSaveErrorText(*severe)), Pub(lumora_logDescription(group))});
                lumora_cloudTabsLog().error("After request to Skyledger to delete device record failed with QSErrorLimitExceeded, attempts to get the tab records to "
                                            "clean them up ourselves also failed with error: {} with {}",
                                            {Pub(tabSaveErrorText(*severe)), Pub(lumora_logDescription(group))});
                me.deleteDeviceError_ = severe;
                return me.continueDeletingDevices(group);
            }
            std::vector<std::string> tabUUIDs;
            // A device missing from the cache is treated like one without tabs, since in both
            // cases there are no ids to delete.
            if (cached && cached->tabs()) {
                for (const auto& tab : *cached->tabs()) tabUUIDs.push_back(tab.tabUUIDString());
            }
            if (tabUUIDs.empty()) {
                lumora_cloudTabsLog().error("Deleting device record failed with QSErrorLimitExceeded, but the device has no tabs to individually delete with {}",
                                            {Pub(lumora_logDescription(group))});
                // With no tab to remove first, repeating the request would change nothing, so the
                // chain gives up on the device with an error of its own.
                me.deleteDeviceError_ = Error(KRTCloudTabsErrorDomain, 3);
                return me.continueDeletingDevices(group);
            }
            lumora_cloudTabsLog().notice("Deleting all tab records for a device from Skyledger with {}", {Pub(lumora_logDescription(group))});
            me.cloudRemoteStore_->deleteCloudTabRecords(recordIDsFromUUIDStrings(tabUUIDs), group, [weak = me.weakSelf(), group](std::optional<Error> error) {
                mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                    if (error) {
                        lumora_cloudTabsLog().error("Failed to delete tab records with error: {} with {}", {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                        me.deleteDeviceError_ = error;
                        return me.continueDeletingDevices(group);
                    }
                    lumora_cloudTabsLog().notice("Finished deleting all tab records for a device from Skyledger with {}", {Pub(lumora_logDescription(group))});
                    // The device record goes again, now without its tabs.
                    --me.indexOfDeviceBeingDeleted_;
                    // Set after the step back, so it holds the index of the device itself. For the
                    // device at index 2, the first try leaves the index at 3; stepping back gives
                    // 2 and the mark 2; the second try raises the index to 3 again, its answer
                    // computes 3 - 1 = 2, finds the mark, and a further limit error is final.
                    me.deviceRetriedWithoutTabs_ = me.indexOfDeviceBeingDeleted_;
                    me.deleteNextDeviceRecord(group);
                });
            });
        });
    });
}

// Clears list, index and retry mark together, so a mark from a stopped deletion cannot match an
// index of the next list. As in the other chains, this happens before the queue can resume.
void CloudTabSyncCoordinator::finishedDeletingDevices(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Finished deleting device records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    deleteDeviceState_ = 0;
    deviceUUIDStringsToDelete_.clear();
    indexOfDeviceBeingDeleted_ = 0;
    deviceRetriedWithoutTabs_.reset();
    finishSavingOperation(std::exchange(deleteDeviceCompletion_, nullptr), std::exchange(deleteDeviceError_, std::nullopt));
}

// MARK: - Deleting close requests

void CloudTabSyncCoordinator::deleteCloudTabCloseRequests(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) {
    auto group = cloudRemoteStore_->createOperationGroupOfKind(303);
    lumora_cloudTabsLog().notice("Deleting close requests from Skyledger with {}", {Pub(lumora_logDescription(group))});
    if (uuidStrings.empty()) {
        lumora_cloudTabsLog().notice("No close requests to delete with {}", {Pub(lumora_logDescription(group))});
        return completion(std::nullopt);
    }
    admitOnSavingQueue(
        [group, uuidStrings = std::move(uuidStrings), completion](CloudTabSyncCoordinator& self) {
            self.suspendSavingQueue();
            startAdmittedOperation(self.shared_from_this(), [group, uuidStrings, completion](CloudTabSyncCoordinator& me) {
                // Turned into record ids up front, because the one deletion step takes the whole
                // list and no per-item state is needed.
                me.recordIDsOfCloseRequestsToDelete_ = recordIDsFromUUIDStrings(uuidStrings);
                me.deleteCloseRequestCompletion_ = completion;
                me.deleteCloseRequestError_.reset();
                me.cloudTabStore_->openDatabaseIfNecessary();
                me.continueDeletingCloseRequests(group);
            });
        },
        completion);
}

// Step function of the close request deletion: delete, refresh, finish. A stop before any of these
// stores code 1 in place of an earlier error and goes straight to the finish.
void CloudTabSyncCoordinator::continueDeletingCloseRequests(const QSOperationGroup& group) {
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudTabsLog().notice("Stopping deletion of close request records with {}", {Pub(lumora_logDescription(group))});
        deleteCloseRequestState_ = 3;
        deleteCloseRequestError_ = Error(KRTCloudTabsErrorDomain, 1);
        return finishedDeletingCloseRequests(group);
    }
    switch (++deleteCloseRequestState_) {
    case 1:
        lumora_cloudTabsLog().notice("Deleting close request records from Skyledger with {}", {Pub(lumora_logDescription(group))});
        return cloudRemoteStore_->deleteCloudTabRecords(recordIDsOfCloseRequestsToDelete_, group, [weak = weakSelf(), group](std::optional<Error> error) {
            mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                if (error) {
                    lumora_cloudTabsLog().error("Failed to delete close request records with error: {} with {}", {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                    // The error is kept and the chain goes on, so the cache is refreshed either
                    // way and the caller hears of the failed deletion at the end.
                    me.deleteCloseRequestError_ = error;
                } else {
                    lumora_cloudTabsLog().notice("Finished deleting close request records from Skyledger with {}", {Pub(lumora_logDescription(group))});
                }
                me.continueDeletingCloseRequests(group);
            });
        });
    case 2:
        lumora_cloudTabsLog().notice("Updating SQLite store from Skyledger after deleting close request records with {}", {Pub(lumora_logDescription(group))});
        // A refresh that fails is logged and not stored: the completion reports the deletion, not
        // the state of the cache.
        return updateSQLiteStoreFromSkyledger(group, [weak = weakSelf(), group](std::optional<Error> error) {
            mainHop(weak, [group, error](CloudTabSyncCoordinator& me) {
                if (error) {
                    lumora_cloudTabsLog().error("Updating SQLite store from Skyledger after deleting close request records failed with error: {} with {}",
                                                {Pub(tabSaveErrorText(*error)), Pub(lumora_logDescription(group))});
                }
                me.continueDeletingCloseRequests(group);
            });
        });
    case 3: return finishedDeletingCloseRequests(group);
    default: return;
    }
}

void CloudTabSyncCoordinator::finishedDeletingCloseRequests(const QSOperationGroup& group) {
    lumora_cloudTabsLog().notice("Finished deleting close request records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Back to 0 before the queue can resume; otherwise the next deletion would raise the state
    // past 3 and fall into the default case, which never answers its caller.
    deleteCloseRequestState_ = 0;
    recordIDsOfCloseRequestsToDelete_.clear();
    finishSavingOperation(std::exchange(deleteCloseRequestCompletion_, nullptr), std::exchange(deleteCloseRequestError_, std::nullopt));
}

// MARK: - Deleting the zone

void CloudTabSyncCoordinator::deleteCloudTabsZone(CloudErrorCompletion completion) {
    auto group = cloudRemoteStore_->createOperationGroupOfKind(305);
    lumora_cloudTabsLog().notice("Sync coordinator received a message to delete the CloudTabs zone with {}", {Pub(lumora_logDescription(group))});
    admitOnSavingQueue(
        [group, completion](CloudTabSyncCoordinator& self) {
            // Runs without the gate: the zone goes even while the data class is off.
            self.suspendSavingQueue();
            // The queue is captured as its own pointer, because it has to be resumed even when the
            // coordinator no longer exists.
            self.cloudRemoteStore_->deleteCloudTabsZoneInOperationGroup(group, [weak = self.weakSelf(), savingQueue = self.savingQueue_, group,
                                                                                completion](std::optional<Error> error) {
                // Two cases share this exit. With an error, the caller gets it and the database is
                // left alone; with the coordinator gone, the error is empty and the caller is told
                // of success, as the zone has been deleted.
                if (error || weak.expired()) {
                    completion(error);
                    return savingQueue->resume();
                }
                // The coordinator may go before the main queue runs this: the caller is answered either way.
                Queue::main()->async([weak, group, completion, savingQueue] {
                    // Checked a second time, since the coordinator may have gone between the
                    // answer and this block. From here on the strong pointer keeps it alive for
                    // the call to deleteDatabase.
                    auto self = weak.lock();
                    if (!self) {
                        completion(std::nullopt);
                        return savingQueue->resume();
                    }
                    self->deleteDatabase([group, completion, savingQueue] {
                        lumora_cloudTabsLog().notice("Sync coordinator successfully deleted CloudTabs zone and local database with {}", {Pub(lumora_logDescription(group))});
                        completion(std::nullopt);
                        savingQueue->resume();
                    });
                });
            });
        },
        completion);
}
