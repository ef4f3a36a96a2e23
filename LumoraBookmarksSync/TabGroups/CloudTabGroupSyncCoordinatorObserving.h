// What observers of the tab group sync coordinator are told. Every operation has an empty
// default, so an observer implements only what it watches. Called on the main queue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/QSRecord.h"

class CloudTabGroupSyncCoordinator;

class CloudTabGroupSyncCoordinatorObserving {
public:
    virtual ~CloudTabGroupSyncCoordinatorObserving() = default;
    // Local changes are being saved (sync up), or the records of other participants this
    // participant no longer needs are being deleted (auxiliary records); batches sent meanwhile
    // belong to it.
    virtual void syncCoordinatorDidBeginSyncUp(CloudTabGroupSyncCoordinator* /*coordinator*/) {}
    virtual void syncCoordinatorDidFinishSyncUp(CloudTabGroupSyncCoordinator* /*coordinator*/) {}
    virtual void syncCoordinatorDidBeginDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator* /*coordinator*/) {}
    virtual void syncCoordinatorDidFinishDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator* /*coordinator*/) {}
    // The zones about to be fetched, each with its fetch configuration (its previous server
    // change token may be none).
    virtual void syncCoordinatorDidBeginSyncDown(CloudTabGroupSyncCoordinator* /*coordinator*/,
                                                 const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>& /*configurations*/) {}
    virtual void syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator* /*coordinator*/) {}
    // One request's records sent for saving and record IDs sent for deletion.
    virtual void syncCoordinatorDidSendRecordBatch(CloudTabGroupSyncCoordinator* /*coordinator*/, const std::vector<QSRecord>& /*records*/,
                                                   const std::vector<QSRecordID>& /*deletedRecordIDs*/) {}
    // A fetched record was applied to the local item with `localBookmarkUUID`; the item was made
    // by this fetch when `localBookmarkWasCreated`.
    virtual void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* /*coordinator*/, const QSRecord& /*record*/,
                                               const std::string& /*localBookmarkUUID*/, bool /*localBookmarkWasCreated*/) {}
};
