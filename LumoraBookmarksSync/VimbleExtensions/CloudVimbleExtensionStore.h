// The generated extensions' side of the cloud record database: the zone "VimbleExtensions" in
// the private database of the container it is given. Creates and deletes the zone, saves a
// batch of records and deletions (refused records go through the caller's conflict handler;
// a batch the server finds too large is halved), and fetches the zone's changes as a stream
// of pages. Every request runs through a retry runner (KRTRetryRunner with a
// KRTSkyledgerRetryStrategy): transient errors wait and go again. It knows nothing of what the
// records hold.
//
// The operations are coroutines (outside::dispatch::Task): awaited, or started with a
// completion; a failure comes back as the Result's error. The store keeps no mutable state and
// no queue of its own; a coroutine resumes on the thread that answered it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Outside/Base/AsyncStream.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Task.h"
#include "Outside/Marrowin/Support/KRTRetryRunner.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSRecord.h"

class CloudVimbleExtensionStore : public std::enable_shared_from_this<CloudVimbleExtensionStore> {
public:
    using Group = std::optional<QSOperationGroup>;
    template <typename T>
    using Async = outside::dispatch::Task<outside::Result<T>>;

    // What a save leaves for the caller to apply locally.
    struct BatchSaveOutcome {
        // Server copies of refused records whose conflict the server's side won.
        std::vector<QSRecord> serverRecordsToApply;
        // Records the server no longer has, where the server's side won.
        std::vector<QSRecordID> recordIDsToDeleteLocally;
        void append(BatchSaveOutcome other);
    };
    // One page of remote changes.
    struct FetchBatch {
        std::vector<QSRecord> records;
        struct Deletion {
            QSRecordID id;
            std::string type;
        };
        std::vector<Deletion> deletions;
        QSServerChangeToken changeToken;
    };
    // What a save hands the conflict handler for one refused record.
    struct SaveConflict {
        struct ServerRecordChanged {
            QSRecord clientRecord;
            QSRecord serverRecord;
        };
        struct UnknownItem {
            QSRecord clientRecord;
        };
        static SaveConflict serverRecordChanged(QSRecord clientRecord, QSRecord serverRecord) {
            return {ServerRecordChanged{std::move(clientRecord), std::move(serverRecord)}};
        }
        static SaveConflict unknownItem(QSRecord clientRecord) { return {UnknownItem{std::move(clientRecord)}}; }
        const QSRecord& clientRecord() const {
            return std::visit([](const auto& c) -> const QSRecord& { return c.clientRecord; }, value);
        }
        std::variant<ServerRecordChanged, UnknownItem> value;
    };
    // A record to send again, or nothing: the server's side wins.
    using ConflictHandler = std::function<std::optional<QSRecord>(const SaveConflict&)>;

    static std::shared_ptr<CloudVimbleExtensionStore> initWithContainer(std::shared_ptr<QSContainer> container);

    const std::shared_ptr<QSContainer>& container() const { return container_; }
    // A new identifier of the zone "VimbleExtensions" of the current user on every call.
    QSRecordZoneID recordZoneID() const;

    Async<void> createRecordZone(Group operationGroup);
    Async<void> deleteRecordZone(Group operationGroup);
    Async<BatchSaveOutcome> saveRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deleting, Group operationGroup,
                                        ConflictHandler conflictHandler);
    // The zone's changes since `since` (none: the whole zone), one page a value, in an
    // unbounded buffer. The pages are fetched from the moment the stream is made; the stream
    // ends after the last page, or with the error the retry runner gave up on. Once the stream
    // ends for good (its consumer cancels, or it is dropped unread) the fetch stops.
    outside::AsyncStream<FetchBatch> fetchChanges(std::optional<QSServerChangeToken> since, Group operationGroup);

private:
    explicit CloudVimbleExtensionStore(std::shared_ptr<QSContainer> container);
    using Attempt = std::pair<BatchSaveOutcome, std::vector<QSRecord>>;  // the outcome and `recordsToRetry`

    KRTRetryRunner makeRetryRunner(const Group& operationGroup) const;
    Async<void> modifyZone(bool create, Group operationGroup);
    Async<BatchSaveOutcome> saveBatch(std::vector<QSRecord> records, std::vector<QSRecordID> deleting, Group operationGroup,
                                      KRTRetryRunner retryRunner, ConflictHandler conflictHandler);
    Async<Attempt> modifyBatch(std::vector<QSRecord> records, std::vector<QSRecordID> deleting, Group operationGroup,
                               ConflictHandler conflictHandler);
    using Page = std::pair<FetchBatch, bool>;  // the page and the more-coming flag
    static outside::dispatch::Task<outside::Status> keptIn(Async<Attempt> attempt, std::shared_ptr<std::optional<Attempt>> kept);
    static outside::dispatch::Task<outside::Status> keptIn(Async<Page> attempt, std::shared_ptr<std::optional<Page>> kept);
    template <typename T>
    static outside::Result<T> valueOf(outside::Status run, const std::shared_ptr<std::optional<T>>& kept);
    // One request each, as the runner tries it.
    static Async<void> modifyZoneOnce(std::shared_ptr<QSDatabase> database, QSRecordZoneID zone, bool create, Group operationGroup);
    static Async<Page> fetchPage(std::shared_ptr<QSDatabase> database, QSRecordZoneID zone, std::optional<QSServerChangeToken> since,
                                 Group operationGroup);
    static outside::dispatch::Task<bool> fetchPages(std::shared_ptr<QSDatabase> database, QSRecordZoneID zone,
                                                    std::optional<QSServerChangeToken> since, Group operationGroup, KRTRetryRunner retryRunner,
                                                    outside::AsyncStream<FetchBatch>::Continuation continuation);

    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<QSDatabase> database_;
    // Seconds: the base interval of every retry strategy the store builds.
    double retryBaseInterval_;
};
