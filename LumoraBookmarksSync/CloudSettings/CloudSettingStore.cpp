/*
 * Keeps settings records in the "CloudSettings" zone of a container's private cloud database,
 * covering the life of the zone as well as fetching, saving, merging and deleting records.
 * Requests become database operations that _scheduleOperation configures and enqueues, and their
 * completion blocks decide whether to answer, retry or repair. Shared state is split by owner: the
 * cached zone and the creating flag belong to the serial internal queue, the handlers waiting for
 * a zone belong to the serial completion handler queue, and the hash generator sits behind a
 * mutex. Creating the zone also saves or loads an encryption record, from which the hash generator
 * is built, so hashing goes through zone creation first. Fetch, save, zone creation and encryption
 * setup each carry a retry manager from attempt to attempt.
 */
#include "LumoraBookmarksSync/CloudSettings/CloudSettingStore.h"

#include <atomic>
#include <cstdio>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "LumoraBookmarksSync/Support/RecordSaveOrLoad.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"

using namespace lumora_errors;
using outside::Error;
using outside::log::Pub;
using outside::log::Priv;

namespace {

// The store's address goes into the label so that the queues of two stores alive at once can be
// told apart in logs. snprintf cuts the text at 32 bytes instead of writing past the buffer.
std::string queueName(const CloudSettingStore* store, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(store));
    return std::string("com.zantic.LumoraBookmarksSyncAgent.CloudSettings.CloudSettingStore.CloudSettingStore.") + address + "." + role;
}

// Every error the store hands on carries the privacy-preserving details (with the record or
// zone it concerns, when there is one).
std::optional<Error> withPrivacyDetails(std::optional<Error> error, const std::optional<std::string>& item = std::nullopt) {
    // Callers pass their error through here before testing whether there is one, so an empty error
    // has to come back empty; otherwise a successful operation would be handled as a failure.
    return lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), item);
}

}  // namespace

// database_ is read from the member container_, because the parameter has already been moved from.
// Members are initialized in declaration order, so container_ must stay declared before database_.
// A null container leaves a null database, and the store is still built with working queues.
CloudSettingStore::CloudSettingStore(std::shared_ptr<QSContainer> container)
    : container_(std::move(container)),
      database_(container_ ? container_->privateCloudDatabase() : nullptr),
      cloudSettingsOperationQueue_(std::make_shared<QSOperationQueue>(queueName(this, "operationQueue"), outside::dispatch::QoS::Utility)),
      internalQueue_(outside::dispatch::Queue::makeSerial(queueName(this, "internalQueue"), outside::dispatch::QoS::Utility)),
      completionHandlerQueue_(outside::dispatch::Queue::makeSerial(queueName(this, "completionHandlerQueue"), outside::dispatch::QoS::Utility)) {
    if (!database_) KRTOSLogCloudSettings().error("Failed to instantiate Skyledger settings database!");
}

// Many methods call shared_from_this(), which needs a shared_ptr that already owns the store.
// Creating stores here guarantees that owner; for the same reason the constructor itself must not
// call those methods.
std::shared_ptr<CloudSettingStore> CloudSettingStore::make(std::shared_ptr<QSContainer> container) {
    return std::shared_ptr<CloudSettingStore>(new CloudSettingStore(std::move(container)));
}

const QSRecordZoneID& CloudSettingStore::cloudSettingsRecordZoneID() {
    // A function-local static is initialized once, even with several threads arriving together,
    // and lives until the program ends. Callers may therefore keep the returned reference, as the
    // fetch code does.
    static const QSRecordZoneID id("CloudSettings");
    return id;
}

std::optional<KRTHashGenerator> CloudSettingStore::hashGenerator() const {
    // The generator is returned by value, so the lock covers only the copy and not the hashing
    // done with it. A mutex is used rather than the internal queue because callers read this from
    // different queues. The result is empty until an encryption record has been turned into a
    // generator, and again after a zone deletion has completed.
    std::lock_guard lock(hashGeneratorMutex_);
    return threadUnsafeHashGenerator_;
}

QSOperationGroup CloudSettingStore::createOperationGroupWithKind(std::int64_t kind, bool useLargerExpectedSendSize) {
    auto g = lumora_operationGroupWithKind(kind);
    g.expectedSendSize = useLargerExpectedSendSize ? QSOperationGroup::TransferSize::Megabytes : QSOperationGroup::TransferSize::Kilobytes;
    g.expectedReceiveSize = QSOperationGroup::TransferSize::Megabytes;
    return g;
}

// One manager stands for one chain of attempts. Create it when a request starts and hand the same
// pointer to the later attempts; with a new manager after each failure, the retry limit it reports
// could not build up across them.
CloudSettingStore::RetryManager CloudSettingStore::newRetryManager() const {
    return std::make_shared<KRTSkyledgerOperationRetryManager>(KRTOSLogCloudSettings());
}

void CloudSettingStore::_scheduleOperation(std::shared_ptr<QSDatabaseOperation> op, const QSOperationGroup& group,
                                           std::shared_ptr<QSOperationQueue> operationQueue) {
    // Returns before the operation is enqueued, and the internal queue may get to it at any
    // moment. Callers must therefore set the completion blocks and other fields before calling.
    // Capturing self keeps the store, and with it database_, alive until the operation has been
    // handed over.
    internalQueue_->async([this, self = shared_from_this(), op, group, operationQueue] {
        op->setGroup(group);
        // This is a copy, so the changes below count only once setConfiguration writes it back.
        // Starting from the operation's own configuration keeps the settings that are not touched
        // here.
        QSOperationConfiguration configuration = op->configuration();
        configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
        configuration.timeoutIntervalForRequest = std::chrono::seconds(30);
        op->setConfiguration(configuration);
        // Without a database the operation fails at once with BadDatabase.
        op->setDatabase(database_);
        // Must come last: the queue may start the operation as soon as it is added, and by then
        // the group, the timeout and the database have to be in place.
        operationQueue->addOperation(op);
    });
}

void CloudSettingStore::generateEncryptedHashStringWithComponents(std::vector<std::string> components, QSOperationGroup group,
                                                                  std::function<void(std::optional<std::string>, Err)> completion) {
    // The zone that comes back is ignored. The call is made because creating the zone also sets up
    // the encryption record and fills the hash generator, which is why hashGenerator() is read
    // inside the handler and not before it.
    createCloudSettingsRecordZoneInOperationGroup(group, [this, self = shared_from_this(), components = std::move(components),
                                                          completion = std::move(completion)](std::optional<QSRecordZone>, Err error) {
        if (error) return completion(std::nullopt, error);
        auto generator = hashGenerator();
        completion(generator ? std::optional(generator->generateHashStringWithComponents(components)) : std::nullopt, std::nullopt);
    });
}

// F.
void CloudSettingStore::fetchCloudSettingsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                                               std::function<void(const QSRecord&)> recordChanged,
                                                                               std::function<void(const QSRecordID&)> recordDeleted,
                                                                               FetchCompletion completion) {
    if (token) {
        KRTOSLogCloudSettings().notice("Fetching record changes with server change token {} with {}", {Pub(token->opaque), Pub(lumora_logDescription(group))});
    } else {
        KRTOSLogCloudSettings().notice("Fetching all records with {}", {Pub(lumora_logDescription(group))});
    }
    // The attempts of one fetch share this single completion object, not copies of it. That lets
    // finish empty it after the first answer, so a later answer from any attempt finds nothing
    // left to call.
    auto once = std::make_shared<FetchCompletion>(std::move(completion));
    internalQueue_->async([this, self = shared_from_this(), token, group, recordChanged = std::move(recordChanged),
                           recordDeleted = std::move(recordDeleted), once] {
        _fetchRecordsOnInternalQueueWithServerChangeToken(token, recordChanged, recordDeleted, group, once);
    });
}

void CloudSettingStore::_fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> token,
                                                                          std::function<void(const QSRecord&)> recordChanged,
                                                                          std::function<void(const QSRecordID&)> recordDeleted, QSOperationGroup group,
                                                                          std::shared_ptr<FetchCompletion> completion) {
    // Starts a retry chain. Later attempts call the overload below directly and keep the manager
    // made here.
    _fetchRecordsOnInternalQueueWithRetryManager(newRetryManager(), std::move(token), std::move(recordChanged), std::move(recordDeleted),
                                                 std::move(group), std::move(completion));
}

void CloudSettingStore::_fetchRecordsOnInternalQueueWithRetryManager(RetryManager retry, std::optional<QSServerChangeToken> token,
                                                                     std::function<void(const QSRecord&)> recordChanged,
                                                                     std::function<void(const QSRecordID&)> recordDeleted, QSOperationGroup group,
                                                                     std::shared_ptr<FetchCompletion> completion) {
    const auto& zone = cloudSettingsRecordZoneID();
    // An empty token asks for the zone's full contents, a given one only for what changed after
    // it. A retry uses the original token again, so records reported before a failed attempt broke
    // off may be reported a second time; recordChanged and recordDeleted have to accept repeats.
    auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(
        std::vector<QSRecordZoneID>{zone}, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, {token, 0}}});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    // Completes the caller at most once, on the completion handler queue.
    auto finish = [this, completion](std::optional<QSServerChangeToken> t, std::optional<outside::Data> data, Err e) {
        completionHandlerQueue_->async([completion, t, data, e] {
            if (*completion) {
                // The test and the clearing need no lock, because this queue is serial. The
                // assignment of nullptr below is needed since a moved-from std::function is left
                // in an unspecified state and might still test as true.
                auto handler = std::move(*completion);
                *completion = nullptr;
                handler(t, data, e);
            }
        });
    };
    // Returns true when another attempt has been scheduled, in which case the caller must not
    // answer, as the later attempt will. On false the chain has ended and the caller has to call
    // finish with the error.
    auto retryStep = [weak, retry, token, group, recordChanged, recordDeleted, completion, finish](const Error& error) -> bool {
        auto decision = retry->scheduleRetryIfNeededForError(error, [weak, retry, token, group, recordChanged, recordDeleted, completion, finish, error] {
            auto store = weak.lock();
            if (!store) {
                KRTOSLogCloudSettings().error("Bailing out from record fetch due to deallocation with error {}", {Pub(privacyPreservingDescription(error))});
                return finish(std::nullopt, std::nullopt, error);
            }
            // The next attempt starts from the internal queue, as the first one did. It gets the
            // same manager and the same completion, so the whole chain still counts as one request
            // with one answer.
            store->internalQueue_->async([store, retry, token, group, recordChanged, recordDeleted, completion] {
                store->_fetchRecordsOnInternalQueueWithRetryManager(retry, token, recordChanged, recordDeleted, group, completion);
            });
        });
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
            KRTOSLogCloudSettings().error("Record fetch retry limit exceeded with {}", {Pub(lumora_logDescription(group))});
        }
        return decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled;
    };
    // Changes go out on the same serial queue that finish uses. Those the client reports before
    // the zone's answer are thus delivered in order and ahead of the completion, so a caller can
    // treat the completion as the end of the changes.
    op->recordChangedBlock = [this, group, recordChanged](const QSRecord& record) {
        KRTOSLogCloudSettings().debug("Record changed: {} with {}", {Priv(record.recordID().recordName), Pub(lumora_logDescription(group))});
        completionHandlerQueue_->async([recordChanged, record] {
            if (recordChanged) recordChanged(record);
        });
    };
    op->recordWithIDWasDeletedBlock = [this, group, recordDeleted](const QSRecordID& id, const std::string& type) {
        KRTOSLogCloudSettings().debug("Record of type {} deleted: <{}> with {}", {Pub(type), Pub(id.recordName), Pub(lumora_logDescription(group))});
        completionHandlerQueue_->async([recordDeleted, id] {
            if (recordDeleted) recordDeleted(id);
        });
    };
    // The zone's answer and the operation's both report a failure of this attempt; only the
    // first to arrive (the client gives the zone's first) settles it, so one failure starts one
    // retry chain, not two.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    op->recordZoneFetchCompletionBlock = [this, self = shared_from_this(), group, finish, retryStep, settled](
                                             const QSRecordZoneID&, std::optional<QSServerChangeToken> t, std::optional<outside::Data> data, bool,
                                             Err error) {
        // exchange sets the flag and returns its old value in one step, so if both blocks run at
        // the same time exactly one sees false and continues. A success settles the attempt too:
        // an operation error that arrives after a good zone answer is ignored.
        if (settled->exchange(true)) return;
        error = withPrivacyDetails(std::move(error));
        internalQueue_->async([this, self, group, finish, retryStep, t, data, error] {
            if (!error) {
                KRTOSLogCloudSettings().info("Fetch records from record zone operation completed for record zone {} with {}",
                                   {Pub("CloudSettings"), Pub(lumora_logDescription(group))});
                // The new token is handed over and not kept in the store. The caller must save it
                // and pass it to the next fetch, or that fetch starts again from the old point.
                return finish(t, data, std::nullopt);
            }
            // The server has said the zone is gone, so the cached copy is dropped; otherwise later
            // creation requests would be answered from the cache. This comes before the retry
            // decision because it applies whether or not the fetch is tried again. A fetch does
            // not create the zone itself.
            if (isOrContainsSkyledgerMissingZoneError(*error)) clearCachedCloudSettingsRecordZone();
            if (retryStep(*error)) return;
            KRTOSLogCloudSettings().error("Fetch record changes failed: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            finish(std::nullopt, std::nullopt, error);
        });
    };
    op->fetchRecordZoneChangesCompletionBlock = [group, finish, retryStep, settled](Err error) {
        // The order of the two tests matters. With !error first, a clean end of the operation
        // leaves the flag untouched, and the zone block, which alone has the token and the data,
        // still gives the answer.
        if (!error || settled->exchange(true)) return;
        error = withPrivacyDetails(std::move(error));
        if (retryStep(*error)) return;
        KRTOSLogCloudSettings().error("Fetch record zone changes operation failed: {} with {}",
                            {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
        finish(std::nullopt, std::nullopt, error);
    };
    KRTOSLogCloudSettings().info("Enqueuing request to fetch records from record zone {} with {}", {Pub("CloudSettings"), Pub(lumora_logDescription(group))});
    _scheduleOperation(op, group, cloudSettingsOperationQueue_);
}

void CloudSettingStore::fetchNumberOfDevicesInSyncCircleInOperationGroup(QSOperationGroup group, std::function<void(std::int64_t, Err)> completion) {
    internalQueue_->async([this, self = shared_from_this(), group, completion = std::move(completion)] {
        // The count is a property of the zone object, so getting it means going through zone
        // creation. With a cached zone, the number is the one that came with that zone when it was
        // cached, and no request is sent.
        _createCloudSettingsRecordZoneInOperationGroup(group, newRetryManager(), [group, completion](std::optional<QSRecordZone> zone, Err error) {
            std::int64_t count = zone ? zone->deviceCount : 0;
            if (count == 0) {
                KRTOSLogCloudSettings().error("Number of device in sync circle is 0 with {}", {Pub(lumora_logDescription(group))});
                // Zero covers both a zone that reports no devices and a creation that brought no
                // zone, and neither is passed on as 0. For example, a failed creation gives count
                // 1 together with the error, while a zone with deviceCount 3 gives 3 and no
                // message. Callers must look at the error to know whether the number came from a
                // zone.
                count = 1;
            }
            completion(count, error);
        });
    });
}

// S.
void CloudSettingStore::saveCloudSettingsRecords(std::vector<QSRecord> records, bool createZoneIfMissing, QSOperationGroup group,
                                                 std::optional<outside::Data> clientChangeTokenData, MergeHandler merge,
                                                 SaveCompletion completion) {
    KRTOSLogCloudSettings().notice("Saving CloudSettings record with {}", {Pub(lumora_logDescription(group))});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    // This wrapper stands between the save and the caller's completion. It passes results through
    // unchanged except for a missing zone with createZoneIfMissing set; then it creates the zone
    // and runs the whole save again. The records and the merge handler are captured by copy for
    // that second run.
    auto outer = [weak, records, createZoneIfMissing, group, clientChangeTokenData, merge, completion](
                     std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err error) {
        auto store = weak.lock();
        if (!store || !error || !createZoneIfMissing || !isOrContainsSkyledgerMissingZoneError(*error)) {
            return completion(std::move(saved), std::move(deleted), error);
        }
        KRTOSLogCloudSettings().notice("Attempting to create CloudSettings zone before retrying save operation with {}", {Pub(lumora_logDescription(group))});
        // The cached zone is what the server just denied: forget it, or the creation below
        // would answer with it and the second save would fail the same way.
        store->internalQueue_->async([store] { store->cloudSettingsRecordZone_.reset(); });
        store->createCloudSettingsRecordZoneInOperationGroup(group, [weak, records, group, clientChangeTokenData, merge, completion, saved,
                                                                     deleted, error](std::optional<QSRecordZone>, Err zoneError) {
            auto store = weak.lock();
            if (!store) return completion(saved, deleted, error);
            // If the zone cannot be created, the caller gets the error of the save it asked for,
            // not the creation error.
            if (zoneError) return completion(saved, deleted, error);
            KRTOSLogCloudSettings().notice("Retrying save operation after creating CloudSettingsZone with {}", {Pub(lumora_logDescription(group))});
            // Passing false limits the repair to one round: if the second save also finds no zone,
            // that error goes to the caller instead of starting another creation.
            store->saveCloudSettingsRecords(records, false, group, clientChangeTokenData, merge, completion);
        });
    };
    _saveCloudSettingsRecords(std::move(records), group, std::move(clientChangeTokenData), std::move(merge), std::move(outer));
}

void CloudSettingStore::_saveCloudSettingsRecords(std::vector<QSRecord> records, QSOperationGroup group, std::optional<outside::Data> token,
                                                  MergeHandler merge, SaveCompletion completion) {
    _saveCloudSettingsRecords(std::move(records), newRetryManager(), std::move(group), std::move(token), std::move(merge), std::move(completion));
}

void CloudSettingStore::_saveCloudSettingsRecords(std::vector<QSRecord> records, RetryManager retry, QSOperationGroup group,
                                                  std::optional<outside::Data> token, MergeHandler merge, SaveCompletion completion) {
    // The per-record block sorts the failures into state, and the final block then decides what
    // happens to the whole save. For example, of records 1, 2 and 3, record 2 meets a conflict,
    // and 1 and 3 fail only with an atomic write error: the batch ends up with 1, the merged 2 and
    // 3, needsRetry is true, and those three are sent in a new operation.
    auto op = std::make_shared<QSModifyRecordsOperation>(records);
    op->clientChangeTokenData = token;
    // Shared by the two blocks of one operation and touched only on the internal queue. The flag
    // cannot be replaced by testing the batch: a merge may give up its record and leave the batch
    // empty, and atomic write errors fill the batch without asking for a retry by themselves.
    struct RetryState {
        std::vector<QSRecord> batch;
        bool needsRetry = false;
    };
    auto state = std::make_shared<RetryState>();
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    op->perRecordCompletionBlock = [this, self = shared_from_this(), state, merge, group](const QSRecord& record, Err error) {
        if (!error) return;
        error = withPrivacyDetails(std::move(error));
        // Runs synchronously so that this record's result is in state before the block returns,
        // and so before the final block reads it. It must not be called from the internal queue,
        // since waiting on a serial queue from within it deadlocks. The merge handler runs inside
        // as well, so it must not wait for work on that queue.
        internalQueue_->sync([&] {
            const auto& e = *error;
            const auto text = privacyPreservingDescription(e);
            // This branch and the other logging branches only report the failure. Whether the save
            // ends is decided by the final block from the operation's error.
            if (isUnrecoverableSkyledgerError(e) || isOrContainsSkyledgerMissingZoneError(e)) {
                KRTOSLogCloudSettings().error("Failed to save record due to unrecoverable error: {} with {}", {Pub(text), Pub(lumora_logDescription(group))});
            } else if (isSkyledgerBatchTooLargeError(e)) {
                KRTOSLogCloudSettings().error("Received batch too large error for an individual record change; bailing out with {}", {Pub(lumora_logDescription(group))});
            } else if (!isSkyledgerError(e)) {
                KRTOSLogCloudSettings().error("Failed to save record due to unexpected error outside the QSErrorDomain: {} with {}",
                                    {Pub(text), Pub(lumora_logDescription(group))});
            } else if (isAtomicWriteError(e)) {
                // Failed only because another record of the batch did. It goes into the retry
                // batch: leaving it out would drop it while the save still reports success.
                state->batch.push_back(record);
            } else if ((isSkyledgerNonExistentRecordError(e) || isSkyledgerWriteConflictError(e)) && merge) {
                // Only a write conflict comes with a server copy. For a record that no longer
                // exists the merge handler gets an empty one, and must cope with that. It returns
                // the record to send next, or nothing to give this one up.
                std::optional<QSRecord> server = isSkyledgerWriteConflictError(e) ? QSErrorServerRecord(e) : std::nullopt;
                if (auto merged = merge(record, server, e)) {
                    KRTOSLogCloudSettings().debug("Will save merged record with {}", {Pub(lumora_logDescription(group))});
                    state->batch.push_back(std::move(*merged));
                }
                KRTOSLogCloudSettings().info("Will retry save with updated batch after error: {} with {}", {Pub(text), Pub(lumora_logDescription(group))});
                // Set even when the merge returned nothing. The given-up record then stays out,
                // while records that failed only because of it are still sent again.
                state->needsRetry = true;
            } else {
                KRTOSLogCloudSettings().error("Failed to save record due to Skyledger error which could not be handled: {} with {}",
                                    {Pub(text), Pub(lumora_logDescription(group))});
            }
        });
    };
    op->modifyRecordsCompletionBlock = [this, self = shared_from_this(), weak, state, records, retry, group, token, merge, completion](
                                           std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err givenError) {
        // The step holds the store: the operation, and this block with it, can be let go before
        // the internal queue runs it.
        internalQueue_->async([=, this, self = self, error = withPrivacyDetails(std::move(givenError))] {
            // Captures by reference, so it may be used only while this step is running. The block
            // it queues takes copies and can run later.
            auto answer = [&](std::vector<QSRecord> s, std::vector<QSRecordID> d, Err e) {
                completionHandlerQueue_->async([completion, s = std::move(s), d = std::move(d), e] { completion(s, d, e); });
            };
            if (!error) return answer(saved, deleted, std::nullopt);
            const auto text = privacyPreservingDescription(*error);
            // Tested before needsRetry, so merged records are not sent again when the zone is
            // missing. Answering with this error is also what lets saveCloudSettingsRecords notice
            // the missing zone and create it.
            if (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error)) {
                KRTOSLogCloudSettings().error("Failed to save record due to unrecoverable error: {} with {}", {Pub(text), Pub(lumora_logDescription(group))});
                return answer(saved, deleted, error);
            }
            if (state->needsRetry) {
                KRTOSLogCloudSettings().info("Retrying save operation with {}", {Pub(lumora_logDescription(group))});
                // Nothing left to retry (every merge gave up its record): no request is sent,
                // and the answer keeps what this attempt saved; a save of no records would have
                // answered that nothing was saved.
                if (state->batch.empty()) return answer(saved, deleted, std::nullopt);
                // Only the collected batch is sent, not the full list. The overload without a
                // manager is used, so a merge round begins a new retry chain, and the merge
                // handler goes along because the merged records can meet another conflict.
                return _saveCloudSettingsRecords(state->batch, group, token, merge, completion);
            }
            // Has to come before the general branch below: sending the same batch again would not
            // make it smaller, so the retry manager is not asked.
            if (isSkyledgerBatchTooLargeError(*error)) {
                KRTOSLogCloudSettings().error("Received batch too large error for an individual record change, bailing out with {}", {Pub(lumora_logDescription(group))});
                return answer(saved, deleted, error);
            }
            if (isSkyledgerError(*error)) {
                // Nothing was merged on this path, so the next attempt sends this attempt's full
                // list of records, with the same manager.
                auto decision = retry->scheduleRetryIfNeededForError(*error, [weak, records, retry, group, token, merge, completion, error, saved, deleted] {
                    auto store = weak.lock();
                    if (!store) {
                        KRTOSLogCloudSettings().error("Modify records operation failed due to deallocation with error {} with {}",
                                            {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                        // The store's queues went away with it, so the completion is called
                        // directly on whichever thread runs the retry.
                        return completion(saved, deleted, error);
                    }
                    KRTOSLogCloudSettings().notice("Attempting to retry save request with {}", {Pub(lumora_logDescription(group))});
                    store->_saveCloudSettingsRecords(records, retry, group, token, merge, completion);
                });
                // The scheduled attempt now owns the answer; replying here too would call the
                // completion twice.
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
                    KRTOSLogCloudSettings().error("Record save retry limit exceeded with {}", {Pub(lumora_logDescription(group))});
                }
                return answer(saved, deleted, error);
            }
            KRTOSLogCloudSettings().error("Failed to save record due to unexpected error outside the QSErrorDomain: {} with {}",
                                {Pub(text), Pub(lumora_logDescription(group))});
            answer(saved, deleted, error);
        });
    };
    _scheduleOperation(op, group, cloudSettingsOperationQueue_);
}

// D.
void CloudSettingStore::deleteCloudSettingsRecords(std::vector<QSRecordID> ids, QSOperationGroup group, std::function<void(Err)> completion) {
    if (ids.empty()) {
        KRTOSLogCloudSettings().notice("No records to delete with {}", {Pub(lumora_logDescription(group))});
        // With no ids, no request is sent and the completion runs on the caller's own thread
        // before this method returns. Callers must not hold a lock that their completion also
        // takes.
        return completion(std::nullopt);
    }
    // The size has to be read before ids is moved into the operation below.
    KRTOSLogCloudSettings().notice("Deleting {} records with {}", {Pub(static_cast<std::int64_t>(ids.size())), Pub(lumora_logDescription(group))});
    auto op = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::move(ids));
    // The lists of saved and deleted records are ignored, so the caller learns only whether there
    // was an error. Unlike saves, deletions are not retried here; trying again is up to the
    // caller.
    op->modifyRecordsCompletionBlock = [this, self = shared_from_this(), group, completion](auto, auto, Err givenError) {
        internalQueue_->async([this, self, group, completion, error = withPrivacyDetails(std::move(givenError))] {
            if (error) {
                KRTOSLogCloudSettings().error("Error occurred when deleting records: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            }
            completionHandlerQueue_->async([completion, error] { completion(error); });
        });
    };
    _scheduleOperation(op, group, cloudSettingsOperationQueue_);
}

void CloudSettingStore::clearCachedCloudSettingsRecordZone() {
    KRTOSLogCloudSettings().notice("Clearing cached CloudSettings record zone");
    // Each half of the state is reset on the queue that owns it, which is why no lock is needed.
    // The work is queued, so a caller already on the internal queue finishes its current step
    // before the cache is dropped. Clearing the flag lets the next creation request send a new
    // operation instead of waiting.
    internalQueue_->async([this, self = shared_from_this()] {
        cloudSettingsRecordZone_.reset();
        isCreatingZone_ = false;
    });
    // Handlers waiting for a creation that is now forgotten are not left hanging: they learn
    // that the zone is not there.
    completionHandlerQueue_->async([this, self = shared_from_this()] {
        // The list is emptied before the handlers are called, so a handler answered here is not
        // called again when a creation finishes later.
        auto waiting = std::move(pendingZoneCreationCompletionHandlers_);
        pendingZoneCreationCompletionHandlers_.clear();
        for (auto& handler : waiting) handler(std::nullopt, QSMakeError(QSErrorCode::ZoneNotFound, "The zone was forgotten while being created"));
    });
}

// X.
void CloudSettingStore::deleteCloudSettingsZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
    KRTOSLogCloudSettings().notice("Deleting CloudSettings zone with {}", {Pub(lumora_logDescription(group))});
    auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{cloudSettingsRecordZoneID()});
    op->modifyRecordZonesCompletionBlock = [this, self = shared_from_this(), completion](auto, auto, Err error) {
        // The cache is dropped whatever the outcome, so the next request for the zone goes to the
        // server and sets up encryption again.
        internalQueue_->async([this, self] { cloudSettingsRecordZone_.reset(); });
        {
            // The encryption record is stored in this zone, so the generator built from it must
            // not outlive the zone. It is guarded by the mutex, not by the internal queue, because
            // hashGenerator() reads it from elsewhere.
            std::lock_guard lock(hashGeneratorMutex_);
            threadUnsafeHashGenerator_.reset();
        }
        // A zone the server does not have (26) is the deletion's aim reached.
        Err answer = error && isOrContainsSkyledgerErrorOfCodes(*error, {static_cast<std::int64_t>(QSErrorCode::ZoneNotFound)}, false)
                         ? std::nullopt
                         : error;
        completionHandlerQueue_->async([completion, answer] {
            if (completion) completion(answer);
        });
    };
    _scheduleOperation(op, group, cloudSettingsOperationQueue_);
}

void CloudSettingStore::createCloudSettingsRecordZoneInOperationGroup(QSOperationGroup group, ZoneCompletion completion) {
    internalQueue_->async([this, self = shared_from_this(), group, completion = std::move(completion)] {
        // The private method reads and sets the cache and the creating flag without a lock, which
        // is why it is entered only through the internal queue.
        _createCloudSettingsRecordZoneInOperationGroup(group, newRetryManager(), completion);
    });
}

// Z; runs on the internal queue.
void CloudSettingStore::_createCloudSettingsRecordZoneInOperationGroup(QSOperationGroup group, RetryManager retry, ZoneCompletion completion) {
    KRTOSLogCloudSettings().notice("Creating CloudSettings zone with {}", {Pub(lumora_logDescription(group))});
    if (cloudSettingsRecordZone_) {
        // A cached zone is answered directly on the internal queue, whereas handlers that waited
        // run on the completion handler queue. Completions must work on either and must not block
        // waiting for the internal queue.
        if (completion) completion(cloudSettingsRecordZone_, std::nullopt);
        return;
    }
    const bool alreadyCreating = isCreatingZone_;
    // The handler is queued for the waiting list before any operation starts. finishZoneCreation
    // empties the list on the same serial queue, so it cannot run ahead of this step and miss the
    // handler. A retry passes no completion, because the original handlers are still in the list.
    completionHandlerQueue_->async([this, self = shared_from_this(), completion] {
        if (completion) pendingZoneCreationCompletionHandlers_.push_back(completion);
    });
    // Requests that arrive during a creation join it. Three calls made before the zone is there
    // cause one operation and three waiting handlers, which all get the same result.
    if (alreadyCreating) {
        KRTOSLogCloudSettings().notice("Zone creation already in progress, queuing completion handler with {}", {Pub(lumora_logDescription(group))});
        return;
    }
    isCreatingZone_ = true;
    auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(cloudSettingsRecordZoneID())});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    // Holds the store weakly, so this block does not keep it alive; each later stage has to lock
    // the reference again.
    op->modifyRecordZonesCompletionBlock = [weak, group, retry](std::vector<QSRecordZone> saved, auto, Err error) {
        auto store = weak.lock();
        if (!store) {
            KRTOSLogCloudSettings().error("Bailing out from zone creation due to deallocation with {}", {Pub(lumora_logDescription(group))});
            return;
        }
        if (!error && !saved.empty()) {
            KRTOSLogCloudSettings().notice("Successfully created CloudSettings zone with {}", {Pub(lumora_logDescription(group))});
            auto zone = saved.front();
            // The zone is not cached yet: the creating flag stays set until encryption setup has
            // ended, so callers arriving meanwhile wait for that too instead of getting a zone
            // without a hash generator.
            store->_setUpEncryptionInfoInOperationGroup(group, [weak, zone, group](Err e) {
                auto store = weak.lock();
                if (!store) return;
                if (e) {
                    KRTOSLogCloudSettings().error("Failed to set up CloudSettings encryption info with error: {} with {}",
                                        {Pub(privacyPreservingDescription(*e)), Pub(lumora_logDescription(group))});
                } else {
                    KRTOSLogCloudSettings().info("Successfully set up CloudSettings encryption info with {}", {Pub(lumora_logDescription(group))});
                }
                // Handlers can receive a zone and an error together when only the encryption setup
                // failed, so they must test the error and not just the zone.
                store->finishZoneCreation(zone, e);
            });
            return;
        }
        // An answer without an error that brings no zone is a failure too: taken as a success,
        // it would answer the waiting callers with neither a zone nor an error.
        Error failure = *withPrivacyDetails(error.value_or(QSMakeError(QSErrorCode::InternalError, "No zone came back")),
                                                cloudSettingsRecordZoneID().description());
        KRTOSLogCloudSettings().error("Failed to create CloudSettings zone with error: {} with {}", {Pub(privacyPreservingDescription(failure)), Pub(lumora_logDescription(group))});
        auto decision = retry->scheduleRetryIfNeededForError(failure, [weak, group, retry, failure] {
            auto store = weak.lock();
            if (!store) {
                KRTOSLogCloudSettings().error("Bailing out of creating CloudSettings zone due to deallocation with {}", {Pub(lumora_logDescription(group))});
                return;
            }
            store->internalQueue_->async([store, group, retry] {
                // The flag must be cleared before calling in again, or the method would take this
                // for a creation in progress and return without sending anything. Both happen in
                // one step on the serial queue, so no other request can slip in between and start
                // a second creation.
                store->isCreatingZone_ = false;
                KRTOSLogCloudSettings().notice("Retrying creation of CloudSettings zone with {}", {Pub(lumora_logDescription(group))});
                store->_createCloudSettingsRecordZoneInOperationGroup(group, retry, nullptr);
            });
        });
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) {
            KRTOSLogCloudSettings().notice("Waiting to retry creation of CloudSettings zone with {}", {Pub(lumora_logDescription(group))});
            return;
        }
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
            KRTOSLogCloudSettings().error("Zone creation retry limit exceeded with {}", {Pub(lumora_logDescription(group))});
        }
        // No further attempt is coming, so the waiting handlers are released with the failure.
        store->finishZoneCreation(std::nullopt, failure);
    };
    _scheduleOperation(op, group, cloudSettingsOperationQueue_);
}

void CloudSettingStore::finishZoneCreation(std::optional<QSRecordZone> zone, Err error) {
    // The state change is queued before the handlers are. A handler that calls back into the store
    // therefore queues its request behind this update and meets the new cache and a cleared flag.
    // An empty zone leaves the cache empty, so the next request starts a new creation.
    internalQueue_->async([this, self = shared_from_this(), zone] {
        cloudSettingsRecordZone_ = zone;
        isCreatingZone_ = false;
    });
    completionHandlerQueue_->async([this, self = shared_from_this(), zone, error] {
        auto waiting = std::move(pendingZoneCreationCompletionHandlers_);
        pendingZoneCreationCompletionHandlers_.clear();
        for (auto& handler : waiting) handler(zone, error);
    });
}

// E.
void CloudSettingStore::_setUpEncryptionInfoInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
    _setUpEncryptionInfoInOperationGroup(std::move(group), newRetryManager(), std::move(completion));
}

void CloudSettingStore::_setUpEncryptionInfoInOperationGroup(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion) {
    KRTOSLogCloudSettings().notice("Creating encryption record with {}", {Pub(lumora_logDescription(group))});
    // This generator only supplies a record to propose and is not kept. If the zone already has an
    // encryption record, that one comes back and is used instead, so a second setup does not
    // replace the first. Every attempt proposes a newly made record.
    auto generator = KRTHashGenerator::make();
    if (!generator) {
        return completionHandlerQueue_->async([completion, e = generator.error()] { completion(e); });
    }
    KRTOSLogCloudSettings().info("Attempting to save/load encryption record with {}", {Pub(lumora_logDescription(group))});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    _saveOrLoadRecord(generator->encryptionInfoRecordWithZone(cloudSettingsRecordZoneID()), group,
                     [weak, group, retry, completion](std::optional<QSRecord> record, Err error) {
        auto store = weak.lock();
        if (!store) return completion(error);
        store->internalQueue_->async([store, weak, group, retry, completion, record, error] {
            // Refers to locals of this step, so it is for use within it only; the completion and
            // error are copied into the queued block.
            auto done = [&](Err e) { store->completionHandlerQueue_->async([completion, e] { completion(e); }); };
            if (error && (isUnrecoverableSkyledgerError(*error) || isSkyledgerPartialFailureError(*error) ||
                          isSkyledgerNonExistentRecordError(*error) || isSkyledgerBatchTooLargeError(*error))) {
                KRTOSLogCloudSettings().error("Failed to save/load encryption record due to unrecoverable error: {} with {}",
                                    {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                return done(error);
            }
            if (!record && error && (isSkyledgerWriteConflictError(*error) || isAtomicWriteError(*error))) {
                KRTOSLogCloudSettings().error("Failed to save/load encryption record due to unexpected and unrecoverable write error: {} with {}",
                                    {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
                return done(error);
            }
            // Trying again cannot help here, because the save does not create the zone. The error
            // ends the setup and reaches the handlers waiting for the zone.
            if (error && isOrContainsSkyledgerMissingZoneError(*error)) {
                KRTOSLogCloudSettings().error("Record zone disappeared while setting up encryption information; bailing with {}", {Pub(lumora_logDescription(group))});
                return done(error);
            }
            if (!record) {
                // An answer with neither record nor error still needs an error for the retry
                // manager to judge and for the caller to see, so one is made up.
                Error failure = error.value_or(QSMakeError(QSErrorCode::InternalError, "No encryption record"));
                auto decision = retry->scheduleRetryIfNeededForError(failure, [weak, group, retry, completion, failure] {
                    auto store = weak.lock();
                    if (!store) {
                        KRTOSLogCloudSettings().error("Bailing out from encryption record setup due to deallocation with {}", {Pub(lumora_logDescription(group))});
                        return completion(failure);
                    }
                    store->_setUpEncryptionInfoInOperationGroup(group, retry, completion);
                });
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
                    KRTOSLogCloudSettings().error("Encryption record retrieval retry limit exceeded with {}", {Pub(lumora_logDescription(group))});
                }
                return done(failure);
            }
            {
                std::lock_guard lock(store->hashGeneratorMutex_);
                // Built from the record that came back, not from the one proposed above, since the
                // two may differ. It is stored before done() is called, so handlers released by
                // the end of zone creation find the generator in place.
                store->threadUnsafeHashGenerator_ = KRTHashGenerator::initWithEncryptionInfoRecord(*record);
            }
            done(error);
        });
    });
}

// L.
void CloudSettingStore::_saveOrLoadRecord(QSRecord record, QSOperationGroup group, std::function<void(std::optional<QSRecord>, Err)> completion) {
    KRTOSLogCloudSettings().info("Attempting to save/load record with {}", {Pub(lumora_logDescription(group))});
    // Taken before the call below because the record is moved into it, and the completion needs
    // the description later to name the record in an error.
    const std::string item = record.recordID().description();
    // The helper runs its operations through the given function, so they get the same group,
    // timeout, database and queue as the store's other requests.
    lumora_records::saveOrLoadRecord(
        std::move(record), [this, group](std::shared_ptr<QSDatabaseOperation> op) { _scheduleOperation(std::move(op), group, cloudSettingsOperationQueue_); },
        [this, self = shared_from_this(), group, completion, item](std::optional<QSRecord> result, bool, Err givenError) {
            // A record that came back (saved, or the server's copy) answers without an error.
            const Err error = result ? std::nullopt : withPrivacyDetails(std::move(givenError), item);
            if (!result) {
                KRTOSLogCloudSettings().error("Failed to save/load record with error: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(lumora_logDescription(group))});
            } else {
                KRTOSLogCloudSettings().info("Successfully saved/loaded record with {}", {Pub(lumora_logDescription(group))});
            }
            // Passing through the internal queue first puts the answer behind work already queued
            // there; the completion itself then runs on the completion handler queue.
            internalQueue_->async([this, self, completion, result, error] {
                completionHandlerQueue_->async([completion, result, error] { completion(result, error); });
            });
        });
}
