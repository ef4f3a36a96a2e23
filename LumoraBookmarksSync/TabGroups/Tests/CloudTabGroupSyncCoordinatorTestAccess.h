// Tests reach the tab group sync coordinator's steps that sync runs take one record at a time.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"

// Holds no state: each static function hands its arguments to one member of the coordinator it is
// given, so effects land in that coordinator and the passed collection without beginSyncing having
// to run.
struct CloudTabGroupSyncCoordinatorTestAccess {
    // An empty result alone does not mean failure, so read successfulMerge too: a missing server
    // record gives no record and true, an unknown kind no record and false.
    static std::optional<QSRecord> mergedRecord(CloudTabGroupSyncCoordinator& coordinator, const QSRecord& local, const std::optional<QSRecord>& remote,
                                                CloudBookmarkStoreMergeKind kind, bool& successfulMerge, FoliosetCollection& collection,
                                                const QSOperationGroup& group) {
        return coordinator._mergedRecordWithLocalRecord(local, remote, kind, successfulMerge, collection, group);
    }
    static void handleDeletedRecord(CloudTabGroupSyncCoordinator& coordinator, const QSRecordID& recordID, const std::string& type,
                                    FoliosetCollection& collection, const QSOperationGroup& group) {
        coordinator._handleDeletedRecordWithID(recordID, type, collection, group);
    }
    // Returns the live set by reference, so a test can seed it before a merge and see what the
    // merge took out; it must not outlive the coordinator.
    static std::set<QSRecordID>& recordIDsMovedBetweenZones(CloudTabGroupSyncCoordinator& coordinator) {
        return coordinator.sourceRecordIDsForRecordsMovedBetweenZones_;
    }
    static void fetchRecord(CloudTabGroupSyncCoordinator& coordinator, const QSRecord& record, FoliosetCollection& collection, const QSOperationGroup& group) {
        coordinator._didFetchRecord(record, collection, group, false);
    }
    static void processSavedRecord(CloudTabGroupSyncCoordinator& coordinator, const QSRecord& record, const QNBookmarkItemRef& item,
                                   FoliosetCollection& collection, const QSOperationGroup& group) {
        coordinator._processSavedRecord(record, item, collection, group);
    }
    // Items not marked valid since beginHandlingExpiredServerChangeTokenError are removed here, so
    // mark the ones to keep first.
    static void finishExpiredTokenRecovery(CloudTabGroupSyncCoordinator& coordinator, const std::shared_ptr<FoliosetCollection>& collection,
                                           const QSOperationGroup& group) {
        coordinator._finishHandlingExpiredServerChangeTokenErrorInCollection(collection, group);
    }
};
