// The saves of this device (with or without its extension states) and the deletion of devices.
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionSyncCoordinator.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using outside::Error;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// Limits of one upload batch, applied by nextRecordBatchToSave. The count may reach 100, while the
// summed archive sizes must stay strictly below the byte limit, so a record whose own archive is
// exactly 2097152 bytes already fits in no batch.
constexpr std::size_t kExtensionBatchMaximumCount = 100;
constexpr std::size_t kExtensionBatchMaximumBytes = 2097152;

}  // namespace

// Queues a save of the device together with its states. The block builds both from the
// dictionaries and hands over to saveCloudExtensionDevice, which suspends savingQueue_;
// finishedSaving resumes it, so a save or deletion queued meanwhile waits for this one to end. The
// block holds the coordinator weakly: if the coordinator is gone by then, nothing is sent and
// completion is not called.
void CloudExtensionSyncCoordinator::saveExtensionStates(Value::Dictionary states, Value::Dictionary device, CloudErrorCompletion completion) {
    auto group = lumora_operationGroupWithKind(500, QSOperationConfiguration::QualityOfService::Utility);
    savingQueue_->async([weak = weakSelf(), group, states = std::move(states), device = std::move(device), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        lumora_cloudExtensionsLog().notice("Saving extension state for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
        const auto& zone = CloudExtensionStore::cloudExtensionsRecordZoneID();
        auto made = CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(device, states, zone);
        if (!made) {
            lumora_cloudExtensionsLog().error("Could not create device for saving extension states from dictionary {} with {}",
                                     {Priv(Value(device).debugDescription()), Pub(lumora_logDescription(group))});
            // The queue has not been suspended yet on this path, so leaving here owes it no
            // resume.
            return completion(std::nullopt);
        }
        // The states are made with the UUID read back from the device just built, so that they
        // name this device as their owner.
        made->setCloudExtensionStates(CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(states, made->deviceUUIDString(), zone));
        self->saveCloudExtensionDevice(std::move(*made), true, group, completion);
    });
}

// Takes the same path as saveExtensionStates, but with no states and with updateStates false. The
// flag matters: with true, the merge would take the empty list as the device's new states and mark
// the stored ones for deletion.
void CloudExtensionSyncCoordinator::saveExtensionDevice(Value::Dictionary device, CloudErrorCompletion completion) {
    auto group = lumora_operationGroupWithKind(500, QSOperationConfiguration::QualityOfService::Utility);
    savingQueue_->async([weak = weakSelf(), group, device = std::move(device), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        lumora_cloudExtensionsLog().notice("Saving current device excluding extension states to Skyledger with {}", {Pub(lumora_logDescription(group))});
        auto made = CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(device, {}, CloudExtensionStore::cloudExtensionsRecordZoneID());
        if (!made) {
            lumora_cloudExtensionsLog().error("Could not create device for saving from dictionary {} with {}", {Priv(Value(device).debugDescription()), Pub(lumora_logDescription(group))});
            return completion(std::nullopt);
        }
        self->saveCloudExtensionDevice(std::move(*made), false, group, completion);
    });
}

void CloudExtensionSyncCoordinator::saveCloudExtensionDevice(CloudExtensionDevice device, bool updateStates, QSOperationGroup group, CloudErrorCompletion completion) {
    // Suspended here, while this block still occupies the queue, and not in the hop below: a block
    // queued behind could otherwise start in between and overwrite deviceToSave_ and the
    // completion of this save.
    suspendSavingQueue();
    mainHop(weakSelf(), [device = std::move(device), updateStates, group = std::move(group), completion = std::move(completion)](CloudExtensionSyncCoordinator& me) {
        me.deviceToSave_ = device;
        me.shouldUpdateExtensionStatesWhenSavingDevice_ = updateStates;
        me.saveExtensionStatesCompletion_ = completion;
        me.saveExtensionStatesError_.reset();
        // Both finishedSaving and finishedDeleting deliver through deliverClosingStoreIfPossible,
        // so an earlier operation may have left the store closed.
        me.cloudExtensionLocalStore_->openDatabaseIfNecessary();
        me.continueSaving(group);
    });
}

void CloudExtensionSyncCoordinator::continueSaving(const QSOperationGroup& group) {
    // Asked before each step, so a save can end between two of them, for instance after the upload
    // and before the obsolete states are deleted. No error is set here: the caller gets whatever
    // saveExtensionStatesError_ already holds, which is none if nothing was sent.
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudExtensionsLog().notice("Stopping save of extension state for current device with {}", {Pub(lumora_logDescription(group))});
        saveState_ = 5;
        return finishedSaving(group);
    }
    // The increment comes after the read, so during a step saveState_ already names the following
    // one. A new save starts at 0 and runs the merge with saveState_ at 1; the merge's callback
    // then reads 1 and starts the upload. Setting saveState_ to 3 before calling this method
    // therefore jumps straight to the refresh.
    switch (saveState_++) {
    case 0: return mergeDeviceIntoDeviceFromSQLiteStore(group);
    case 1: return saveDeviceToSkyledger(group);
    case 2: return deleteObsoleteExtensionStateRecords(group);
    case 3: return updateSQLiteStoreFromSkyledgerAfterSavingExtensionState(group);
    case 4: return finishedSaving(group);
    default: return;
    }
}

// The cache learns of the saved records by fetching them back from the server, not from the upload
// itself. An error here is only logged and does not reach the completion.
void CloudExtensionSyncCoordinator::updateSQLiteStoreFromSkyledgerAfterSavingExtensionState(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Updating SQLite store from Skyledger after saving extension state with {}", {Pub(lumora_logDescription(group))});
    updateSQLiteStoreFromSkyledgerThen(group, "Updating SQLite store from Skyledger after saving extension state failed with error: {} with {}",
                                       "Done updating SQLite store from Skyledger after saving extension state with {}",
                                       &CloudExtensionSyncCoordinator::continueSaving);
}

// Shared by saving and deleting: refreshes the cache, logs the outcome and goes on with next
// whether or not the refresh failed. The two formats are kept as string views until the refresh
// answers, possibly long after this call has returned, so callers must pass text that lives on,
// such as string literals.
void CloudExtensionSyncCoordinator::updateSQLiteStoreFromSkyledgerThen(const QSOperationGroup& group, std::string_view failureFormat,
                                                                       std::string_view doneFormat,
                                                                       void (CloudExtensionSyncCoordinator::*next)(const QSOperationGroup&)) {
    updateSQLiteStoreFromSkyledger(group, [weak = weakSelf(), group, failureFormat, doneFormat, next](std::optional<Error> error) {
        mainHop(weak, [group, error, failureFormat, doneFormat, next](CloudExtensionSyncCoordinator& me) {
            if (error) {
                lumora_cloudExtensionsLog().error(failureFormat, {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudExtensionsLog().info(doneFormat, {Pub(lumora_logDescription(group))});
            }
            (me.*next)(group);
        });
    });
}

// Looks up the stored copy of this device and writes the new values into it, so that the copy,
// with the record names it already has, becomes the device to save. The fetching queue stays
// suspended until the load has answered, and each way out of that answer resumes it once.
void CloudExtensionSyncCoordinator::mergeDeviceIntoDeviceFromSQLiteStore(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Merging device with existing device in SQLite database, if necessary with {}", {Pub(lumora_logDescription(group))});
    // Through the fetching queue, so that the merge never reads the cache while a fetch writes it.
    fetchingQueue_->async([weak = weakSelf(), group] {
        auto self = weak.lock();
        if (!self) return;
        // Suspended before the hop, so that a fetch queued behind this block cannot start while
        // the load is on its way.
        self->suspendFetchingQueue();
        mainHop(weak, [group](CloudExtensionSyncCoordinator& me) {
            // Cleared so that the check after the load sees an error of this load and not one left
            // by earlier work.
            me.set_cloudExtensionStoreError(std::nullopt);
            me.cloudExtensionLocalStore_->loadCloudExtensionDevice(
                me.deviceToSave_->deviceUUIDString(), me.shouldUpdateExtensionStatesWhenSavingDevice_,
                [weak = me.weakSelf(), group](std::optional<CloudExtensionDevice> cached) {
                    mainHop(weak, [group, cached = std::move(cached)](CloudExtensionSyncCoordinator& me) mutable {
                        // Looked at before cached, because an empty result after a severe error
                        // would otherwise read as a device that was never stored. The handler
                        // resumes the fetching queue itself, which is why this check comes before
                        // the resume below.
                        if (auto severe = me._cloudExtensionStoreError()) return me.handleSevereSQLiteErrorWhileMergingExistingDevice(*severe, group);
                        me.resumeFetchingQueue();
                        if (cached) {
                            if (me.shouldUpdateExtensionStatesWhenSavingDevice_) {
                                lumora_cloudExtensionsLog().info("Merging device and extension states into existing device from SQLite database with {}", {Pub(lumora_logDescription(group))});
                                // Returns the record names of stored states that the new set no
                                // longer has. With a and b stored and only a in the new set, the
                                // result is the name of b's record, which
                                // deleteObsoleteExtensionStateRecords then removes from the
                                // server.
                                me.recordNamesOfStatesToDelete_ = cached->updateFromCloudExtensionDevice(*me.deviceToSave_);
                            } else {
                                lumora_cloudExtensionsLog().info("Merging device into existing device from SQLite database with {}", {Pub(lumora_logDescription(group))});
                                // No names are collected on this path, so the deletion step finds
                                // nothing to do and the stored states stay.
                                cached->updateFromCloudExtensionDeviceWithoutUpdatingExtensionStates(*me.deviceToSave_);
                            }
                            me.deviceToSave_ = std::move(cached);
                        } else {
                            // The device built from the caller's dictionary is sent as it is. With
                            // no stored set to compare against, no states are marked for deletion.
                            lumora_cloudExtensionsLog().info("No existing device found in SQLite database with {}", {Pub(lumora_logDescription(group))});
                        }
                        me.continueSaving(group);
                    });
                });
        });
    });
}

void CloudExtensionSyncCoordinator::handleSevereSQLiteErrorWhileMergingExistingDevice(const outside::Error& error, const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().error("Severe SQLite store error occurred while merging device with existing device: {} with {}",
                                      {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(lumora_logDescription(group))});
    // The merge left the fetching queue suspended; without this resume, later fetches would not
    // start.
    resumeFetchingQueue();
    // Nothing is sent this time; the refresh rebuilds the cache.
    deleteDatabase([weak = weakSelf(), group] {
        if (auto self = weak.lock()) {
            // The merge left saveState_ at 1, so going on without this would upload the unmerged
            // device. With 3, the next step is the refresh.
            self->saveState_ = 3;
            self->continueSaving(group);
        }
    });
}

void CloudExtensionSyncCoordinator::saveDeviceToSkyledger(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Saving device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    recordsToSave_ = changedRecordsForCloudExtensionDevice(*deviceToSave_);
    // Only the first batch may create the zone; the ones after it are sent with false.
    saveNextRecordBatch(true, group);
}

// A changed device record is placed before those of its states, which refer to it, so it is not
// sent in a later batch than they are. If nothing has changed the list is empty, and the upload
// step ends without a request.
std::deque<QSRecord> CloudExtensionSyncCoordinator::changedRecordsForCloudExtensionDevice(const CloudExtensionDevice& device) {
    std::deque<QSRecord> records;
    if (device.lumora_hasAtLeastOneChangedField()) records.push_back(device.record());
    for (const auto& state : device.cloudExtensionStates()) {
        if (state.lumora_hasAtLeastOneChangedField()) records.push_back(state.record());
    }
    return records;
}

// Takes records from the front of recordsToSave_ until one of the two limits is met. With archives
// of 1000000, 1000000 and 200000 bytes the first two make 2000000; the third would bring 2200000,
// so it stays in front for the next batch. The caller must first remove a front record that is too
// large by itself: the result would be empty with records still waiting, which the caller reads as
// the end of the upload.
std::vector<QSRecord> CloudExtensionSyncCoordinator::nextRecordBatchToSave() {
    std::vector<QSRecord> batch;
    std::size_t bytes = 0;
    while (!recordsToSave_.empty() && batch.size() < kExtensionBatchMaximumCount) {
        const std::size_t size = QSArchiveRecord(recordsToSave_.front()).size();
        // Same comparison as in saveNextRecordBatch, so a record let through there fits an empty
        // batch and each round takes at least one.
        if (bytes + size >= kExtensionBatchMaximumBytes) break;
        bytes += size;
        batch.push_back(std::move(recordsToSave_.front()));
        recordsToSave_.pop_front();
    }
    return batch;
}

// Sends one batch and calls itself again from the answer, so one batch at a time is under way. 251
// small records go as 100, 100 and 51. These rounds do not pass through continueSaving, so
// shouldContinueSyncOperation is not asked again until the last batch has answered.
void CloudExtensionSyncCoordinator::saveNextRecordBatch(bool createZoneIfMissing, const QSOperationGroup& group) {
    // A record too large to go in any batch is left out and the caller told; the records behind
    // it still go (ending the sending there would drop them unsaved and report success).
    while (!recordsToSave_.empty() && QSArchiveRecord(recordsToSave_.front()).size() >= kExtensionBatchMaximumBytes) {
        lumora_cloudExtensionsLog().error("Extension state record is too large to save with {}", {Pub(lumora_logDescription(group))});
        saveExtensionStatesError_ = Error(KRTCloudTabsErrorDomain, kRecordTooLargeErrorCode);
        // The next record may be too large as well, hence the loop. One further back is met in a
        // later round, once the batch before it has gone.
        recordsToSave_.pop_front();
    }
    auto batch = nextRecordBatchToSave();
    if (batch.empty()) {
        lumora_cloudExtensionsLog().info("Done saving device to Skyledger with {}", {Pub(lumora_logDescription(group))});
        return continueSaving(group);
    }
    lumora_cloudExtensionsLog().info("Saving extension state record batch of size: {} with {}", {Pub(std::to_string(batch.size())), Pub(lumora_logDescription(group))});
    cloudExtensionStore_->saveCloudExtensionsRecordBatch(
        std::move(batch), createZoneIfMissing, group, [weak = weakSelf(), group](std::vector<QSRecord>, std::vector<QSRecordID>, std::optional<Error> error) {
            mainHop(weak, [group, error](CloudExtensionSyncCoordinator& me) {
                if (error) {
                    lumora_cloudExtensionsLog().error("Did fail to save extension state record batch with error: {} with {}",
                                             {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                    // A failed batch does not stop the ones behind it. The latest error replaces
                    // an earlier one, and a later success leaves it in place, so the save still
                    // ends with an error.
                    me.saveExtensionStatesError_ = error;
                }
                lumora_cloudExtensionsLog().info("Finished saving extension state record batch with {}", {Pub(lumora_logDescription(group))});
                me.saveNextRecordBatch(false, group);
            });
        });
}

// Runs after the upload, on the names the merge collected. A failed deletion is only logged: the
// save goes on to the refresh, and the completion hears nothing of it.
void CloudExtensionSyncCoordinator::deleteObsoleteExtensionStateRecords(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Deleting obsolete extension state records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    if (recordNamesOfStatesToDelete_.empty()) {
        lumora_cloudExtensionsLog().info("No obsolete extension state records need to be deleted from Skyledger with {}", {Pub(lumora_logDescription(group))});
        return continueSaving(group);
    }
    cloudExtensionStore_->deleteCloudExtensionRecords(recordIDsFromRecordNames(recordNamesOfStatesToDelete_), group, [weak = weakSelf(), group](std::optional<Error> error) {
        mainHop(weak, [group, error](CloudExtensionSyncCoordinator& me) {
            if (error) {
                lumora_cloudExtensionsLog().error("Failed to delete obsolete extension state records with error: {} with {}",
                                         {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            } else {
                lumora_cloudExtensionsLog().info("Done deleting obsolete extension state records from Skyledger with {}", {Pub(lumora_logDescription(group))});
            }
            me.continueSaving(group);
        });
    });
}

void CloudExtensionSyncCoordinator::finishedSaving(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().notice("Finished saving extension states for the current device to Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Everything that belongs to this save is cleared before the answer is delivered, so the next
    // one starts with the merge and cannot delete states on behalf of this one.
    saveState_ = 0;
    deviceToSave_.reset();
    recordsToSave_.clear();
    recordNamesOfStatesToDelete_.clear();
    auto completion = std::exchange(saveExtensionStatesCompletion_, nullptr);
    auto error = std::exchange(saveExtensionStatesError_, std::nullopt);
    // Holds the queue and not the coordinator, so the resume does not depend on the coordinator
    // still being there. The completion comes first, so the caller has its answer before the next
    // queued save or deletion starts.
    deliverClosingStoreIfPossible([savingQueue = savingQueue_, completion, error] {
        if (completion) completion(error);
        savingQueue->resume();
    });
}

// MARK: - Deleting devices

std::vector<QSRecordID> CloudExtensionSyncCoordinator::recordIDsFromRecordNames(const std::vector<std::string>& names) {
    std::vector<QSRecordID> ids;
    for (const auto& name : names) ids.emplace_back(name, CloudExtensionStore::cloudExtensionsRecordZoneID());
    return ids;
}

// Deletes devices by UUID, which is also the name of a device's record. The deletion shares
// savingQueue_ with the saves and keeps it suspended until finishedDeleting. Only device records
// are named here: the records of their states refer to them and are deleted along with them.
void CloudExtensionSyncCoordinator::deleteCloudExtensionDevices(std::vector<std::string> uuidStrings, CloudErrorCompletion completion) {
    auto group = lumora_operationGroupWithKind(501, QSOperationConfiguration::QualityOfService::Utility);
    lumora_cloudExtensionsLog().notice("Deleting extension devices from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Answered on the caller's own thread, before anything is queued or suspended.
    if (uuidStrings.empty()) {
        lumora_cloudExtensionsLog().info("No extension devices to delete with {}", {Pub(lumora_logDescription(group))});
        return completion(std::nullopt);
    }
    savingQueue_->async([weak = weakSelf(), group, uuidStrings = std::move(uuidStrings), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        self->suspendSavingQueue();
        mainHop(weak, [group, uuidStrings, completion](CloudExtensionSyncCoordinator& me) {
            me.recordIDsToDelete_ = recordIDsFromRecordNames(uuidStrings);
            me.deleteCompletion_ = completion;
            me.deleteExtensionDevicesError_.reset();
            me.cloudExtensionLocalStore_->openDatabaseIfNecessary();
            me.continueDeleting(group);
        });
    });
}

void CloudExtensionSyncCoordinator::continueDeleting(const QSOperationGroup& group) {
    if (!shouldContinueSyncOperation(group)) {
        lumora_cloudExtensionsLog().notice("Stopping deletion of extension device records with {}", {Pub(lumora_logDescription(group))});
        deleteState_ = 3;
        // Unlike a stopped save, a stopped deletion answers with an error. It also replaces an
        // error the server may have given in the step before.
        deleteExtensionDevicesError_ = Error(KRTCloudTabsErrorDomain, 1);
        return finishedDeleting(group);
    }
    // The increment comes before the read here, so deleteState_ names the step that is running: 0
    // while idle, 1 during the deletion, 2 during the refresh. saveState_ counts one ahead
    // instead, so the numbers of the two cannot be carried over.
    switch (++deleteState_) {
    case 1: return deleteRecordsFromSkyledger(group);
    case 2: return updateSQLiteStoreFromSkyledgerAfterDeletingRecords(group);
    case 3: return finishedDeleting(group);
    default: return;
    }
}

void CloudExtensionSyncCoordinator::deleteRecordsFromSkyledger(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Deleting extension device records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    cloudExtensionStore_->deleteCloudExtensionRecords(recordIDsToDelete_, group, [weak = weakSelf(), group](std::optional<Error> error) {
        mainHop(weak, [group, error](CloudExtensionSyncCoordinator& me) {
            if (error) {
                lumora_cloudExtensionsLog().error("Failed to delete extension device records with error: {} with {}",
                                                  {Pub(lumora_errors::privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                // Kept for the completion while the refresh still runs, so the cache is brought up
                // to date even after a failed deletion.
                me.deleteExtensionDevicesError_ = error;
            } else {
                lumora_cloudExtensionsLog().info("Done deleting extension device records from Skyledger with {}", {Pub(lumora_logDescription(group))});
            }
            me.continueDeleting(group);
        });
    });
}

// The deleted devices leave the cache through this refresh; the deletion step itself does not
// touch the SQLite rows. An error here is logged only.
void CloudExtensionSyncCoordinator::updateSQLiteStoreFromSkyledgerAfterDeletingRecords(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().info("Updating SQLite store from Skyledger after deleting extension device records with {}", {Pub(lumora_logDescription(group))});
    updateSQLiteStoreFromSkyledgerThen(group, "Updating SQLite store from Skyledger after deleting extension devices failed with error: {} with {}",
                                       "Done updating SQLite store from Skyledger after deleting extension device records with {}",
                                       &CloudExtensionSyncCoordinator::continueDeleting);
}

void CloudExtensionSyncCoordinator::finishedDeleting(const QSOperationGroup& group) {
    lumora_cloudExtensionsLog().notice("Finished deleting extension device records from Skyledger with {}", {Pub(lumora_logDescription(group))});
    // Back to 0, so that the increment in the next deletion leads to step 1.
    deleteState_ = 0;
    recordIDsToDelete_.clear();
    auto completion = std::exchange(deleteCompletion_, nullptr);
    auto error = std::exchange(deleteExtensionDevicesError_, std::nullopt);
    deliverClosingStoreIfPossible([savingQueue = savingQueue_, completion, error] {
        if (completion) completion(error);
        savingQueue->resume();
    });
}
