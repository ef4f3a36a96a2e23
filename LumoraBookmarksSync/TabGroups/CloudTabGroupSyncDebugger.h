// What the tab group sync did, for inspection on internal installations: an observer of the
// tab group sync coordinator that turns sync up, sync down, auxiliary record deletions, sent
// batches and fetched records into a tree of CloudTabGroupSyncEvent, keeps the last 20
// top-level events and rewrites them after each new one to "TabGroupSyncDebugger.plist"
// (a binary property list, 0600), from which a new debugger starts.
//
// Not thread-safe: its observer operations must not run at the same time as each other (the
// coordinator calls them on the main queue).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncEvent.h"

class CloudTabGroupSyncDebugger : public CloudTabGroupSyncCoordinatorObserving {
public:
    static constexpr std::size_t kMaximumEvents = 20;
    static constexpr const char* kFileName = "TabGroupSyncDebugger.plist";

    // Internal installations with the browser default "TabGroupSyncDebuggerEnabled" on; worked
    // out once per process.
    static bool isEnabled();
    // The browser's container folder, where the file lives.
    static std::filesystem::path defaultDirectory();

    // Starts from the events in `directory`'s file (none when it is missing or not a property
    // list). `persists` is whether events are written back (the manager makes a debugger only
    // when it is enabled).
    explicit CloudTabGroupSyncDebugger(std::filesystem::path directory = defaultDirectory(), bool persists = isEnabled());

    std::filesystem::path fileURL() const { return directory_ / kFileName; }
    const std::vector<std::shared_ptr<CloudTabGroupSyncEvent>>& events() const { return events_; }

    // Adds a top-level event (nothing for none), dropping the oldest beyond 20, and persists.
    void appendEvent(std::shared_ptr<CloudTabGroupSyncEvent> event);
    // Writes every event over the file; failures are not reported.
    void persistEvents() const;

    static std::shared_ptr<CloudTabGroupSyncEvent> createSyncUpEvent();
    static std::shared_ptr<CloudTabGroupSyncEvent> createSyncDownEvent();
    static std::shared_ptr<CloudTabGroupSyncEvent> createAuxiliaryRecordDeletionEvent();
    static std::string symbolNameForRecordType(const std::string& recordType);
    // "Change Tag", "Record ID", "Record Type", and every field of the record as `coordinator`
    // reads it (of any type, through the configuration it picks for the record), as text; a
    // field it cannot read (or a record no configuration parses) is left out, and so is every
    // field without a coordinator.
    static outside::Value::Dictionary dictionaryRepresentationForRecord(const QSRecord& record, const CloudTabGroupSyncCoordinator* coordinator);

    void syncCoordinatorDidBeginSyncUp(CloudTabGroupSyncCoordinator* coordinator) override;
    void syncCoordinatorDidFinishSyncUp(CloudTabGroupSyncCoordinator* coordinator) override;
    void syncCoordinatorDidBeginDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator* coordinator) override;
    void syncCoordinatorDidFinishDeletingAuxiliaryRecords(CloudTabGroupSyncCoordinator* coordinator) override;
    void syncCoordinatorDidBeginSyncDown(CloudTabGroupSyncCoordinator* coordinator,
                                         const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>& configurations) override;
    void syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator* coordinator) override;
    void syncCoordinatorDidSendRecordBatch(CloudTabGroupSyncCoordinator* coordinator, const std::vector<QSRecord>& records,
                                           const std::vector<QSRecordID>& deletedRecordIDs) override;
    void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* coordinator, const QSRecord& record, const std::string& localBookmarkUUID,
                                       bool localBookmarkWasCreated) override;

private:
    void finishSyncUp();
    static std::shared_ptr<CloudTabGroupSyncEvent> recordEvent(const std::string& title, const QSRecord& record,
                                                       const CloudTabGroupSyncCoordinator* coordinator);

    std::filesystem::path directory_;
    bool persists_;
    std::vector<std::shared_ptr<CloudTabGroupSyncEvent>> events_;
    std::shared_ptr<CloudTabGroupSyncEvent> currentSyncUpEvent_;
    std::shared_ptr<CloudTabGroupSyncEvent> currentSyncDownEvent_;
};
