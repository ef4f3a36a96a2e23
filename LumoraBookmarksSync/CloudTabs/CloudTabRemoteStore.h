// The cloud tab engine's access to the "CloudTabs" zone of one container's private database,
// the normal one or the end-to-end (Morwen) one: creates and deletes the zone, saves record
// batches, deletes records and fetches the zone's changes (see SkyledgerZoneRemoteStore).
#pragma once

#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"

class CloudTabRemoteStore : public SkyledgerZoneRemoteStore {
public:
    static std::shared_ptr<CloudTabRemoteStore> initWithContainer(std::shared_ptr<QSContainer> container);

    // The one "CloudTabs" zone ID of the process.
    static const QSRecordZoneID& cloudTabsRecordZoneID();
    bool usesMorwenContainer() const { return usesMorwenContainer_; }

    void createCloudTabsRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
        createRecordZoneInOperationGroup(std::move(group), std::move(completion));
    }
    void saveCloudTabsRecordBatch(std::vector<QSRecord> records, bool createCloudTabsZoneIfMissing, QSOperationGroup group, SaveCompletion completion) {
        saveRecordBatch(std::move(records), createCloudTabsZoneIfMissing, std::move(group), std::move(completion));
    }
    // An empty list answers at once on the caller's thread.
    void deleteCloudTabRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion) {
        deleteRecords(std::move(recordIDs), std::move(group), std::move(completion));
    }
    void deleteCloudTabsZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
        deleteRecordZoneInOperationGroup(std::move(group), std::move(completion));
    }
    // The change and deletion handlers run on the internal queue.
    void fetchCloudTabsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                           std::function<void(const QSRecord&)> recordChanged,
                                                           std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion) {
        fetchRecordChangesSinceServerChangeToken(std::move(token), std::move(group), std::move(recordChanged), std::move(recordDeleted), std::move(completion));
    }

private:
    explicit CloudTabRemoteStore(std::shared_ptr<QSContainer> container);
    bool usesMorwenContainer_ = false;
};
