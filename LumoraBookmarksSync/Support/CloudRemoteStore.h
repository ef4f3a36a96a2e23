// The common base of the stores that talk to one record zone of the record server's private
// database (the bookmark and tab group stores, the cloud tabs and extension states stores).
//
// It owns the two serial queues of a store: the internal queue, on which all of the store's
// cached state is read and written and every answer of its operations is handled, and the
// completion handler queue, on which every handler handed back to a caller runs. A subclass
// fills in the accessors for its database, zone, operation queue and the zone's name in logs.
// The base makes operation groups, fetches the changes of the store's own zone, and schedules
// writes so that each runs after the writes and zone-change fetches queued before it.
//
// Thread-safe. Callers' per-record and per-deletion callbacks run on the internal queue, in the
// order the server reported the items; completion handlers run on the completion handler queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"

// The operation group of a kind, named "CloudBookmarks.<kind>", expecting kilobytes each way.
QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind);
// The same, its operations run at `qualityOfService` unless they are given a configuration of
// their own.
QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService);

class CloudRemoteStore : public std::enable_shared_from_this<CloudRemoteStore> {
public:
    using Err = std::optional<outside::Error>;
    using FetchCompletion = std::function<void(std::optional<QSServerChangeToken>, std::optional<outside::Data> clientChangeTokenData, Err)>;

    virtual ~CloudRemoteStore() = default;

    const outside::dispatch::QueuePtr& internalQueue() const { return internalQueue_; }
    const outside::dispatch::QueuePtr& completionHandlerQueue() const { return completionHandlerQueue_; }
    // Applied to every operation the store builds; the base has none.
    virtual std::optional<QSOperationConfiguration> operationConfiguration() const { return std::nullopt; }

    // A new operation group of `kind` ("CloudBookmarks.<kind>"); the kind is passed on as given.
    static QSOperationGroup createOperationGroupOfKind(std::int64_t kind);

    // The changes of `_zoneID` since `token` (none: from the beginning). Records and deletions
    // reach the callbacks on the internal queue, from the attempt that counts (a transient
    // failure is tried again); the completion runs once, on the completion handler queue, with
    // the new token and client change token data, or the error. Called on the internal queue.
    void _fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> token, std::function<void(QSRecord&&)> recordChanged,
                                                           std::function<void(const QSRecordID&)> recordWithIDWasDeleted,
                                                           std::optional<QSOperationGroup> group, FetchCompletion completion);
    // Makes `operation` depend on every modify-records and zone-change fetch operation that is
    // in `operationQueue` now or that this store has scheduled on it and not yet added.
    void _addDependenciesForModifyRecordsOperation(const std::shared_ptr<QSDatabaseOperation>& operation,
                                                   const std::shared_ptr<QSOperationQueue>& operationQueue) const;
    // Each operation, in list order, after the writes and zone-change fetches before it.
    void _addModifyRecordsOperations(const std::vector<std::shared_ptr<QSDatabaseOperation>>& operations, std::optional<QSOperationGroup> group,
                                     const std::shared_ptr<QSOperationQueue>& operationQueue);
    // On the internal queue: the operation gets `_database` and the group (when one is given)
    // and is added to `operationQueue`.
    void _scheduleOperation(std::shared_ptr<QSDatabaseOperation> operation, std::optional<QSOperationGroup> group,
                            std::shared_ptr<QSOperationQueue> operationQueue);

    // What a subclass fills in; the base answers nothing (and an empty zone name).
    virtual std::shared_ptr<QSDatabase> _database() const { return nullptr; }
    virtual std::optional<QSRecordZoneID> _zoneID() const { return std::nullopt; }
    virtual std::shared_ptr<QSOperationQueue> _operationQueue() const { return nullptr; }
    virtual std::string _zoneLogName() const { return {}; }

    // How long transient failures of the store's requests are retried unless a request says otherwise.
    static constexpr std::chrono::milliseconds kRetryTimeout = std::chrono::seconds(30);

protected:
    // The queues are named "com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore.<class>.<address>.<role>".
    explicit CloudRemoteStore(std::string_view className);
    // For a store whose queues carry labels of their own.
    CloudRemoteStore(std::string internalQueueLabel, std::string completionHandlerQueueLabel);
    static std::string queueName(std::string_view className, const void* store, const char* role);
    // The log the base's helpers write to; the cloud bookmarks log unless a subclass says otherwise.
    virtual const outside::log::Handle& remoteStoreLog() const;

    using Attempt = std::function<void(std::function<void(Err)> finished)>;
    // Runs `attempt` again after each transient failure it reports (with the server's
    // retry-after), then calls `done` on the internal queue with the last attempt's error.
    void retrying(Attempt attempt, std::function<void(Err)> done, std::chrono::milliseconds timeout = kRetryTimeout);
    // The zone-change fetch behind _fetchRecordsOnInternalQueue..., for any one zone of
    // `_database` (`logName` names it in the log lines) with the given configurations. Called
    // on the internal queue.
    void fetchRecordZoneChangesOnInternalQueue(QSRecordZoneID zone, std::string logName,
                                               std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                               std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                                               std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                                               std::chrono::milliseconds timeout = kRetryTimeout);

    const outside::dispatch::QueuePtr internalQueue_;
    const outside::dispatch::QueuePtr completionHandlerQueue_;

private:
    // Operations handed to _scheduleOperation that have not reached their queue yet: a write
    // scheduled meanwhile must wait for them too.
    mutable std::mutex schedulingMutex_;
    std::vector<std::pair<std::shared_ptr<QSDatabaseOperation>, const QSOperationQueue*>> scheduledOperations_;
};
