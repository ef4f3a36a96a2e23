// The sync service's access to the "CloudSettings" zone of the settings container's private
// database: creates the zone with its "EncryptionInfo" record, fetches the zone's changes since
// a server change token, saves (with a merge handler for conflicts) and deletes records, and
// derives record names as keyed hashes. It keeps no server change token: callers pass theirs
// in and keep the one that comes back.
//
// Thread-safe. Cached state lives on the internal queue; callers' handlers run on the
// completion handler queue; the hash generator is guarded by a mutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

class CloudSettingStore : public std::enable_shared_from_this<CloudSettingStore> {
public:
    using Err = std::optional<outside::Error>;
    using ZoneCompletion = std::function<void(std::optional<QSRecordZone>, Err)>;
    using FetchCompletion = std::function<void(std::optional<QSServerChangeToken>, std::optional<outside::Data>, Err)>;
    using MergeHandler = std::function<std::optional<QSRecord>(const QSRecord& client, const std::optional<QSRecord>& server, const outside::Error&)>;
    using SaveCompletion = std::function<void(std::vector<QSRecord>, std::vector<QSRecordID>, Err)>;

    static std::shared_ptr<CloudSettingStore> make(std::shared_ptr<QSContainer> container);

    std::shared_ptr<QSContainer> container() const { return container_; }
    std::optional<KRTHashGenerator> hashGenerator() const;
    static const QSRecordZoneID& cloudSettingsRecordZoneID();

    static QSOperationGroup createOperationGroupWithKind(std::int64_t kind, bool useLargerExpectedSendSize);

    void generateEncryptedHashStringWithComponents(std::vector<std::string> components, QSOperationGroup group,
                                                   std::function<void(std::optional<std::string>, Err)> completion);
    void fetchCloudSettingsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                               std::function<void(const QSRecord&)> recordChanged,
                                                               std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion);
    void fetchNumberOfDevicesInSyncCircleInOperationGroup(QSOperationGroup group, std::function<void(std::int64_t, Err)> completion);
    void saveCloudSettingsRecords(std::vector<QSRecord> records, bool createZoneIfMissing, QSOperationGroup group,
                                  std::optional<outside::Data> clientChangeTokenData, MergeHandler merge, SaveCompletion completion);
    void deleteCloudSettingsRecords(std::vector<QSRecordID> ids, QSOperationGroup group, std::function<void(Err)> completion);
    void clearCachedCloudSettingsRecordZone();
    void deleteCloudSettingsZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion);
    void createCloudSettingsRecordZoneInOperationGroup(QSOperationGroup group, ZoneCompletion completion);

private:
    explicit CloudSettingStore(std::shared_ptr<QSContainer> container);

    using RetryManager = std::shared_ptr<KRTSkyledgerOperationRetryManager>;
    RetryManager newRetryManager() const;
    // Q: the operation on the store's database, in `group`, at utility with a 30-second request
    // timeout, added to `operationQueue` (always cloudSettingsOperationQueue_).
    void _scheduleOperation(std::shared_ptr<QSDatabaseOperation> op, const QSOperationGroup& group, std::shared_ptr<QSOperationQueue> operationQueue);

    // F, on internalQueue_: with a new retry manager, and with a given one.
    void _fetchRecordsOnInternalQueueWithServerChangeToken(std::optional<QSServerChangeToken> token,
                                                           std::function<void(const QSRecord&)> recordChanged,
                                                           std::function<void(const QSRecordID&)> recordDeleted, QSOperationGroup group,
                                                           std::shared_ptr<FetchCompletion> completion);
    void _fetchRecordsOnInternalQueueWithRetryManager(RetryManager retry, std::optional<QSServerChangeToken> token,
                                                      std::function<void(const QSRecord&)> recordChanged,
                                                      std::function<void(const QSRecordID&)> recordDeleted, QSOperationGroup group,
                                                      std::shared_ptr<FetchCompletion> completion);
    // S's inner save: with a new retry manager, and with a given one.
    void _saveCloudSettingsRecords(std::vector<QSRecord> records, QSOperationGroup group, std::optional<outside::Data> token,
                                   MergeHandler merge, SaveCompletion completion);
    void _saveCloudSettingsRecords(std::vector<QSRecord> records, RetryManager retry, QSOperationGroup group,
                                   std::optional<outside::Data> token, MergeHandler merge, SaveCompletion completion);
    // Z.
    void _createCloudSettingsRecordZoneInOperationGroup(QSOperationGroup group, RetryManager retry, ZoneCompletion completion);
    void finishZoneCreation(std::optional<QSRecordZone> zone, Err error);
    // E: with a new retry manager, and with a given one.
    void _setUpEncryptionInfoInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion);
    void _setUpEncryptionInfoInOperationGroup(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion);
    // L.
    void _saveOrLoadRecord(QSRecord record, QSOperationGroup group, std::function<void(std::optional<QSRecord>, Err)> completion);

    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<QSDatabase> database_;
    // Runs every cloud operation of the store (utility).
    std::shared_ptr<QSOperationQueue> cloudSettingsOperationQueue_;
    outside::dispatch::QueuePtr internalQueue_;
    outside::dispatch::QueuePtr completionHandlerQueue_;
    // Touched on internalQueue_ only.
    std::optional<QSRecordZone> cloudSettingsRecordZone_;
    bool isCreatingZone_ = false;
    // Touched on completionHandlerQueue_ only.
    std::vector<ZoneCompletion> pendingZoneCreationCompletionHandlers_;
    mutable std::mutex hashGeneratorMutex_;
    std::optional<KRTHashGenerator> threadUnsafeHashGenerator_;
};
