/*
 * Creates the extensions zone in the private cloud database and saves, deletes and fetches its
 * records. A request becomes an operation whose callbacks hop onto the serial internal queue,
 * where retries are decided, and the caller is then normally answered on the serial completion
 * queue. A retry calls the same private method again with the same retry manager. Most callbacks
 * hold the store weakly and the queues strongly, so a caller can be answered even after the store
 * is gone. Saves and deletes wait for earlier record operations in the queue, and a failed delete
 * cancels the ones that depend on it.
 */
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionStore.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "LumoraBookmarksSync/Support/ArrayGrouping.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using outside::Error;
using outside::log::Priv;
using outside::log::Pub;
using Decision = KRTSkyledgerOperationRetryManager::Decision;
using Err = CloudExtensionStore::Err;

namespace {

const outside::log::Handle& extensionStoreLog() { return lumora_cloudExtensionsLog(); }

// The form of %p depends on the platform. 32 characters leave room for a 64-bit address written as
// 0x and 16 digits, and snprintf cuts off anything longer.
std::string extensionStoreAddress(const void* object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

// "com.zantic.LumoraBookmarksSyncAgent.CloudExtensions.CloudExtensionStore.<class>.<address>.<role>"
std::string extensionStoreQueueName(const void* store, const char* role) {
    return "com.zantic.LumoraBookmarksSyncAgent.CloudExtensions.CloudExtensionStore.CloudExtensionStore." + extensionStoreAddress(store) + "." + role;
}

// Every error out of a cloud operation goes through this before anything looks at it.
Err extensionStorePrivacyPreserving(Err error, const std::optional<std::string>& itemID = std::nullopt) {
    // Also called with no error: the save and fetch callbacks convert first and test the result
    // afterwards, so they rely on no error staying no error. Callers that know the zone pass its
    // description as itemID.
    return lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), itemID);
}

std::string extensionStoreDescribed(const Err& error) { return lumora_errors::privacyPreservingDescription(error); }

}  // namespace

// Hands the store out in a shared_ptr from the start, which the methods need because they call
// shared_from_this.
std::shared_ptr<CloudExtensionStore> CloudExtensionStore::initWithContainer(std::shared_ptr<QSContainer> container) {
    return std::shared_ptr<CloudExtensionStore>(new CloudExtensionStore(std::move(container)));
}

// _database reads container and _container moves it away. Members are initialised in the order the
// class declares them, not the order written here, so _database has to be declared ahead of
// _container or it would see an emptied pointer. The address in the queue names tells several
// stores apart.
CloudExtensionStore::CloudExtensionStore(std::shared_ptr<QSContainer> container)
    : _database(container ? container->privateCloudDatabase() : nullptr),
      _cloudExtensionsOperationQueue(std::make_shared<QSOperationQueue>(extensionStoreQueueName(this, "operationQueue"), outside::dispatch::QoS::Utility)),
      _internalQueue(outside::dispatch::Queue::makeSerial(extensionStoreQueueName(this, "internalQueue"))),
      _completionHandlerQueue(outside::dispatch::Queue::makeSerial(extensionStoreQueueName(this, "completionHandlerQueue"))),
      _container(std::move(container)) {
    // A null container leads here too. The store is still built, and _scheduleOperation will then
    // give its operations a null database.
    if (!_database) extensionStoreLog().error("Failed to instantiate Skyledger extensions database");
}

// Built on first use, and just once even if several threads arrive together, so the returned
// reference can be kept for the life of the program.
const QSRecordZoneID& CloudExtensionStore::cloudExtensionsRecordZoneID() {
    static const QSRecordZoneID id("CloudExtensions");
    return id;
}

// MARK: - Scheduling

void CloudExtensionStore::_scheduleOperation(std::shared_ptr<QSDatabaseOperation> operation, std::optional<QSOperationGroup> group,
                                             std::shared_ptr<QSOperationQueue> operationQueue) {
    // The method returns before the operation is in the queue, because adding it happens later on
    // the internal queue. Dependencies and completion blocks must be set before calling, as the
    // operation may start as soon as it has been added.
    _internalQueue->async([self = shared_from_this(), operation = std::move(operation), group = std::move(group), operationQueue = std::move(operationQueue)] {
        operation->setDatabase(self->_database);
        if (group) operation->setGroup(group);
        operationQueue->addOperation(operation);
    });
}

// Makes the operation wait for the modify-records and fetch operations already queued, so saves
// and deletes follow earlier record work instead of running beside it. Zone creation matches
// neither cast and is not waited for.
void CloudExtensionStore::_addDependenciesForModifyRecordsOperation(const std::shared_ptr<QSDatabaseOperation>& operation,
                                                                    const std::shared_ptr<QSOperationQueue>& operationQueue) {
    // The operations in the queue now; those still waiting to be scheduled are not there yet.
    for (const auto& earlier : operationQueue->operations()) {
        // An operation that depended on itself could never start.
        if (earlier == operation) continue;
        if (std::dynamic_pointer_cast<QSModifyRecordsOperation>(earlier) || std::dynamic_pointer_cast<QSFetchRecordZoneChangesOperation>(earlier))
            operation->addDependency(earlier);
    }
}

void CloudExtensionStore::_addModifyRecordsOperations(const Operations& operations, std::optional<QSOperationGroup> group,
                                                      const std::shared_ptr<QSOperationQueue>& operationQueue) {
    extensionStoreLog().info("Enqueuing {} modify records operations", {Pub(static_cast<std::int64_t>(operations.size()))});
    for (const auto& operation : operations) {
        // Dependencies come before scheduling. Added afterwards, they could be too late for an
        // operation that has already started.
        _addDependenciesForModifyRecordsOperation(operation, operationQueue);
        _scheduleOperation(operation, group, operationQueue);
    }
}

// MARK: - Zone

void CloudExtensionStore::createCloudExtensionsRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, std::function<void(Err)> completionHandler) {
    // Each public call gets a retry manager of its own, so the retries of one request do not count
    // against another. The private method hands the same manager on to its retries.
    _createCloudExtensionsRecordZoneInOperationGroup(std::move(group), std::make_shared<KRTSkyledgerOperationRetryManager>(extensionStoreLog()), std::move(completionHandler));
}

// One attempt ends in one of three ways: success, a scheduled retry that calls this method again,
// or a final error for the caller. The group, retry manager and handler travel unchanged from
// attempt to attempt.
void CloudExtensionStore::_createCloudExtensionsRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, RetryManager retryManager,
                                                                           std::function<void(Err)> completionHandler) {
    extensionStoreLog().notice("Creating CloudExtensions zone");
    _internalQueue->async([self = shared_from_this(), group, retryManager, completionHandler] {
        auto operation = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(cloudExtensionsRecordZoneID())});
        // Weak, so that a cloud request under way does not keep the store alive through its block.
        // The two queues are captured separately because the answer still has to be delivered when
        // the store is gone.
        std::weak_ptr<CloudExtensionStore> weak = self;
        operation->modifyRecordZonesCompletionBlock = [weak, internalQueue = self->_internalQueue, completionQueue = self->_completionHandlerQueue, group,
                                                       retryManager, completionHandler](std::vector<QSRecordZone>, std::vector<QSRecordZoneID>, Err error) {
            internalQueue->async([weak, completionQueue, group, retryManager, completionHandler, error] {
                if (!error) {
                    extensionStoreLog().notice("Successfully created CloudExtensions zone");
                    return completionQueue->async([completionHandler] { completionHandler(std::nullopt); });
                }
                const Err zoneError = extensionStorePrivacyPreserving(error, cloudExtensionsRecordZoneID().description());
                extensionStoreLog().error("Failed to create CloudExtensions zone with error: {}", {Pub(extensionStoreDescribed(zoneError))});
                // The closure may run well after this block has ended, so it locks the store
                // again. If the store has gone by then, the caller still gets the error that led
                // to the retry.
                const auto decision = retryManager->scheduleRetryIfNeededForError(*zoneError, [weak, group, retryManager, completionHandler, zoneError] {
                    auto store = weak.lock();
                    if (!store) {
                        extensionStoreLog().error("Bailing out of creating CloudExtensions zone due to deallocation");
                        return completionHandler(zoneError);
                    }
                    extensionStoreLog().notice("Retrying creation of CloudExtensions zone");
                    store->_createCloudExtensionsRecordZoneInOperationGroup(group, retryManager, completionHandler);
                });
                // From here on the scheduled retry owes the caller the answer, and falling through
                // would call the handler a second time. With no retry or an exceeded limit, the
                // error is passed on below.
                if (decision == Decision::RetryScheduled) return extensionStoreLog().notice("Waiting to retry creation of CloudExtensions zone");
                if (decision == Decision::RetryLimitExceeded) extensionStoreLog().error("Zone creation retry limit exceeded");
                completionQueue->async([completionHandler, zoneError] { completionHandler(zoneError); });
            });
        };
        // Already on the internal queue, but _scheduleOperation hops again, so the operation is
        // queued by a later block, after this one has returned.
        self->_scheduleOperation(operation, group, self->_cloudExtensionsOperationQueue);
    });
}

// MARK: - Saving

void CloudExtensionStore::saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, bool createCloudExtensionsZoneIfMissing,
                                                         std::optional<QSOperationGroup> group, SaveCompletion completionHandler) {
    // On a missing zone this creates the zone and saves once more. The second save passes false
    // for createCloudExtensionsZoneIfMissing, so a zone still missing then is reported to the
    // caller instead of being created again. That makes at most two saves and one zone creation,
    // not counting the retries and splits inside them.
    extensionStoreLog().notice("Saving record batch of size: {}", {Pub(static_cast<std::int64_t>(records.size()))});
    std::weak_ptr<CloudExtensionStore> weak = shared_from_this();
    // Runs where the batch save answers, on the completion handler queue.
    auto answered = [weak, records, createCloudExtensionsZoneIfMissing, group, completionHandler](std::vector<QSRecord> saved, std::vector<QSRecordID> deleted,
                                                                                                 Err error) {
        auto store = weak.lock();
        // The tests run from left to right, so *error is read only once error is known to be set.
        // A success, a store that is gone, a caller that did not ask for the zone and errors of
        // other kinds go straight back with the result unchanged.
        if (!store || !error || !createCloudExtensionsZoneIfMissing || !lumora_errors::isOrContainsSkyledgerMissingZoneError(*error))
            return completionHandler(std::move(saved), std::move(deleted), error);
        extensionStoreLog().notice("Attempting to create CloudExtensions zone before retrying save");
        store->createCloudExtensionsRecordZoneInOperationGroup(group, [weak, records, group, completionHandler, saved, deleted, error](Err zoneError) {
            auto again = weak.lock();
            if (!again) return completionHandler(saved, deleted, error);
            // The caller gets the original save error and not zoneError, which the creation code
            // has already logged.
            if (zoneError) return again->_completionHandlerQueue->async([completionHandler, saved, deleted, error] { completionHandler(saved, deleted, error); });
            extensionStoreLog().notice("Retrying save after creating CloudExtensionsZone");
            // The full list is sent again, and the answer to this second save is the one the
            // caller sees.
            again->saveCloudExtensionsRecordBatch(records, false, group, completionHandler);
        });
    };
    _saveCloudExtensionsRecordBatch(std::move(records), std::move(group), std::move(answered));
}

void CloudExtensionStore::_saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, std::optional<QSOperationGroup> group,
                                                          SaveCompletion completionHandler) {
    // Starts the two lists that gather results. They are shared pointers so that retries and
    // halves append to the same lists, and the final answer includes what earlier attempts saved.
    _saveCloudExtensionsRecordBatch(std::move(records), std::make_shared<std::vector<QSRecord>>(), std::make_shared<std::vector<QSRecordID>>(),
                                    std::make_shared<KRTSkyledgerOperationRetryManager>(extensionStoreLog()), std::move(group), std::move(completionHandler));
}

// One attempt at saving this list. The completion block decides what follows: answer the caller,
// send the same list again, or split it and save the halves one after the other. The gathered
// lists and the retry manager are handed on each time, so the caller sees a single save.
void CloudExtensionStore::_saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, SavedRecords previouslySavedRecords,
                                                          DeletedRecordIDs previouslyDeletedRecordIDs, RetryManager retryManager,
                                                          std::optional<QSOperationGroup> group, SaveCompletion completionHandler) {
    using namespace lumora_errors;
    extensionStoreLog().notice("Saving record batch with {} records", {Pub(static_cast<std::int64_t>(records.size()))});
    auto operation = std::make_shared<QSModifyRecordsOperation>(records);
    // Made anew for each attempt, so a stop raised in one does not carry over to a retry or a
    // half.
    auto stop = std::make_shared<bool>(false);  // touched on the internal queue only
    auto self = shared_from_this();
    // With copies of what was gathered, on the completion handler queue.
    auto answer = [completionQueue = _completionHandlerQueue, previouslySavedRecords, previouslyDeletedRecordIDs, completionHandler](Err error) {
        // The capture copies the lists before the hop, while still on the internal queue where
        // they are appended to. Reading them on the completion queue instead could race with an
        // append.
        completionQueue->async([completionHandler, saved = *previouslySavedRecords, deleted = *previouslyDeletedRecordIDs, error] {
            completionHandler(saved, deleted, error);
        });
    };
    // A per-record answer names its record; one whose record has no name is taken as an answer
    // without a record.
    operation->perRecordCompletionBlock = [internalQueue = _internalQueue, stop](const QSRecord& record, Err recordError) {
        // Goes to the same serial queue as the final completion below, so the per-record answers
        // handed over before it have set stop by the time it is read. Just the result of the name
        // test is carried across, not the record.
        internalQueue->async([stop, hasRecord = !record.recordID().recordName.empty(), error = extensionStorePrivacyPreserving(recordError)] {
            if (!error) return;
            // stop does not cancel the running operation. It makes the completion block answer the
            // caller where it might otherwise retry or split.
            if (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error)) {
                extensionStoreLog().error("Failed to save record due to unrecoverable error: {}", {Pub(extensionStoreDescribed(error))});
                *stop = true;
            } else if (isSkyledgerBatchTooLargeError(*error)) {
                // Splitting the batch cannot help when one record alone is too large, so this must
                // not lead to the halving below.
                extensionStoreLog().error("Received batch too large error for an individual record change; bailing out");
                *stop = true;
            } else if (!hasRecord) {
                // Without a record name the error cannot be tied to a record. It is logged and
                // stop is left alone, so the error of the operation as a whole decides.
                extensionStoreLog().error("Failed to save record due to unexpected error: {}", {Pub(extensionStoreDescribed(error))});
            } else if (error->domain != QSErrorDomain) {
                // The domain is checked before the code, because a code number has a meaning only
                // within its own domain.
                extensionStoreLog().error("Failed to save record due to unexpected error outside the QSErrorDomain: {}", {Pub(extensionStoreDescribed(error))});
                *stop = true;
            } else if (error->code != static_cast<std::int64_t>(QSErrorCode::BatchRequestFailed)) {
                *stop = true;
                // Of the errors that get this far, BatchRequestFailed alone passes without a log
                // line or a stop, which leaves the completion block free to retry or split.
                extensionStoreLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(extensionStoreDescribed(error))});
            }
        });
    };
    std::weak_ptr<CloudExtensionStore> weak = self;
    operation->modifyRecordsCompletionBlock = [weak, internalQueue = _internalQueue, records, previouslySavedRecords, previouslyDeletedRecordIDs, retryManager,
                                               group, completionHandler, stop, answer](std::vector<QSRecord> saved, std::vector<QSRecordID> deleted,
                                                                                      Err operationError) {
        internalQueue->async([weak, records, previouslySavedRecords, previouslyDeletedRecordIDs, retryManager, group, completionHandler, stop, answer,
                              saved = std::move(saved), deleted = std::move(deleted), error = extensionStorePrivacyPreserving(operationError)] {
            // Tested before this attempt's results are gathered, so the answer carries what
            // earlier attempts saved. Neither a retry nor a split is tried. For a missing zone,
            // saveCloudExtensionsRecordBatch looks for this error and creates the zone.
            if (error && (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error))) {
                extensionStoreLog().error("Batch record save operation completed but failed to save records due to unrecoverable error: {}", {Pub(extensionStoreDescribed(error))});
                answer(error);
                *stop = true;
                return;
            }
            // Appended ahead of the exits below, because an attempt that failed in part can still
            // have saved some records and the answers are copied from these lists.
            previouslySavedRecords->insert(previouslySavedRecords->end(), saved.begin(), saved.end());
            previouslyDeletedRecordIDs->insert(previouslyDeletedRecordIDs->end(), deleted.begin(), deleted.end());
            if (*stop) {
                extensionStoreLog().error("Batch record save operation completed but bailing out from batch save due to previously cancelling the request");
                return answer(error);
            }
            // Anything but a too-large batch is settled in this branch. A success skips the retry
            // manager and is answered with no error, while another error may be retried with the
            // same full list. Splitting is left for the too-large case.
            if (!error || !isSkyledgerBatchTooLargeError(*error)) {
                const auto decision = !error ? Decision::NoRetry
                                             : retryManager->scheduleRetryIfNeededForError(*error, [weak, records, previouslySavedRecords, previouslyDeletedRecordIDs,
                                                                                                    retryManager, group, completionHandler, error] {
                                                   auto store = weak.lock();
                                                   if (!store) {
                                                       extensionStoreLog().error("Modify records operation failed due to deallocation with error {}", {Pub(extensionStoreDescribed(error))});
                                                       return completionHandler(*previouslySavedRecords, *previouslyDeletedRecordIDs, error);
                                                   }
                                                   extensionStoreLog().notice("Attempting to retry batch save request");
                                                   store->_saveCloudExtensionsRecordBatch(records, previouslySavedRecords, previouslyDeletedRecordIDs, retryManager,
                                                                                          group, completionHandler);
                                               });
                // The retry will answer the caller, so nothing is sent here.
                if (decision == Decision::RetryScheduled) return;
                if (decision == Decision::RetryLimitExceeded) extensionStoreLog().error("Record batch save retry limit exceeded");
                return answer(error);
            }
            // A list of one cannot be halved: 1 / 2 is 0, so the first half would be empty and the
            // second would be the same single record, and the splitting would never end.
            if (records.size() <= 1) {
                extensionStoreLog().error("Batch record save operation completed but server rejected the smallest batch we can send; bailing out");
                return answer(error);
            }
            extensionStoreLog().notice("Batch record save operation completed but we need to re-batch");
            auto store = weak.lock();
            if (!store) return answer(error);
            // Integer division gives the odd record to the second half: 5 records become 2 and 3,
            // and the 3, if still too large, become 1 and 2. From two records up, both halves are
            // non-empty and shorter than the list, so the halving comes to an end.
            const auto middle = records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2);
            std::vector<QSRecord> first(records.begin(), middle), second(middle, records.end());
            // The halves hold the store: a save under way answers its caller.
            store->_saveCloudExtensionsRecordBatch(
                std::move(first), previouslySavedRecords, previouslyDeletedRecordIDs, retryManager, group,
                [store, second = std::move(second), previouslySavedRecords, previouslyDeletedRecordIDs, retryManager, group, completionHandler](
                    std::vector<QSRecord> savedSoFar, std::vector<QSRecordID> deletedSoFar, Err halfError) {
                    // Runs once the first half has answered, with its own retries and splits
                    // behind it. A too-large error at this point means that further splitting did
                    // not help, so the second half is not sent.
                    if (halfError && isSkyledgerBatchTooLargeError(*halfError)) {
                        extensionStoreLog().error("All attempts at re-batching record save failed");
                        return completionHandler(std::move(savedSoFar), std::move(deletedSoFar), halfError);
                    }
                    extensionStoreLog().notice("Attempting to re-batch record save");
                    // The second half starts only now, so the two do not append to the shared
                    // lists at the same time. Its answer already contains the first half's results
                    // because both use the same lists, and savedSoFar needs no merging.
                    store->_saveCloudExtensionsRecordBatch(second, previouslySavedRecords, previouslyDeletedRecordIDs, retryManager, group, completionHandler);
                });
        });
    };
    // Going through _addModifyRecordsOperations, not straight to _scheduleOperation, is what makes
    // the save wait for earlier record operations.
    _addModifyRecordsOperations({operation}, group, _cloudExtensionsOperationQueue);
}

// MARK: - Deleting

void CloudExtensionStore::deleteCloudExtensionRecords(std::vector<QSRecordID> recordIDs, std::optional<QSOperationGroup> group,
                                                      std::function<void(Err)> completionHandler) {
    // Answers at once on the caller's thread, whereas the other answers come on the completion
    // queue. Without this exit an empty list would make no operation, nothing would report back,
    // and the handler would never be called.
    if (recordIDs.empty()) {
        extensionStoreLog().notice("No records to delete.");
        return completionHandler(std::nullopt);
    }
    extensionStoreLog().notice("Deleting {} records.", {Pub(static_cast<std::int64_t>(recordIDs.size()))});
    // One operation deletes at most 100 records, so 250 IDs need at least three operations, each
    // reporting on its own.
    constexpr std::size_t kMaximumGroup = 100;
    auto groups = lumora_arrayByGroupingIntoArraysWithMaxCount(recordIDs, kMaximumGroup);
    if (groups.size() > 1) {
        extensionStoreLog().notice("Grouping delete requests for {} objects into {} batches",
                     {Pub(static_cast<std::int64_t>(recordIDs.size())), Pub(static_cast<std::int64_t>(groups.size()))});
    }
    // Joins the separate answers into one: the indexes of the groups still awaited, and the errors
    // seen so far.
    struct Pending {
        std::set<std::size_t> groups;
        std::vector<Error> errors;
    };
    // Touched on the completion handler queue only, one group's answer at a time.
    auto pending = std::make_shared<Pending>();
    // All indexes go in before any operation is queued. If they were added one by one while
    // scheduling, a quick first answer could empty the set and call the handler with other groups
    // still to come.
    for (std::size_t i = 0; i < groups.size(); ++i) pending->groups.insert(i);
    Operations operations;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        operations.push_back(_operationToDeleteCloudExtensionRecordIDs(
            std::move(groups[i]), [completionQueue = _completionHandlerQueue, pending, i, completionHandler](Err error) {
                completionQueue->async([completionQueue, pending, i, completionHandler, error] {
                    // An error does not end the wait. With groups 0, 1 and 2, a failure in 1 is
                    // kept and the handler still waits for 0 and 2.
                    if (error) pending->errors.push_back(*extensionStorePrivacyPreserving(error));
                    pending->groups.erase(i);
                    // Only the last group to answer gets past this line, which keeps the handler
                    // to a single call.
                    if (!pending->groups.empty()) return;
                    auto combined = lumora_errors::errorFromErrors(pending->errors);
                    if (combined) extensionStoreLog().error("Deleting records failed: {}", {Pub(extensionStoreDescribed(combined))});
                    // Queued instead of called directly, so the handler runs in a block of its own
                    // after the bookkeeping here has finished.
                    completionQueue->async([completionHandler, combined] { completionHandler(combined); });
                });
            }));
    }
    _addModifyRecordsOperations(operations, group, _cloudExtensionsOperationQueue);
}

std::shared_ptr<QSDatabaseOperation> CloudExtensionStore::_operationToDeleteCloudExtensionRecordIDs(std::vector<QSRecordID> recordIDs,
                                                                                                   std::function<void(Err)> completionHandler) {
    auto operation = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::move(recordIDs));
    // The operation owns this block, so a strong pointer back to the operation would form a cycle
    // and neither would be freed.
    std::weak_ptr<QSModifyRecordsOperation> weakOperation = operation;
    std::weak_ptr<CloudExtensionStore> weak = shared_from_this();
    operation->modifyRecordsCompletionBlock = [weak, weakOperation, internalQueue = _internalQueue, operationQueue = _cloudExtensionsOperationQueue,
                                               completionHandler](std::vector<QSRecord>, std::vector<QSRecordID>, Err error) {
        // Turned into text now, because the operation may no longer exist when the internal queue
        // gets to the log line.
        const std::string finished = "<QSModifyRecordsOperation: " + extensionStoreAddress(weakOperation.lock().get()) + ">";
        // Chosen over cancelling on the internal queue: the operation queue starts the dependent
        // operations as soon as this one has finished, so they are cancelled here, before that.
        if (error) {
            extensionStoreLog().error("Error occurred deleting records, canceling dependent operations: {}", {Pub(extensionStoreDescribed(extensionStorePrivacyPreserving(error)))});
            auto store = weak.lock();
            if (auto deleting = weakOperation.lock(); store && deleting) store->_recursivelyCancelDependentOperations(*deleting, operationQueue);
        }
        // Success and failure both come through here. deleteCloudExtensionRecords depends on that,
        // since a group that never reported would keep its pending set from emptying.
        internalQueue->async([finished, completionHandler, error] {
            extensionStoreLog().notice("Finished {}", {Priv(finished)});
            completionHandler(error);
        });
    };
    return operation;
}

// Cancels the operations that wait on this one and then those that wait on them: if B depends on A
// and C on B, a failed A cancels B and, through the nested call, C. Saves are modify-records
// operations as well, so a save queued behind a failed delete is cancelled too.
void CloudExtensionStore::_recursivelyCancelDependentOperations(const QSDatabaseOperation& operation, const std::shared_ptr<QSOperationQueue>& operationQueue) {
    // Only modify-records operations are given dependencies here, and they are the ones this
    // client can cancel.
    for (const auto& queued : operationQueue->operations()) {
        auto modify = std::dynamic_pointer_cast<QSModifyRecordsOperation>(queued);
        // Skipping cancelled operations avoids repeated work when one can be reached by several
        // paths, for example when C depends on both A and B.
        if (!modify || modify->isCancelled()) continue;
        const auto dependencies = modify->dependencies();
        // Compared by address, since what counts is a dependency on this very operation object.
        if (std::none_of(dependencies.begin(), dependencies.end(), [&](const auto& d) { return d.get() == &operation; })) continue;
        modify->cancel();
        _recursivelyCancelDependentOperations(*modify, operationQueue);
    }
}

// MARK: - Fetching

namespace {

// The caller's handler, answered once however many ends report.
struct ExtensionStoreFetchAnswer {
    // Most answers come through the serial completion queue, but a retry that finds the store gone
    // calls the handler directly. The lock settles which call wins when they come from different
    // threads.
    std::mutex lock;
    CloudExtensionStore::FetchCompletion handler;
    bool answered = false;
    void operator()(std::optional<QSServerChangeToken> token, std::optional<outside::Data> data, Err error) {
        // The handler is moved out under the lock and run after the lock is released, so a slow
        // handler does not hold it and one that leads back here does not deadlock. What the
        // handler captured is also let go once the call is over.
        CloudExtensionStore::FetchCompletion once;
        {
            std::lock_guard guard(lock);
            if (answered) return;
            answered = true;
            once = std::move(handler);
        }
        // A caller may pass an empty handler, and calling an empty std::function would throw.
        if (once) once(std::move(token), std::move(data), std::move(error));
    }
};

}  // namespace

void CloudExtensionStore::fetchCloudExtensionsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> serverChangeToken,
                                                                                  std::optional<QSOperationGroup> group, ChangedBlock recordChangedBlock,
                                                                                  DeletedBlock recordWithIDWasDeletedBlock, FetchCompletion completionHandler) {
    if (serverChangeToken) {
        extensionStoreLog().notice("Fetching record changes with server change token {}.", {Pub(serverChangeToken->opaque)});
    } else {
        extensionStoreLog().notice("Fetching all records.");
    }
    // The private fetch methods expect to run on the internal queue, so the hop is made here. The
    // lambda is mutable so that the captured arguments can be moved on, which works because the
    // block runs once.
    _internalQueue->async([self = shared_from_this(), serverChangeToken = std::move(serverChangeToken), group = std::move(group),
                           recordChangedBlock = std::move(recordChangedBlock), recordWithIDWasDeletedBlock = std::move(recordWithIDWasDeletedBlock),
                           completionHandler = std::move(completionHandler)]() mutable {
        self->_fetchRecordsOnInternalQueueWithServerChangeToken(std::move(serverChangeToken), std::move(recordChangedBlock),
                                                                std::move(recordWithIDWasDeletedBlock), std::move(group), std::move(completionHandler));
    });
}

void CloudExtensionStore::_fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> serverChangeToken, ChangedBlock recordChangedBlock,
                                                                            DeletedBlock recordWithIDWasDeletedBlock, std::optional<QSOperationGroup> group,
                                                                            FetchCompletion completionHandler) {
    // Shared by every attempt: the caller is answered once, under the handler's lock.
    auto answer = std::make_shared<ExtensionStoreFetchAnswer>();
    answer->handler = std::move(completionHandler);
    // std::function needs a target that can be copied, and the mutex makes
    // ExtensionStoreFetchAnswer non-copyable, so the lambda holds it through a shared_ptr. The
    // attempts pass this one wrapper along.
    auto once = std::make_shared<FetchCompletion>([answer](std::optional<QSServerChangeToken> token, std::optional<outside::Data> data, Err error) {
        (*answer)(std::move(token), std::move(data), std::move(error));
    });
    _fetchRecordsOnInternalQueueWithRetryManager(std::make_shared<KRTSkyledgerOperationRetryManager>(extensionStoreLog()), std::move(serverChangeToken),
                                                 std::move(recordChangedBlock), std::move(recordWithIDWasDeletedBlock), std::move(group), std::move(once));
}

// An attempt has two ends that may both report, the zone's block and the operation's block.
// Success is answered by the zone's end. An error from either is first offered to retryScheduled
// and goes to the caller if that declines.
void CloudExtensionStore::_fetchRecordsOnInternalQueueWithRetryManager(RetryManager retryManager, std::optional<QSServerChangeToken> serverChangeToken,
                                                                       ChangedBlock recordChangedBlock, DeletedBlock recordWithIDWasDeletedBlock,
                                                                       std::optional<QSOperationGroup> group, std::shared_ptr<FetchCompletion> completionHandler) {
    const auto& zoneID = cloudExtensionsRecordZoneID();
    QSFetchRecordZoneChangesConfiguration configuration;
    // A retry comes through here with the token the fetch began with, so it starts over and may
    // deliver records that the failed attempt already handed out. The caller's blocks have to cope
    // with repeats.
    configuration.previousServerChangeToken = serverChangeToken;
    auto operation = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{zoneID},
                                                                         std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zoneID, configuration}});
    auto complete = [completionQueue = _completionHandlerQueue, completionHandler](std::optional<QSServerChangeToken> token, std::optional<outside::Data> data,
                                                                                    Err error) {
        // Both ends may queue an answer here. The shared handler lets the first one through and
        // ignores the rest.
        completionQueue->async([completionHandler, token, data, error] { (*completionHandler)(token, data, error); });
    };
    std::weak_ptr<CloudExtensionStore> weak = shared_from_this();
    // Chosen over offering each end's error: one attempt asks for at most one retry, so the
    // zone's end and the operation's end never start two attempts side by side (each would
    // hand the caller the same changes).
    auto offered = std::make_shared<bool>(false);  // on the internal queue
    auto retryScheduled = [weak, retryManager, serverChangeToken, recordChangedBlock, recordWithIDWasDeletedBlock, group, completionHandler,
                           offered](const Error& error) {
        // True tells the calling end to stay silent. For the second end to report that holds in
        // both cases: either the first end was given a retry, or it was refused and has already
        // sent its error.
        if (*offered) return true;
        *offered = true;
        const auto decision = retryManager->scheduleRetryIfNeededForError(error, [weak, retryManager, serverChangeToken, recordChangedBlock,
                                                                                  recordWithIDWasDeletedBlock, group, completionHandler, error] {
            auto store = weak.lock();
            if (!store) {
                extensionStoreLog().error("Bailing out from record fetch due to deallocation with error {}", {Pub(extensionStoreDescribed(error))});
                // With no store there can be no further attempt, so the error that led to the
                // retry becomes the final answer.
                return (*completionHandler)(std::nullopt, std::nullopt, error);
            }
            // The closure may run on some other queue, so the next attempt is put back on the
            // internal queue. The block holds the store strongly, which carries it from the lock
            // above to the start of the attempt.
            store->_internalQueue->async([store, retryManager, serverChangeToken, recordChangedBlock, recordWithIDWasDeletedBlock, group, completionHandler] {
                store->_fetchRecordsOnInternalQueueWithRetryManager(retryManager, serverChangeToken, recordChangedBlock, recordWithIDWasDeletedBlock, group,
                                                                    completionHandler);
            });
        });
        if (decision == Decision::RetryScheduled) return true;
        if (decision == Decision::RetryLimitExceeded) extensionStoreLog().error("Record fetch retry limit exceeded");
        // False leaves the error with the end that offered it, which then logs it and answers the
        // caller.
        return false;
    };
    auto internalQueue = _internalQueue;
    // Records are passed on in order on the serial internal queue, ahead of a zone end reported
    // after them, so the caller has seen the changes before it gets the token that covers them.
    // The caller's block runs on that queue and holds up the store's other work while it does.
    operation->recordChangedBlock = [internalQueue, recordChangedBlock](const QSRecord& record) {
        extensionStoreLog().debug("Record changed: {}", {Priv(record.recordID().description())});
        internalQueue->async([recordChangedBlock, record] {
            if (recordChangedBlock) recordChangedBlock(record);
        });
    };
    // Takes the same route as a changed record, so changes and deletions reach the caller in the
    // order they were reported. The record type is logged but not passed on.
    operation->recordWithIDWasDeletedBlock = [internalQueue, recordWithIDWasDeletedBlock](const QSRecordID& recordID, const std::string& recordType) {
        extensionStoreLog().debug("Record of type {} deleted: <{}>", {Pub(recordType), Priv(recordID.description())});
        internalQueue->async([recordWithIDWasDeletedBlock, recordID] {
            if (recordWithIDWasDeletedBlock) recordWithIDWasDeletedBlock(recordID);
        });
    };
    operation->recordZoneFetchCompletionBlock = [internalQueue, retryScheduled, complete](const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token,
                                                                                         std::optional<outside::Data> clientChangeTokenData, bool, Err zoneError) {
        // The more-coming flag is not read.
        internalQueue->async([retryScheduled, complete, token, clientChangeTokenData, error = extensionStorePrivacyPreserving(zoneError, zone.description())] {
            if (error) {
                // No answer is sent in this case, because a retry or the operation's own end has
                // taken it over.
                if (retryScheduled(*error)) return;
                extensionStoreLog().error("Fetch record changes failed: {}", {Pub(extensionStoreDescribed(error))});
                return complete(std::nullopt, std::nullopt, error);
            }
            extensionStoreLog().info("Fetch records from record zone operation completed for CloudExtensions record zone");
            // The token goes to the caller and is not kept here. Passing it to the next fetch
            // makes that one ask just for later changes.
            complete(token, clientChangeTokenData, std::nullopt);
        });
    };
    operation->fetchRecordZoneChangesCompletionBlock = [internalQueue, retryScheduled, complete](Err operationError) {
        // Success needs no answer here: the zone's end gives it together with the token, which
        // this block does not receive.
        if (!operationError) return;
        internalQueue->async([retryScheduled, complete, error = extensionStorePrivacyPreserving(operationError)] {
            // The operation often fails along with its zone. If the zone's end has already offered
            // its error, this returns true and the second error is dropped.
            if (retryScheduled(*error)) return;
            extensionStoreLog().error("Fetch record zone changes operation failed: {}", {Pub(extensionStoreDescribed(error))});
            complete(std::nullopt, std::nullopt, error);
        });
    };
    extensionStoreLog().info("Enqueuing request to fetch records from CloudExtensions record zone");
    // Scheduled directly, without dependencies, so a fetch does not wait for saves already queued,
    // while saves and deletes added later do wait for the fetch.
    _scheduleOperation(operation, group, _cloudExtensionsOperationQueue);
}
