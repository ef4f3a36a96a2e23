// The generated extensions' side of the cloud record database: the zone "VimbleExtensions" in
// the private database of the container it is given. Creates and deletes the zone, saves a
// batch of records and deletions (refused records go through the caller's conflict handler;
// a batch the server finds too large is halved), and fetches the zone's changes page by page.
// Every request goes through a retry manager of its own (transient errors wait and go again).
// It knows nothing of what the records hold.
//
// Completions are called on the record server client's threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSRecord.h"

class CloudVimbleExtensionStore : public std::enable_shared_from_this<CloudVimbleExtensionStore> {
public:
    using Err = std::optional<outside::Error>;
    using Group = std::optional<QSOperationGroup>;

    // What a save leaves for the caller to apply locally.
    struct BatchSaveOutcome {
        // Server copies of refused records whose conflict the server's side won.
        std::vector<QSRecord> serverRecordsToApply;
        // Records the server no longer has, where the server's side won.
        std::vector<QSRecordID> recordIDsToDeleteLocally;
        void append(BatchSaveOutcome other);
    };
    struct FetchBatch {
        std::vector<QSRecord> records;
        std::vector<std::pair<QSRecordID, std::string>> deletions;
        QSServerChangeToken changeToken;
    };
    struct SaveConflict {
        enum class Kind { ServerRecordChanged, UnknownItem };
        Kind kind = Kind::ServerRecordChanged;
        QSRecord clientRecord;
        // ServerRecordChanged only.
        std::optional<QSRecord> serverRecord;
    };
    // A record to send again, or nothing: the server's side wins.
    using ConflictHandler = std::function<std::optional<QSRecord>(const SaveConflict&)>;

    static std::shared_ptr<CloudVimbleExtensionStore> initWithContainer(std::shared_ptr<QSContainer> container);

    const std::shared_ptr<QSContainer>& container() const { return container_; }
    // The zone "VimbleExtensions" of the current user.
    QSRecordZoneID recordZoneID() const;

    void createRecordZone(Group group, std::function<void(Err)> completion);
    void deleteRecordZone(Group group, std::function<void(Err)> completion);
    void saveRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, Group group, ConflictHandler conflictHandler,
                     std::function<void(outside::Result<BatchSaveOutcome>)> completion);
    // Pages of changes since `token` (none: the whole zone), each handed to `onPage` with a
    // `next` to call once the page has been applied; `completion` ends the fetch (no error once
    // the last page has been applied). A `next` dropped without being called ends the fetch
    // there, without `completion`.
    void fetchChanges(std::optional<QSServerChangeToken> token, Group group,
                      std::function<void(FetchBatch page, std::function<void()> next)> onPage, std::function<void(Err)> completion);

    // How long after its first failure a request is still tried again.
    std::chrono::milliseconds retryTimeout = std::chrono::seconds(30);

private:
    explicit CloudVimbleExtensionStore(std::shared_ptr<QSContainer> container) : container_(std::move(container)) {}
    struct SaveRun;
    void modifyZone(bool create, Group group, std::function<void(Err)> completion);
    void saveBatch(std::shared_ptr<SaveRun> run, std::vector<QSRecord> records, std::vector<QSRecordID> deletions,
                   std::function<void(outside::Result<BatchSaveOutcome>)> completion);
    void modifyBatch(std::shared_ptr<SaveRun> run, const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletions,
                     std::function<void(outside::Result<std::pair<BatchSaveOutcome, std::vector<QSRecord>>>)> completion);

    std::shared_ptr<QSContainer> container_;
};
