// The generated extension sync engine of the sync service. Each request runs one pass: make sure
// the "VimbleExtensions" zone exists, push the local changes since the last push (each changed
// extension as a record with its folder archived, each deletion as a record deletion), then
// fetch the zone's changes and apply them to the local generated-extension database. A missing
// zone, or an end-to-end identity the account lost, resets the local sync data and starts the
// pass again; identities that need an update (111) end the pass with that error for the caller.
// A pass starts over at most once for a lost identity, and fetches from the start at most once
// for an expired change token: a server that keeps answering so ends the pass with its error.
//
// Passes run one at a time in the order requested; a request made during a pass waits for it.
// `isSyncing` is set, and the database opened, on the main queue before a pass, and the database
// closed and the flag cleared there after it; the pass's steps run in between on the
// coordinator's serial queue, which drains on the shared worker pool. Completions are called on
// that queue. A coordinator released with requests outstanding answers each of them with
// ECANCELED (POSIX domain).
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"
#include "Outside/Marrowin/Support/KRTAsyncSerialRunner.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"

class CloudVimbleExtensionSyncCoordinator : public CloudVimbleExtensionSyncCoordinating,
                                            public std::enable_shared_from_this<CloudVimbleExtensionSyncCoordinator> {
public:
    using Err = std::optional<outside::Error>;

    static std::shared_ptr<CloudVimbleExtensionSyncCoordinator> initWithAccountStore(
        std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudVimbleExtensionStore> cloudVimbleExtensionStore,
        std::shared_ptr<KRTVimbleExtensionsDatabaseController> vimbleExtensionsDatabaseController);
    ~CloudVimbleExtensionSyncCoordinator() override;

    // Starts one pass after those already asked for and returns; `completion` (may be null) gets
    // no error on success.
    void synchronizeVimbleExtensions(const QSOperationGroup& group, std::function<void(Err)> completion) override;

    const std::shared_ptr<LumoraAccountStore>& accountStore() const { return accountStore_; }
    const std::shared_ptr<CloudVimbleExtensionStore>& cloudVimbleExtensionStore() const { return store_; }
    const std::shared_ptr<KRTVimbleExtensionsDatabaseController>& vimbleExtensionsDatabaseController() const { return database_; }
    bool isSyncing() const { return isSyncing_; }
    QSRecordZoneID recordZoneID() const { return store_->recordZoneID(); }

private:
    // The record to save for a local extension and its change, in the coordinator's zone, with
    // the folder's archive moved into `temporaryDirectory` (the push's own folder, a new one in
    // the system's temporary folder per push).
    outside::Result<QSRecord> makeRecord(const KRTVimbleExtension& extension, const KRTVimbleExtensionsDatabaseController::SyncChange& change,
                                         const std::filesystem::path& temporaryDirectory) const;

    CloudVimbleExtensionSyncCoordinator(std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudVimbleExtensionStore> store,
                                        std::shared_ptr<KRTVimbleExtensionsDatabaseController> database);
    using Done = std::function<void(Err)>;
    using Group = QSOperationGroup;

    // `isRetry`: the zone was made again in this pass; `identityReset`: the pass already started
    // over for a lost identity.
    void performSync(const Group& group, bool isRetry, bool identityReset, Done done);
    void passFailed(const outside::Error& error, const Group& group, bool isRetry, bool identityReset, Done done);
    void pushLocalChanges(const Group& group, Done done);
    std::optional<QSRecord> resolveConflict(const CloudVimbleExtensionStore::SaveConflict& conflict, const Group& group);
    void removeTemporaryDirectory(const std::filesystem::path& directory, const Group& group);
    // `refreshed`: this fetch already started from the beginning after an expired token.
    void fetchRemoteChanges(const Group& group, bool refreshed, Done done);
    // One application or deletion of a page or save outcome.
    using ChildTask = std::function<void(CloudVimbleExtensionSyncCoordinator&)>;
    // Runs `children`, then `then`, each on the queue and only while the coordinator exists.
    // They run one after another, not side by side: a fetched extension's folder is chosen by
    // what the store and the disk hold when it is applied, and two records naming one folder
    // must not both take it (the platform's file coordination, which orders such unpacks
    // elsewhere, is not on this platform).
    void runChildTasks(std::vector<ChildTask> children, ChildTask then);
    void applyFetchBatch(const CloudVimbleExtensionStore::FetchBatch& batch, const Group& group, ChildTask then);
    void applySaveOutcome(const CloudVimbleExtensionStore::BatchSaveOutcome& outcome, const Group& group, ChildTask then);
    void applyServerRecord(const QSRecord& record, const Group& group);
    // The folder a fetched extension is unpacked into; nothing when it has none it may use.
    std::optional<std::filesystem::path> folderForRecord(const lumora_vimble_records::ReadRecord& read) const;
    // Runs `work` on the coordinator's queue, if the coordinator still exists, and keeps it while `work` runs.
    std::function<void(Err)> onQueue(Done done);
    // A store operation's answer as an error or none.
    static std::function<void(outside::Result<void>)> answered(Done done);

    std::shared_ptr<LumoraAccountStore> accountStore_;
    std::shared_ptr<CloudVimbleExtensionStore> store_;
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database_;
    outside::dispatch::QueuePtr queue_;
    // Runs the passes one at a time, in the order they were asked for.
    std::shared_ptr<KRTAsyncSerialRunner> serialSyncRunner_;
    std::atomic<bool> isSyncing_{false};
    // The running fetch's pages; ending it (the coordinator going) stops the fetch.
    outside::Subscription fetchSubscription_;
};
