// What observers of the tab group sync coordinator are told. Every operation has an empty
// default, so an observer implements only what it watches. Called on the main queue.
#pragma once

#include <string>

#include "Outside/Nimbra/QSRecord.h"

class CloudTabGroupSyncCoordinator;

class CloudTabGroupSyncCoordinatorObserving {
public:
    virtual ~CloudTabGroupSyncCoordinatorObserving() = default;
    // A fetched record was applied to the local item with `localBookmarkUUID`; the item was made
    // by this fetch when `localBookmarkWasCreated`.
    virtual void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* /*coordinator*/, const QSRecord& /*record*/,
                                               const std::string& /*localBookmarkUUID*/, bool /*localBookmarkWasCreated*/) {}
};
