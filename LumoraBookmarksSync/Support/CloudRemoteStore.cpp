#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"

#include <algorithm>
#include <cstdio>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using lumora_errors::privacyPreservingDescription;
using outside::log::Priv;
using outside::log::Pub;

QSOperationGroup CloudRemoteStore::createOperationGroupOfKind(std::int64_t kind) { return lumora_operationGroupWithKind(kind); }

std::string CloudRemoteStore::queueName(std::string_view className, const void* store, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", store);
    return "com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore." + std::string(className) + "." + address + "." + role;
}

CloudRemoteStore::CloudRemoteStore(std::string_view className)
    : CloudRemoteStore(queueName(className, this, "internalQueue"), queueName(className, this, "completionHandlerQueue")) {}

CloudRemoteStore::CloudRemoteStore(std::string internalQueueLabel, std::string completionHandlerQueueLabel)
    : internalQueue_(outside::dispatch::Queue::makeSerial(std::move(internalQueueLabel), outside::dispatch::QoS::Utility)),
      completionHandlerQueue_(outside::dispatch::Queue::makeSerial(std::move(completionHandlerQueueLabel), outside::dispatch::QoS::Utility)) {}

const outside::log::Handle& CloudRemoteStore::remoteStoreLog() const { return lumora_cloudBookmarksLog(); }

void CloudRemoteStore::retrying(Attempt attempt, std::function<void(Err)> done, std::chrono::milliseconds timeout) {
    retrying(std::move(attempt), std::move(done), timeout, remoteStoreLog());
}

void CloudRemoteStore::retrying(Attempt attempt, std::function<void(Err)> done, std::chrono::milliseconds timeout, const outside::log::Handle& log) {
    auto retry = std::make_shared<KRTSkyledgerOperationRetryManager>(log, timeout);
    // Each attempt keeps the loop alive until it reports; nothing holds it afterwards.
    auto step = std::make_shared<std::function<void(std::shared_ptr<void>)>>();
    std::weak_ptr<std::function<void(std::shared_ptr<void>)>> weakStep = step;
    *step = [this, attempt, done, retry, weakStep](std::shared_ptr<void> keep) {
        attempt([this, self = shared_from_this(), done, retry, weakStep, keep](Err error) {
            internalQueue_->async([self, done, retry, weakStep, keep, error] {
                if (error) {
                    auto again = [weakStep, keep] {
                        if (auto step = weakStep.lock()) (*step)(keep);
                    };
                    if (retry->scheduleRetryIfNeededForError(*error, again) == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                }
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
                                          std::move(recordWithIDWasDeleted), std::move(completion), kRetryTimeout, lumora_cloudBookmarksLog());
}

void CloudRemoteStore::fetchRecordZoneChangesOnInternalQueue(QSRecordZoneID zone, std::string logName,
                                                             std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                                             std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                                                             std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                                                             std::chrono::milliseconds timeout) {
    fetchRecordZoneChangesOnInternalQueue(std::move(zone), std::move(logName), std::move(configurations), std::move(group), std::move(recordChanged),
                                          std::move(recordDeleted), std::move(completion), timeout, remoteStoreLog());
}

void CloudRemoteStore::fetchRecordZoneChangesOnInternalQueue(QSRecordZoneID zone, std::string logName,
                                                             std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                                             std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                                                             std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                                                             std::chrono::milliseconds timeout, const outside::log::Handle& log) {
    // The last attempt's zone answer. The zone's own answer wins over the operation's: a zone
    // that finished well is not failed afterwards, and the caller is answered once.
    struct ZoneEnd {
        std::optional<QSServerChangeToken> token;
        std::optional<outside::Data> clientData;
        Err zoneError;
        bool zoneDone = false;
    };
    auto end = std::make_shared<ZoneEnd>();
    auto changed = std::make_shared<std::function<void(QSRecord&&)>>(std::move(recordChanged));
    auto deleted = std::make_shared<std::function<void(const QSRecordID&)>>(std::move(recordDeleted));
    const outside::log::Handle* fetchLog = &log;
    retrying(
        [this, zone, logName, configurations = std::move(configurations), group, end, changed, deleted, fetchLog](std::function<void(Err)> finished) {
            *end = ZoneEnd();
            auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{zone}, configurations);
            if (auto configuration = operationConfiguration()) op->setConfiguration(*configuration);
            op->setGroup(group);
            op->setDatabase(_database());
            // The operation reports on one thread, in change order; each item is handed on
            // through the serial internal queue, so the callbacks see that order.
            op->recordChangedBlock = [queue = internalQueue_, changed, fetchLog](const QSRecord& record) {
                // Record identifiers name the user's items: private in the log.
                fetchLog->debug("Record changed: {}", {Priv(record.recordID().description())});
                queue->async([changed, record] {
                    QSRecord handedOn = record;
                    if (*changed) (*changed)(std::move(handedOn));
                });
            };
            op->recordWithIDWasDeletedBlock = [queue = internalQueue_, deleted, fetchLog](const QSRecordID& id, const std::string& type) {
                fetchLog->debug("Record of type {} deleted: <{}>", {Pub(type), Priv(id.description())});
                queue->async([deleted, id] {
                    if (*deleted) (*deleted)(id);
                });
            };
            op->recordZoneFetchCompletionBlock = [end](const QSRecordZoneID&, std::optional<QSServerChangeToken> next,
                                                                 std::optional<outside::Data> data, bool, Err error) {
                end->zoneDone = true;
                end->token = std::move(next);
                end->clientData = std::move(data);
                end->zoneError = std::move(error);
            };
            op->fetchRecordZoneChangesCompletionBlock = [logName, end, finished, fetchLog](Err error) {
                error = lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), std::nullopt);
                if (error) fetchLog->error("Fetch record zone changes operation failed: {}", {Pub(privacyPreservingDescription(*error))});
                fetchLog->info("Fetch record zone changes operation completed for record zone {}", {Pub(logName)});
                finished(end->zoneDone ? end->zoneError : error);
            };
            fetchLog->info("Enqueuing request to fetch records from record zone {}", {Pub(logName)});
            if (auto queue = _operationQueue()) return queue->addOperation(op);
            // A store without an operation queue still answers, through the operation's own failure.
            outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([op] { op->start(); });
        },
        // On the internal queue, after every item the operation reported.
        [this, self = shared_from_this(), logName, end, completion = std::move(completion), fetchLog](Err error) {
            if (error) {
                // A failure the zone reported; the operation's own failure was logged with it.
                if (end->zoneDone && end->zoneError) fetchLog->error("Fetch record changes failed: {}", {Pub(privacyPreservingDescription(*error))});
                end->token.reset();
                end->clientData.reset();
            } else {
                fetchLog->info("Fetch records from record zone operation completed for record zone {}", {Pub(logName)});
            }
            completionHandlerQueue_->async([end, completion, error] { completion(end->token, end->clientData, error); });
        },
        timeout, log);
}

void CloudRemoteStore::_addDependenciesForModifyRecordsOperation(const std::shared_ptr<QSDatabaseOperation>& operation,
                                                                 const std::shared_ptr<QSOperationQueue>& operationQueue) const {
    if (!operation || !operationQueue) return;
    auto waitsFor = [](const std::shared_ptr<QSDatabaseOperation>& earlier) {
        return std::dynamic_pointer_cast<QSModifyRecordsOperation>(earlier) || std::dynamic_pointer_cast<QSFetchRecordZoneChangesOperation>(earlier);
    };
    for (const auto& earlier : operationQueue->operations()) {
        if (earlier != operation && waitsFor(earlier)) operation->addDependency(earlier);
    }
    std::lock_guard lock(schedulingMutex_);
    for (const auto& [earlier, queue] : scheduledOperations_) {
        if (queue == operationQueue.get() && earlier != operation && waitsFor(earlier)) operation->addDependency(earlier);
    }
}

std::vector<std::shared_ptr<QSDatabaseOperation>> CloudRemoteStore::_operationsOfQueue(const std::shared_ptr<QSOperationQueue>& operationQueue) const {
    if (!operationQueue) return {};
    auto operations = operationQueue->operations();
    std::lock_guard lock(schedulingMutex_);
    for (const auto& [scheduled, queue] : scheduledOperations_) {
        if (queue == operationQueue.get() && std::find(operations.begin(), operations.end(), scheduled) == operations.end()) operations.push_back(scheduled);
    }
    return operations;
}

void CloudRemoteStore::_addModifyRecordsOperations(const std::vector<std::shared_ptr<QSDatabaseOperation>>& operations,
                                                   std::optional<QSOperationGroup> group, const std::shared_ptr<QSOperationQueue>& operationQueue) {
    lumora_cloudBookmarksLog().info("Enqueuing {} modify records operations", {Pub(static_cast<std::int64_t>(operations.size()))});
    for (const auto& operation : operations) {
        _addDependenciesForModifyRecordsOperation(operation, operationQueue);
        _scheduleOperation(operation, group, operationQueue);
    }
}

void CloudRemoteStore::_scheduleOperation(std::shared_ptr<QSDatabaseOperation> operation, std::optional<QSOperationGroup> group,
                                          std::shared_ptr<QSOperationQueue> operationQueue) {
    if (!operation || !operationQueue) return;
    {
        std::lock_guard lock(schedulingMutex_);
        scheduledOperations_.emplace_back(operation, operationQueue.get());
    }
    internalQueue_->async([this, self = shared_from_this(), operation = std::move(operation), group = std::move(group),
                           operationQueue = std::move(operationQueue)] {
        operation->setDatabase(_database());
        if (group) operation->setGroup(std::move(group));
        operationQueue->addOperation(operation);
        // Now in the queue, where later writes find it.
        std::lock_guard lock(schedulingMutex_);
        std::erase_if(scheduledOperations_, [&](const auto& entry) { return entry.first == operation; });
    });
}
