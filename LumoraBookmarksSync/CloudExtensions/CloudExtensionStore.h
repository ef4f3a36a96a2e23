// The extension state engine's access to the "CloudExtensions" zone of a container's private
// database: creates the zone, saves record batches, deletes records and fetches the zone's
// changes (see SkyledgerZoneRemoteStore). It moves records only; it knows nothing of devices
// or extension states.
#pragma once

#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"

class CloudExtensionStore : public SkyledgerZoneRemoteStore {
public:
    static std::shared_ptr<CloudExtensionStore> initWithContainer(std::shared_ptr<QSContainer> container);

    static const QSRecordZoneID& cloudExtensionsRecordZoneID();

    void createCloudExtensionsRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
        createRecordZoneInOperationGroup(std::move(group), std::move(completion));
    }
    void saveCloudExtensionsRecordBatch(std::vector<QSRecord> records, bool createCloudExtensionsZoneIfMissing, QSOperationGroup group,
                                        SaveCompletion completion) {
        saveRecordBatch(std::move(records), createCloudExtensionsZoneIfMissing, std::move(group), std::move(completion));
    }
    // An empty list answers at once on the caller's thread.
    void deleteCloudExtensionRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion) {
        deleteRecords(std::move(recordIDs), std::move(group), std::move(completion));
    }
    // The change and deletion handlers run on the internal queue.
    void fetchCloudExtensionsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                                 std::function<void(const QSRecord&)> recordChanged,
                                                                 std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion) {
        fetchRecordChangesSinceServerChangeToken(std::move(token), std::move(group), std::move(recordChanged), std::move(recordDeleted), std::move(completion));
    }

private:
    explicit CloudExtensionStore(std::shared_ptr<QSContainer> container);
};
