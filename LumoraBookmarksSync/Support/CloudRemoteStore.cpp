/*
 * Runs a store's zone-change fetches and writes, with the internal queue as their meeting point. A
 * fetch goes through `retrying`: each attempt collects its items in a shared buffer, its outcome
 * is judged on the internal queue, and after the last attempt the buffer is played out to the
 * callbacks before the completion is sent to the other queue. Writes take a separate path:
 * dependencies are gathered first, then the operation is noted under `schedulingMutex_` and added
 * to its operation queue from the internal queue.
 */
#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"

#include <cstdio>
#include <variant>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using lumora_errors::privacyPreservingDescription;
using outside::log::Priv;
using outside::log::Pub;

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind) {
    QSOperationGroup group;
    group.name = "CloudBookmarks." + std::to_string(kind);
    group.expectedSendSize = QSOperationGroup::TransferSize::Kilobytes;
    group.expectedReceiveSize = QSOperationGroup::TransferSize::Kilobytes;
    return group;
}

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService) {
    // Building on the plain overload keeps the name and size expectations the same for both.
    auto group = lumora_operationGroupWithKind(kind);
    group.defaultConfiguration.qualityOfService = qualityOfService;
    return group;
}

QSOperationGroup CloudRemoteStore::createOperationGroupOfKind(std::int64_t kind) { return lumora_operationGroupWithKind(kind); }

// The store's address goes into the label so that two live stores of one class get different queue
// names. A typical 64-bit pointer, `0x` and up to 16 hex digits, needs 18 of the 32 characters;
// snprintf would cut anything longer.
std::string CloudRemoteStore::queueName(std::string_view className, const void* store, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", store);
    return "com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore." + std::string(className) + "." + address + "." + role;
}

// Only the value of `this` is used, and `queueName` is static, so the call is allowed before the
// members are constructed; it must not start reading the object.
CloudRemoteStore::CloudRemoteStore(std::string_view className)
    : CloudRemoteStore(queueName(className, this, "internalQueue"), queueName(className, this, "completionHandlerQueue")) {}

CloudRemoteStore::CloudRemoteStore(std::string internalQueueLabel, std::string completionHandlerQueueLabel)
    : internalQueue_(outside::dispatch::Queue::makeSerial(std::move(internalQueueLabel), outside::dispatch::QoS::Utility)),
      completionHandlerQueue_(outside::dispatch::Queue::makeSerial(std::move(completionHandlerQueueLabel), outside::dispatch::QoS::Utility)) {}

const outside::log::Handle& CloudRemoteStore::remoteStoreLog() const { return lumora_cloudBookmarksLog(); }

// The first attempt starts on the calling thread, later ones when the retry manager calls back.
// One manager serves the whole request, so it sees the errors as one series. `attempt` must call
// `finished` once per run: without that call `done` is not reached, and a second call would retry
// or report twice.
void CloudRemoteStore::retrying(Attempt attempt, std::function<void(Err)> done, std::chrono::milliseconds timeout) {
    auto retry = std::make_shared<KRTSkyledgerOperationRetryManager>(remoteStoreLog(), timeout);
    // Each attempt keeps the loop alive until it reports; nothing holds it afterwards.
    auto step = std::make_shared<std::function<void(std::shared_ptr<void>)>>();
    // A strong pointer captured by the function would make it own itself and never be freed. The
    // strong one travels as the argument `keep` instead.
    std::weak_ptr<std::function<void(std::shared_ptr<void>)>> weakStep = step;
    *step = [this, attempt, done, retry, weakStep](std::shared_ptr<void> keep) {
        attempt([this, self = shared_from_this(), done, retry, weakStep, keep](Err error) {
            // Judging the answer on the internal queue lets `done` touch the store's state,
            // whichever thread the answer came on; `self` keeps the store alive until then.
            internalQueue_->async([self, done, retry, weakStep, keep, error] {
                if (error) {
                    auto again = [weakStep, keep] {
                        if (auto step = weakStep.lock()) (*step)(keep);
                    };
                    if (retry->scheduleRetryIfNeededForError(*error, again) == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                }
                // Reached on success, with no error, or when the manager schedules no further
                // retry, with the error that ended the series.
                done(error);
            });
        });
    };
    (*step)(step);
}

void CloudRemoteStore::_fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> token,
                                                                         std::function<void(QSRecord&&)> recordChanged,
                                                                         std::function<void(const QSRecordID&)> recordWithIDWasDeleted,
                                                                         std::optional<QSOperationGroup> group, FetchCompletion completion) {
    auto zone = _zoneID();
    if (!zone) {
        // Only a subclass that names no zone gets here; it learns so rather than waiting forever.
        auto error = outside::Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::ZoneNotFound));
        completionHandlerQueue_->async([completion = std::move(completion), error] { completion(std::nullopt, std::nullopt, error); });
        return;
    }
    std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations{{*zone, {std::move(token), 0}}};
    fetchRecordZoneChangesOnInternalQueue(*zone, _zoneLogName(), std::move(configurations), std::move(group), std::move(recordChanged),
                                          std::move(recordWithIDWasDeleted), std::move(completion));
}

void CloudRemoteStore::fetchRecordZoneChangesOnInternalQueue(QSRecordZoneID zone, std::string logName,
                                                             std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                                             std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                                                             std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                                                             std::chrono::milliseconds timeout) {
    struct Changes {
        // One list for both kinds keeps their relative order: a record changed, then deleted, then
        // changed again has to be replayed in that sequence, which two separate lists would lose.
        std::vector<std::variant<QSRecord, QSRecordID>> inOrder;
        std::optional<QSServerChangeToken> token;
        std::optional<outside::Data> clientData;
        Err zoneError;
        // Tells a zone that finished without an error from one that has not reported, since
        // `zoneError` is empty in both cases.
        bool zoneDone = false;
    };
    auto changes = std::make_shared<Changes>();
    retrying(
        [this, zone, logName, configurations = std::move(configurations), group, changes](std::function<void(Err)> finished) {
            *changes = Changes();
            // Each attempt builds a new operation from the same captured configurations, so a
            // retry starts again from the caller's original token.
            auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{zone}, configurations);
            if (auto configuration = operationConfiguration()) op->setConfiguration(*configuration);
            op->setGroup(group);
            op->setDatabase(_database());
            // The operation reports on one thread, in change order.
            op->recordChangedBlock = [this, changes](const QSRecord& record) {
                // Record identifiers name the user's items: private in the log.
                remoteStoreLog().debug("Record changed: {}", {Priv(record.recordID().description())});
                changes->inOrder.emplace_back(record);
            };
            op->recordWithIDWasDeletedBlock = [this, changes](const QSRecordID& id, const std::string& type) {
                remoteStoreLog().debug("Record of type {} deleted: <{}>", {Pub(type), Priv(id.description())});
                changes->inOrder.emplace_back(id);
            };
            op->recordZoneFetchCompletionBlock = [changes](const QSRecordZoneID&, std::optional<QSServerChangeToken> next,
                                                           std::optional<outside::Data> data, bool, Err error) {
                changes->zoneDone = true;
                changes->token = std::move(next);
                changes->clientData = std::move(data);
                changes->zoneError = std::move(error);
            };
            // The zone's own answer wins over the operation's: a zone that finished well is not
            // failed afterwards, and the caller is answered once.
            op->fetchRecordZoneChangesCompletionBlock = [this, logName, changes, finished](Err error) {
                error = lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), std::nullopt);
                if (error) remoteStoreLog().error("Fetch record zone changes operation failed: {}", {Pub(privacyPreservingDescription(*error))});
                remoteStoreLog().info("Fetch record zone changes operation completed for record zone {}", {Pub(logName)});
                // If the zone finished cleanly but the operation failed, no error is passed on. If
                // the zone itself failed, its own error is what the retry decision looks at. The
                // operation's error counts only when the zone has not reported.
                finished(changes->zoneDone ? changes->zoneError : error);
            };
            remoteStoreLog().info("Enqueuing request to fetch records from record zone {}", {Pub(logName)});
            if (auto queue = _operationQueue()) return queue->addOperation(op);
            // A store without an operation queue still answers, through the operation's own failure.
            outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([op] { op->start(); });
        },
        [this, self = shared_from_this(), logName, changes, recordChanged = std::move(recordChanged), recordDeleted = std::move(recordDeleted),
         completion = std::move(completion)](Err error) {
            // The attempt that counts is over: its records are handed on, not copied.
            for (auto& change : changes->inOrder) {
                // This replay also happens when the last attempt ended in an error, so a caller
                // can receive items and then a failed completion. An empty callback skips its kind
                // of item.
                if (auto* record = std::get_if<QSRecord>(&change)) {
                    if (recordChanged) recordChanged(std::move(*record));
                } else if (recordDeleted) {
                    recordDeleted(std::get<QSRecordID>(change));
                }
            }
            if (error) {
                remoteStoreLog().error("Fetch record changes failed: {}", {Pub(privacyPreservingDescription(*error))});
                // Should the zone's answer carry a token beside an error, clearing it keeps the
                // caller from storing a new position for a fetch that failed.
                changes->token.reset();
                changes->clientData.reset();
            } else {
                remoteStoreLog().info("Fetch records from record zone operation completed for record zone {}", {Pub(logName)});
            }
            // Queued after the callbacks above have returned, so the completion runs once the
            // replay is over. Capturing the buffer keeps the token and data alive until then.
            completionHandlerQueue_->async([changes, completion, error] { completion(changes->token, changes->clientData, error); });
        },
        timeout);
}

void CloudRemoteStore::_addDependenciesForModifyRecordsOperation(const std::shared_ptr<QSDatabaseOperation>& operation,
                                                                 const std::shared_ptr<QSOperationQueue>& operationQueue) const {
    if (!operation || !operationQueue) return;
    // Predecessors are picked by their dynamic type; operations of other kinds are not waited for.
    auto waitsFor = [](const std::shared_ptr<QSDatabaseOperation>& earlier) {
        return std::dynamic_pointer_cast<QSModifyRecordsOperation>(earlier) || std::dynamic_pointer_cast<QSFetchRecordZoneChangesOperation>(earlier);
    };
    for (const auto& earlier : operationQueue->operations()) {
        if (earlier != operation && waitsFor(earlier)) operation->addDependency(earlier);
    }
    // Calling threads append to this list while the internal queue removes from it, so it is read
    // under the lock.
    std::lock_guard lock(schedulingMutex_);
    for (const auto& [earlier, queue] : scheduledOperations_) {
        if (queue == operationQueue.get() && earlier != operation && waitsFor(earlier)) operation->addDependency(earlier);
    }
}

void CloudRemoteStore::_addModifyRecordsOperations(const std::vector<std::shared_ptr<QSDatabaseOperation>>& operations,
                                                   std::optional<QSOperationGroup> group, const std::shared_ptr<QSOperationQueue>& operationQueue) {
    remoteStoreLog().info("Enqueuing {} modify records operations", {Pub(static_cast<std::int64_t>(operations.size()))});
    for (const auto& operation : operations) {
        // Dependencies are gathered just before each operation is scheduled, one operation at a
        // time: in a list of A and B, A has already been recorded when B looks for its
        // predecessors.
        _addDependenciesForModifyRecordsOperation(operation, operationQueue);
        _scheduleOperation(operation, group, operationQueue);
    }
}

void CloudRemoteStore::_scheduleOperation(std::shared_ptr<QSDatabaseOperation> operation, std::optional<QSOperationGroup> group,
                                          std::shared_ptr<QSOperationQueue> operationQueue) {
    if (!operation || !operationQueue) return;
    {
        std::lock_guard lock(schedulingMutex_);
        // Recorded before the hop to the internal queue, because `operationQueue` does not show
        // the operation until the block below adds it. The raw queue pointer stays valid while the
        // entry exists, since that block owns the queue and removes the entry itself.
        scheduledOperations_.emplace_back(operation, operationQueue.get());
    }
    internalQueue_->async([this, self = shared_from_this(), operation = std::move(operation), group = std::move(group),
                           operationQueue = std::move(operationQueue)] {
        operation->setDatabase(_database());
        // Without a group the operation keeps whatever it already carries, unlike the zone-change
        // fetch, which sets its group even when there is none.
        if (group) operation->setGroup(std::move(group));
        operationQueue->addOperation(operation);
        // Now in the queue, where later writes find it.
        std::lock_guard lock(schedulingMutex_);
        std::erase_if(scheduledOperations_, [&](const auto& entry) { return entry.first == operation; });
    });
}
