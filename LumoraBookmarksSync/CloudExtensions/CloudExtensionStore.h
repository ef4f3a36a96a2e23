// The extension state engine's access to the "CloudExtensions" zone of a container's private
// database: creates the zone, saves record batches (halving a batch the server finds too
// large, retrying through a retry manager, creating a missing zone once), deletes records in
// groups of at most 100, and fetches the zone's changes since a server change token. It moves
// records only; it knows nothing of devices or extension states.
//
// Thread-safe. Operations are set up, and their callbacks handled, on the internal queue; they
// run on the store's operation queue; callers' handlers run on the completion handler queue
// (except the immediate answers named below). A modify operation depends on the modify and
// zone-change fetch operations in the operation queue when it is added.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"

class KRTSkyledgerOperationRetryManager;

class CloudExtensionStore : public std::enable_shared_from_this<CloudExtensionStore> {
public:
    using Err = std::optional<outside::Error>;
    using SaveCompletion = std::function<void(std::vector<QSRecord> savedRecords, std::vector<QSRecordID> deletedRecordIDs, Err)>;
    using FetchCompletion = std::function<void(std::optional<QSServerChangeToken>, std::optional<outside::Data> clientChangeTokenData, Err)>;

    static std::shared_ptr<CloudExtensionStore> initWithContainer(std::shared_ptr<QSContainer> container);

    // The zone "CloudExtensions" of the current user, one for the process.
    static const QSRecordZoneID& cloudExtensionsRecordZoneID();

    const std::shared_ptr<QSContainer>& container() const { return _container; }

    void createCloudExtensionsRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, std::function<void(Err)> completionHandler);
    void saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, bool createCloudExtensionsZoneIfMissing, std::optional<QSOperationGroup> group,
                                        SaveCompletion completionHandler);
    // An empty list answers at once on the caller's thread.
    void deleteCloudExtensionRecords(std::vector<QSRecordID> recordIDs, std::optional<QSOperationGroup> group, std::function<void(Err)> completionHandler);
    // The change and deletion handlers run on the internal queue.
    void fetchCloudExtensionsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> serverChangeToken, std::optional<QSOperationGroup> group,
                                                                 std::function<void(const QSRecord&)> recordChangedBlock,
                                                                 std::function<void(const QSRecordID&)> recordWithIDWasDeletedBlock,
                                                                 FetchCompletion completionHandler);

    CloudExtensionStore(const CloudExtensionStore&) = delete;
    CloudExtensionStore& operator=(const CloudExtensionStore&) = delete;

private:
    explicit CloudExtensionStore(std::shared_ptr<QSContainer> container);
    using RetryManager = std::shared_ptr<KRTSkyledgerOperationRetryManager>;
    using Operations = std::vector<std::shared_ptr<QSDatabaseOperation>>;
    using ChangedBlock = std::function<void(const QSRecord&)>;
    using DeletedBlock = std::function<void(const QSRecordID&)>;

    void _saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, std::optional<QSOperationGroup> group, SaveCompletion completionHandler);
    // The saved records and deleted IDs gathered over every attempt and half of one save.
    using SavedRecords = std::shared_ptr<std::vector<QSRecord>>;
    using DeletedRecordIDs = std::shared_ptr<std::vector<QSRecordID>>;
    void _saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, SavedRecords previouslySavedRecords,
                                         DeletedRecordIDs previouslyDeletedRecordIDs, RetryManager retryManager,
                                         std::optional<QSOperationGroup> group, SaveCompletion completionHandler);
    void _fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> serverChangeToken, ChangedBlock recordChangedBlock,
                                                           DeletedBlock recordWithIDWasDeletedBlock, std::optional<QSOperationGroup> group,
                                                           FetchCompletion completionHandler);
    void _fetchRecordsOnInternalQueueWithRetryManager(RetryManager retryManager, std::optional<QSServerChangeToken> serverChangeToken,
                                                      ChangedBlock recordChangedBlock, DeletedBlock recordWithIDWasDeletedBlock,
                                                      std::optional<QSOperationGroup> group, std::shared_ptr<FetchCompletion> completionHandler);
    void _addModifyRecordsOperations(const Operations& operations, std::optional<QSOperationGroup> group,
                                     const std::shared_ptr<QSOperationQueue>& operationQueue);
    void _addDependenciesForModifyRecordsOperation(const std::shared_ptr<QSDatabaseOperation>& operation,
                                                   const std::shared_ptr<QSOperationQueue>& operationQueue);
    void _scheduleOperation(std::shared_ptr<QSDatabaseOperation> operation, std::optional<QSOperationGroup> group,
                            std::shared_ptr<QSOperationQueue> operationQueue);
    void _createCloudExtensionsRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, RetryManager retryManager,
                                                          std::function<void(Err)> completionHandler);
    std::shared_ptr<QSDatabaseOperation> _operationToDeleteCloudExtensionRecordIDs(std::vector<QSRecordID> recordIDs,
                                                                                  std::function<void(Err)> completionHandler);
    void _recursivelyCancelDependentOperations(const QSDatabaseOperation& operation, const std::shared_ptr<QSOperationQueue>& operationQueue);

    // In declaration order, as the store holds them.
    std::shared_ptr<QSDatabase> _database;
    std::shared_ptr<QSOperationQueue> _cloudExtensionsOperationQueue;
    outside::dispatch::QueuePtr _internalQueue;
    outside::dispatch::QueuePtr _completionHandlerQueue;
    std::shared_ptr<QSContainer> _container;
};
