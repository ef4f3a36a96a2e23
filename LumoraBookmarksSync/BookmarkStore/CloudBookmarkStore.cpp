/*
 * Saves, fetches and deletes bookmark or tab group records, zones and shares on the record server,
 * trying transient failures again and merging or splitting refused batches. Batched writes pass
 * through runModify, whose per-item answers modifyRound and batchRound turn into another round or
 * a final answer; reads go through fetchRecords or the zone-change calls. The cached zone, user,
 * migration and requirements records belong to the serial internal queue, the key generator has
 * its own mutex, and callers' completions go to the completion handler queue. The zone is prepared
 * before settings are written, and overlapping preparations share one run.
 */
#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <tuple>
#include <variant>
#include <utility>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordSaveOrLoad.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Client/QSShareOperations.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Base/Defaults.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

using outside::Error;
using outside::log::Hashed;
using outside::log::Pub;
using namespace lumora_errors;

namespace {

// Both log handles are function-local statics: the language builds them once, on first use, and
// they live until the program ends. That is why a block may keep a plain pointer to one and still
// log after the store it came from has been released.
const outside::log::Handle& bookmarksLog() {
    static const outside::log::Handle log("com.zantic.Lumora", "CloudBookmarks");
    return log;
}
const outside::log::Handle& tabGroupLog() {
    static const outside::log::Handle log("com.zantic.Lumora", "TabGroup");
    return log;
}

// Participants may leave a shared tab group by themselves.
constexpr auto kShareParticipantSelfRemovalBehavior = QSShareParticipantSelfRemovalBehavior::Allowed;
constexpr const char* kEncryptionInfoRecordName = "EncryptionInfo";
constexpr const char* kBookmarksLogZoneName = "Bookmarks";
constexpr const char* kSyncRequirementsRecordName = "SyncRequirements";
constexpr const char* kMinimumSyncAPIVersionKey = "MinimumSyncAPIVersion";
constexpr const char* kMetadataZoneName = "metadata_zone";
constexpr const char* kMigrationStateRecordName = "MigrationState";
// A record error code the write path meets as a record missing on the server (merge kind 1).
constexpr std::int64_t kSkyledgerErrorCodeRecordMissingElsewhere = 100;

// Sizes are unsigned; this gives the log lines one signed 64-bit type for their counts.
std::int64_t count(std::size_t n) { return static_cast<std::int64_t>(n); }

// The record identifiers of a request, as its log lines name them.
std::string describeRecordIDs(const std::vector<QSRecordID>& ids) {
    // The separator goes in front of a name once something is already in the text, so two
    // identifiers read "a, b", a single one reads "a", and an empty list gives an empty string.
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id.description();
    return out;
}

bool hasCode(const Error& e, QSErrorCode code) { return QSErrorIs(e, code); }

// An error the store hands back carries the shared library's privacy-preserving details (with
// the record or zone it concerns, when there is one).
std::optional<Error> withPrivacyInformation(std::optional<Error> error, const std::optional<std::string>& item = std::nullopt) {
    // The item is the description of one record or zone. Callers answering for a whole batch leave
    // it out, because no single item stands for the error.
    return lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), item);
}

}  // namespace

// What one request has saved and deleted so far, over all its rounds. Touched on the
// internal queue only.
struct CloudBookmarkStore::Accumulated {
    // The rounds of one request share a single instance through a pointer, so a batch that was
    // split or sent again ends by handing back what all its parts saved, not just the last round's
    // share. That is also why the intermediate completions can ignore the lists they are given.
    std::vector<QSRecord> saved;
    std::vector<QSRecordID> deleted;
    // Rounds sent again after a merge; a server that keeps refusing ends the request.
    int mergeRounds = 0;
};

// What one modify operation sends. It is held as a shared constant, so each new attempt after a
// transient failure is built from the same data without another copy of the batch in every block.
// A null database takes addOperation's path for the store's own database.
struct CloudBookmarkStore::ModifyRequest {
    std::vector<QSRecord> records;
    std::vector<QSRecordID> deletions;
    std::shared_ptr<QSDatabase> database;
    std::optional<QSOperationGroup> group;
    // All or nothing when true. batchRound leaves it on, so one refused record holds back the
    // whole batch; modifyRound turns it off, because it sorts out the error of each record and
    // deletion by itself and lets the rest go through.
    bool atomic = true;
    std::optional<outside::Data> clientChangeTokenData;
};

// One finished request, after transient failures were retried: what the operation said of
// each record (its identifier, the record or none, the error) and deletion, in the order it
// said it, then its result. A record the server neither saved nor refused comes with neither a
// record nor an error.
struct CloudBookmarkStore::ModifyResults {
    std::vector<std::tuple<QSRecordID, std::optional<QSRecord>, Err>> records;
    std::vector<std::pair<QSRecordID, Err>> deletions;
    // These two lists come from the operation's closing report, while the two above are gathered
    // item by item before it. The round logic reads the item lists to decide what goes again, and
    // feeds the accumulated totals from these.
    std::vector<QSRecord> saved;
    std::vector<QSRecordID> deleted;
    Err error;
};

// One finished fetch of records, after transient failures were retried.
struct CloudBookmarkStore::FetchResults {
    // Kept beside the map because an item's own error shows up here and not there: the map can say
    // that a record is absent, but not why.
    std::vector<std::tuple<std::optional<QSRecord>, QSRecordID, Err>> perRecord;
    std::map<QSRecordID, QSRecord> records;
    Err error;
};

// Stores must be made here and owned by a shared pointer: the methods call shared_from_this and
// weak_from_this, which work only on an object that a shared pointer already owns.
std::shared_ptr<CloudBookmarkStore> CloudBookmarkStore::make(CloudBookmarkStoreType type, std::shared_ptr<QSContainer> container,
                                                             std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage) {
    return std::shared_ptr<CloudBookmarkStore>(new CloudBookmarkStore(type, std::move(container), std::move(localStorage)));
}

// The database is read from the container_ member, not from the parameter, which has been moved
// from by then. Members are initialized in the order of their declaration, so container_ has to
// stay declared before database_.
CloudBookmarkStore::CloudBookmarkStore(CloudBookmarkStoreType type, std::shared_ptr<QSContainer> container,
                                       std::shared_ptr<CloudBookmarkStoreLocalStorage> localStorage)
    // The base's plain serial queues serve as they are: a queue here has no per-item pool of
    // autoreleased objects to drain, so queues that drained one would be the same queues.
    : CloudRemoteStore("CloudBookmarkStore"),
      type_(type),
      container_(std::move(container)),
      database_(container_ ? container_->privateCloudDatabase() : nullptr),
      zoneID_(type == CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups ? KRTQSRecordZoneIDTabGroups() : KRTQSRecordZoneIDBookmarks()),
      secondaryPrefix_(type == CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups ? KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups : ""),
      shareType_(type == CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups ? std::optional<std::string>(KRTQSShareTypeSharedTabGroup)
                                                                                 : std::nullopt),
      bookmarksOperationQueue_(std::make_shared<QSOperationQueue>(queueName("CloudBookmarkStore", this, "operationQueue"), outside::dispatch::QoS::Utility)),
      localStorage_(std::move(localStorage)) {
    // A null container leaves the database null, and construction still goes on: the store exists,
    // and the trouble surfaces in its operations.
    if (!database_) bookmarksLog().error("*** Failed to instantiate Skyledger database!");
    // The migration record of an earlier run is restored here, so the cached migration info has an
    // answer before anything is fetched. With no storage or no stored data the cache starts empty.
    if (auto data = localStorage_ ? localStorage_->migrationStateEncodedRecordData() : std::nullopt) {
        threadUnsafeMigrationStateRecord_ = QSUnarchiveRecord(*data);
    }
}

const outside::log::Handle& CloudBookmarkStore::storeLog() const {
    return type_ == CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups ? tabGroupLog() : bookmarksLog();
}

// Only the tab groups store has secondary zones (a prefix); their names are the shared library's.
bool CloudBookmarkStore::isSecondaryRecordZoneID(const QSRecordZoneID& zone) const {
    return !secondaryPrefix_.empty() && KRTQSRecordZoneIDIsTabGroupSecondaryZone(zone);
}

// An empty answer covers two cases, a store without secondary zones and an empty root record name.
// createRecordZoneAndEncryptionInfoWithZoneName turns either into its no-secondary-zones error
// before any request is made.
std::optional<QSRecordZoneID> CloudBookmarkStore::secondaryRecordZoneIDWithRootRecordName(const std::string& rootRecordName) const {
    if (secondaryPrefix_.empty() || rootRecordName.empty()) return std::nullopt;
    return KRTQSRecordZoneIDTabGroupSecondaryZoneWithRootRecordName(rootRecordName);
}

std::optional<std::string> CloudBookmarkStore::rootRecordNameForSecondaryRecordZoneID(const QSRecordZoneID& zone) const {
    if (secondaryPrefix_.empty()) return std::nullopt;
    return KRTQSRecordZoneIDRootRecordNameOfTabGroupSecondaryZone(zone);
}

// A bookmarks store accepts its one zone; a tab groups store accepts its main zone and the
// secondary zones as well.
bool CloudBookmarkStore::handlesRecordChangesToRecordZoneWithID(const QSRecordZoneID& zone) const {
    return zone == zoneID_ || isSecondaryRecordZoneID(zone);
}

// The same test as handlesRecordChangesToRecordZoneWithID. The two have to change together, or
// database changes would be sorted by one rule and encryption record requests by another.
bool CloudBookmarkStore::_canHandleQSRecordZoneWithID(const QSRecordZoneID& zone) const { return zone == zoneID_ || isSecondaryRecordZoneID(zone); }

// Decides whether a write is beyond help. Errors the shared classifier calls unrecoverable are. A
// missing zone is too, but only when it is the store's own zone: a secondary zone can vanish while
// the rest of the batch still has a meaning, and modifyRound deals with those items one by one. So
// a partial failure is searched for an item that lies in the store's own zone.
bool CloudBookmarkStore::_isUnrecoverableSkyledgerWriteError(const Error& error) const {
    if (isUnrecoverableSkyledgerError(error)) return true;
    if (!isOrContainsSkyledgerMissingZoneError(error)) return false;
    // A whole request refused for a missing zone names no item: that zone is the store's own.
    if (hasCode(error, QSErrorCode::ZoneNotFound) || hasCode(error, QSErrorCode::UserDeletedZone)) return true;
    const std::string own = zoneID_.description();
    for (const auto& [item, e] : QSPartialErrors(error)) {
        // Other item errors inside the partial failure do not count here; the round that asked
        // looks at them itself.
        if (!hasCode(e, QSErrorCode::ZoneNotFound) && !hasCode(e, QSErrorCode::UserDeletedZone)) continue;
        // Items are named "<record>@<zone>:<owner>" or, for zones, "<zone>:<owner>".
        const auto at = item.find('@');
        // For an item "R1@Bookmarks:me" the sign is at index 2, and the text from index 3,
        // "Bookmarks:me", is compared with the store's own zone. An item without the sign is a
        // zone already and is compared whole.
        if ((at == std::string::npos ? item : item.substr(at + 1)) == own) return true;
    }
    return false;
}

// A true result means that the completion has been called, so the caller must return at once or it
// would be called a second time. The rounds call this before takeRoundResults: the answer then
// holds what earlier rounds saved, without the failing round's own lists.
bool CloudBookmarkStore::finishedOnUnrecoverableError(const Err& error, const SaveCompletion& completion, const Accumulated& accumulated) const {
    if (!error || !_isUnrecoverableSkyledgerWriteError(*error)) return false;
    storeLog().error("Batch record save operation completed but failed to save records due to unrecoverable error: {}",
                     {Pub(privacyPreservingDescription(*error))});
    complete(completion, accumulated, error);
    return true;
}

// The round's answers are its caller's from here: they move over.
void CloudBookmarkStore::takeRoundResults(ModifyResults& result, Accumulated& accumulated) const {
    // The lists keep their length after this, but their elements have been moved from, so nothing
    // may read the round's saved or deleted items afterwards. batchRound therefore picks out the
    // migration record before calling this.
    accumulated.saved.insert(accumulated.saved.end(), std::make_move_iterator(result.saved.begin()), std::make_move_iterator(result.saved.end()));
    accumulated.deleted.insert(accumulated.deleted.end(), std::make_move_iterator(result.deleted.begin()),
                               std::make_move_iterator(result.deleted.end()));
}

void CloudBookmarkStore::complete(const SaveCompletion& completion, const Accumulated& accumulated, Err error) const {
    // The lists are copied out rather than moved, because the accumulated totals are shared: when
    // this ends the first half of a split batch, the second half still adds to them.
    completion(accumulated.saved, accumulated.deleted, std::move(error));
}

void CloudBookmarkStore::runModify(ModifyRequest request, std::function<void(ModifyResults)> finished, std::function<void()> deallocated) {
    runModify(std::make_shared<const ModifyRequest>(std::move(request)), std::move(finished), std::move(deallocated));
}

// Each request gets a new retry manager, and attemptModify hands the same one from attempt to
// attempt. A later round of a merged or split batch is a new request and so starts with a new
// manager.
void CloudBookmarkStore::runModify(std::shared_ptr<const ModifyRequest> request, std::function<void(ModifyResults)> finished,
                                   std::function<void()> deallocated) {
    attemptModify(std::move(request), std::make_shared<KRTSkyledgerOperationRetryManager>(storeLog()), std::move(finished), std::move(deallocated));
}

std::function<void()> CloudBookmarkStore::bailingOutOnDeallocation(SaveCompletion completion) const {
    // Holds the log handle and the completion but not the store, since it runs exactly when the
    // store is gone. It answers with empty lists and no error.
    return [log = &storeLog(), completion = std::move(completion)] {
        log->error("Bailing out from saving record batch due to deallocation");
        completion({}, {}, std::nullopt);
    };
}

// Makes one attempt, which ends in one of three ways: another attempt is scheduled, finished is
// called, or, with the store gone, deallocated is called if there is one. Finished runs on the
// internal queue while a strong reference is held here, which is what lets the round blocks use a
// plain this.
void CloudBookmarkStore::attemptModify(std::shared_ptr<const ModifyRequest> request, std::shared_ptr<KRTSkyledgerOperationRetryManager> retry,
                                       std::function<void(ModifyResults)> finished, std::function<void()> deallocated) {
    auto op = std::make_shared<QSModifyRecordsOperation>(request->records, request->deletions);
    op->atomic = request->atomic;
    op->clientChangeTokenData = request->clientChangeTokenData;
    op->setGroup(request->group);
    // The operation reports on one thread, one item after the other, then completes.
    auto results = std::make_shared<ModifyResults>();
    op->perRecordCompletionBlock = [results](const QSRecord& record, Err error) {
        if (error && QSModifyRecordsOperation::isSkippedRecordError(*error)) {
            // An entry with neither record nor error is how a skipped record is told apart from a
            // saved one, which has its record, and from a refused one, which has its error.
            // batchRound looks for exactly this shape.
            results->records.emplace_back(record.recordID(), std::nullopt, std::nullopt);
        } else {
            results->records.emplace_back(record.recordID(), record, std::move(error));
        }
    };
    op->perRecordDeleteBlock = [results](const QSRecordID& id, Err error) { results->deletions.emplace_back(id, std::move(error)); };
    // The request holds its store weakly, and its internal queue (which outlives it) for the
    // answer; a store released meanwhile answers through `deallocated`.
    op->modifyRecordsCompletionBlock = [weak = weak_from_this(), queue = internalQueue_, request, retry, results, finished, deallocated](
                                           std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err error) {
        results->saved = std::move(saved);
        results->deleted = std::move(deleted);
        results->error = std::move(error);
        queue->async([weak, queue, request, retry, results, finished, deallocated] {
            auto self = weak.lock();
            if (!self) {
                if (deallocated) deallocated();
                return;
            }
            // A transient failure goes again as it was, after the server's retry-after; what
            // the failed attempt said of each item is not handed on.
            if (results->error) {
                // The wait can be long, so the scheduled block holds the store weakly and looks it
                // up again when it fires. It goes back through the internal queue, because the
                // next attempt has to start there like the first.
                auto decision = retry->scheduleRetryIfNeededForError(*results->error, [weak, queue, request, retry, finished, deallocated] {
                    queue->async([weak, request, retry, finished, deallocated] {
                        auto self = weak.lock();
                        if (!self) {
                            if (deallocated) deallocated();
                            return;
                        }
                        self->attemptModify(request, retry, finished, deallocated);
                    });
                });
                // Any other decision means there will be no further attempt. The error then
                // travels to finished inside the results, and the round logic judges it there.
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
            }
            finished(std::move(*results));
        });
    };
    // Each attempt is queued behind earlier writes, so an attempt made later also waits for the
    // writes that entered the queue in the meantime.
    addOperation(op, request->database, Ordering::AfterEarlierWrites);
}

void CloudBookmarkStore::modifyRecords(std::vector<QSRecord> records, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                       FullMergeHandler merge, SaveCompletion completion) {
    modifyRecords(std::move(records), {}, std::move(database), std::move(group), std::move(merge), std::move(completion));
}

void CloudBookmarkStore::modifyRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, std::shared_ptr<QSDatabase> database,
                                       std::optional<QSOperationGroup> group, FullMergeHandler merge, SaveCompletion completion) {
    // The strong reference lasts only until this block has started the round. From then on the
    // request holds the store weakly, and a release in between is answered by the deallocation
    // block.
    internalQueue_->async([self = shared_from_this(), records = std::move(records), deletions = std::move(deletions),
                           database = std::move(database), group = std::move(group), merge = std::move(merge),
                           completion = std::move(completion)]() mutable {
        // Captures the completion queue itself instead of the store, so an answer can still be
        // delivered when the store has been released. The rounds call this on the internal queue;
        // the hop keeps the caller's code off it.
        auto toCaller = [queue = self->completionHandlerQueue_, completion](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) {
            queue->async([completion, s = std::move(s), x = std::move(x), e = std::move(e)]() mutable { completion(std::move(s), std::move(x), std::move(e)); });
        };
        self->modifyRound(std::move(records), std::move(deletions), std::move(database), std::move(group), std::make_shared<Accumulated>(),
                          std::move(merge), std::move(toCaller));
    });
}

void CloudBookmarkStore::saveBookmarksRecordBatch(std::vector<QSRecord> records, std::optional<QSOperationGroup> group,
                                                  std::optional<outside::Data> clientChangeTokenData, BatchMergeHandler merge,
                                                  SaveCompletion completion) {
    bookmarksLog().info("Saving record batch of size: {}", {Pub(count(records.size()))});
    // Entering through the internal queue keeps batches in the order of the calls, and batchRound
    // needs it too: it reads the migration flag and the cached migration record without a lock.
    internalQueue_->async([self = shared_from_this(), records = std::move(records), group = std::move(group),
                           token = std::move(clientChangeTokenData), merge = std::move(merge), completion = std::move(completion)]() mutable {
        auto toCaller = [queue = self->completionHandlerQueue_, completion](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) {
            queue->async([completion, s = std::move(s), x = std::move(x), e = std::move(e)]() mutable { completion(std::move(s), std::move(x), std::move(e)); });
        };
        self->batchRound(std::move(records), std::move(group), std::move(token), std::make_shared<Accumulated>(), std::move(merge),
                         std::move(toCaller));
    });
}

// One round of a modify request (not atomic). `completion` is called on the internal queue.
void CloudBookmarkStore::modifyRound(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, std::shared_ptr<QSDatabase> database,
                                     std::optional<QSOperationGroup> group, std::shared_ptr<Accumulated> accumulated, FullMergeHandler merge,
                                     SaveCompletion completion) {
    // Every item's answer is sorted into the lists below, then the round is decided in a fixed
    // order: unrecoverable error, cancelled, too many merge rounds, retry of the merged batch, any
    // end that is not about size, resending the refused few, halving. The first that applies ends
    // the round, so the order of the checks is part of the behaviour.
    storeLog().info("Saving record batch with {} records and {} deletes", {Pub(count(records.size())), Pub(count(deletions.size()))});
    // The round holds the store weakly (see runModify): while it runs, the store may be released.
    runModify(ModifyRequest{records, deletions, database, group, /*atomic=*/false, std::nullopt}, [this, records, deletions, database, group, accumulated, merge,
                        completion](ModifyResults result) {
        // Read in two places: the next merged round sends it, and after a size error its length is
        // compared with the batch to see whether only some records were refused.
        std::vector<QSRecord> resave;          // sent again in the next round
        std::vector<QSRecord> deleteAndResave;  // rejected records the merge handler answered for
        std::vector<QSRecordID> deleteAgain;
        std::vector<QSRecordID> deletedAnyway;  // gone already: counts as deleted
        // cancel ends the request after this round, though what the round saved is still handed
        // back. retry asks for another round and is set by mergeRecord alone.
        bool cancel = false, retry = false;

        // Asks the caller's handler what to do with one refused record. A returned record goes
        // into the next round. No record, with shouldContinue left true, drops this one from the
        // batch while the others go on. shouldContinue set to false ends the whole request.
        // Without a handler the record is treated like the second case.
        auto mergeRecord = [&](const QSRecord& record, const std::optional<QSRecord>& server, CloudBookmarkStoreMergeKind kind, const Error& e) {
            bool shouldContinue = true;
            std::optional<QSRecord> merged = merge ? merge(record, server, kind, shouldContinue) : std::nullopt;
            if (!shouldContinue) {
                cancel = true;
                storeLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(privacyPreservingDescription(e))});
                return;
            }
            if (merged) {
                if (kind == CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindRecordRejected) {
                    // A rejected record cannot simply be sent over the server's copy, so it is set
                    // aside: the next round deletes it, and a separate round after that saves it.
                    deleteAndResave.push_back(record);
                } else {
                    storeLog().debug("Will save merged record");
                    resave.push_back(std::move(*merged));
                }
            }
            storeLog().info("Will retry save with updated batch after error: {}", {Pub(privacyPreservingDescription(e))});
            // Set even when the handler gave no record: the rest of the batch still has to be
            // looked at for another round.
            retry = true;
        };

        // An error the record server did not make ends the request after this round.
        auto cancelsOutsideTheDomain = [&](const Error& e) {
            // The domain is tested before any code is compared, because an error from elsewhere
            // could carry a number that happens to equal one of the server's codes.
            if (isSkyledgerError(e)) return false;
            storeLog().error("Failed to save record due to unexpected error outside the QSErrorDomain: {}", {Pub(privacyPreservingDescription(e))});
            cancel = true;
            return true;
        };
        // Points into the captured records, which stay in place for as long as this block runs, so
        // no record is copied just to be looked up.
        std::map<QSRecordID, const QSRecord*> sent;
        for (const auto& r : records) sent.emplace(r.recordID(), &r);
        for (const auto& [id, given, error] : result.records) {
            if (!error || cancelsOutsideTheDomain(*error)) continue;
            const Error& e = *error;
            // The record that came with the answer is preferred; otherwise the one sent under that
            // identifier is used.
            const QSRecord* found = given ? &*given : sent.contains(id) ? sent.at(id) : nullptr;
            if (!found) {
                // An answer for a record this round did not send: nothing to merge or send again.
                cancel = true;
                storeLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(privacyPreservingDescription(e))});
                continue;
            }
            const QSRecord& record = *found;
            // Code 100 is met like a record the server does not have.
            if (e.code == kSkyledgerErrorCodeRecordMissingElsewhere) {
                mergeRecord(record, std::nullopt, CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing, e);
                continue;
            }
            switch (static_cast<QSErrorCode>(e.code)) {
                case QSErrorCode::BatchRequestFailed:
                    // This code says that the request failed around the record, not that the
                    // record itself is bad, so it is kept unchanged and the merge handler is not
                    // asked.
                    resave.push_back(record);
                    break;
                case QSErrorCode::LimitExceeded:
                    storeLog().error("Failed to save an individual record because the batch was too large and this one exceeded the limit.");
                    resave.push_back(record);
                    break;
                case QSErrorCode::UnknownItem:
                    mergeRecord(record, std::nullopt, CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing, e);
                    break;
                case QSErrorCode::InvalidArguments:
                    // The server refused the contents of the record. The rejected kind leads
                    // mergeRecord to the delete-and-save-again path instead of an ordinary resend.
                    mergeRecord(record, std::nullopt, CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindRecordRejected, e);
                    break;
                case QSErrorCode::ServerRecordChanged: {
                    auto server = QSErrorServerRecord(e);
                    // Only logged: the handler is still called, with an empty server record, so a
                    // handler for this kind must cope with having nothing to merge with.
                    if (!server) storeLog().error("Save error needs merge {} but no server record is present", {Pub(privacyPreservingDescription(e))});
                    mergeRecord(record, server, CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordChanged, e);
                    break;
                }
                case QSErrorCode::ZoneNotFound:
                case QSErrorCode::UserDeletedZone:
                    // A vanished secondary zone concerns just its own records, so the handler
                    // decides about each as missing on the server. The store's own zone missing
                    // leaves the batch nowhere to go, and the request is cancelled.
                    if (isSecondaryRecordZoneID(record.recordID().zoneID)) {
                        mergeRecord(record, std::nullopt, CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing, e);
                    } else {
                        storeLog().error("Failed to save record batch due to missing zone: {}", {Pub(privacyPreservingDescription(e))});
                        cancel = true;
                    }
                    break;
                default:
                    cancel = true;
                    storeLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(privacyPreservingDescription(e))});
            }
        }
        for (const auto& [id, error] : result.deletions) {
            if (!error || cancelsOutsideTheDomain(*error)) continue;
            const Error& e = *error;
            auto code = static_cast<QSErrorCode>(e.code);
            if (code == QSErrorCode::ZoneNotFound || code == QSErrorCode::UserDeletedZone) {
                if (!isSecondaryRecordZoneID(id.zoneID)) {
                    storeLog().error("Failed to save record batch due to missing zone: {}", {Pub(privacyPreservingDescription(e))});
                    cancel = true;
                    continue;
                }
                // With its secondary zone gone the record is gone as well, so the deletion has
                // already got what it wanted and is counted as done below.
                code = QSErrorCode::UnknownItem;
            }
            if (code == QSErrorCode::UnknownItem) {
                // Deleting something that no longer exists is treated as success; the identifier
                // is added to the totals after the round's own results are taken.
                deletedAnyway.push_back(id);
            } else if (code == QSErrorCode::LimitExceeded || code == QSErrorCode::ServerRecordChanged ||
                       code == QSErrorCode::BatchRequestFailed) {
                if (code == QSErrorCode::LimitExceeded)
                    storeLog().error("Failed to delete an individual record ID because the batch was too large and this one exceeded the limit.");
                // A deletion has nothing to merge. The same identifier is simply put up for the
                // next round, even when the server's record has changed.
                deleteAgain.push_back(id);
            } else {
                cancel = true;
                storeLog().error("Failed to delete record ID due to Skyledger error which could not be handled: {}", {Pub(privacyPreservingDescription(e))});
            }
        }

        result.error = withPrivacyInformation(std::move(result.error));
        const Err& error = result.error;
        // Stands before the totals are updated and before any retry: after an error beyond help,
        // another round would meet the same refusal.
        if (finishedOnUnrecoverableError(error, completion, *accumulated)) return;
        takeRoundResults(result, *accumulated);
        accumulated->deleted.insert(accumulated->deleted.end(), deletedAnyway.begin(), deletedAnyway.end());
        if (cancel) {
            storeLog().error("Batch record save operation completed but bailing out from batch save due to previously cancelling the request");
            // What this round managed to save has just been added, so the caller learns about
            // partial progress together with the error.
            return complete(completion, *accumulated, error);
        }
        // The count lives in the shared totals, so it covers the whole request, including both
        // halves of a split batch. Only merge retries count, not halvings. With a limit of 5, for
        // instance, five merged batches are sent and the sixth demand for one ends the request.
        if (retry && ++accumulated->mergeRounds > kMaximumMergeRounds) {
            storeLog().error("Giving up saving the batch after {} merge rounds", {Pub(kMaximumMergeRounds)});
            // Giving up must carry an error, as none would read as success; when the operation had
            // none of its own, a server-record-changed error stands in.
            return complete(completion, *accumulated, error.value_or(QSMakeError(QSErrorCode::ServerRecordChanged, "The records kept changing on the server")));
        }
        // With nothing left to send, for example when the handler dropped the only refused record,
        // no empty round is started and control falls through to the ordinary end below.
        if (retry && (!resave.empty() || !deleteAgain.empty() || !deleteAndResave.empty())) {
            // The deletion goes out with the next round and the save waits for that round's
            // completion, so the server never sees the same identifier saved and deleted in one
            // request.
            for (const auto& r : deleteAndResave) deleteAgain.push_back(r.recordID());
            storeLog().info("Batch record save operation completed but now retrying updated batch");
            SaveCompletion next = completion;
            if (!deleteAndResave.empty()) {
                // Stands in for the caller's completion during the deleting round. The lists
                // passed to it are ignored because the shared totals already contain them; the
                // caller's own completion is called by the saving round.
                next = [weak = weak_from_this(), deleteAndResave, database, group, accumulated, merge, completion](auto, auto, Err) {
                    auto self = weak.lock();
                    // Released meanwhile: the round before has said so already.
                    if (!self) return completion({}, {}, std::nullopt);
                    self->storeLog().info("Batch record save operation completed but now saving a separate batch for records that need to be deleted and resaved.");
                    self->modifyRound(deleteAndResave, {}, database, group, accumulated, merge, completion);
                };
            }
            return modifyRound(std::move(resave), std::move(deleteAgain), database, group, accumulated, merge, std::move(next));
        }
        if (!error || !isSkyledgerBatchTooLargeError(*error)) {
            // A partial failure merely wraps the item errors walked through above, and one that
            // had to end the request has returned already, so it is not handed on. Other errors
            // are.
            return complete(completion, *accumulated, error && isSkyledgerPartialFailureError(*error) ? std::nullopt : error);
        }
        // Only some records were too much: those go again. (When none were named, the whole
        // batch is halved below; a round of nothing would report success with nothing saved.)
        if (!resave.empty() && resave.size() < records.size()) {
            storeLog().info("Failed to save {} out of {} records due to batch size limit, try the remaining records again.",
                     {Pub(count(resave.size())), Pub(count(records.size()))});
            return modifyRound(std::move(resave), {}, database, group, accumulated, merge, completion);
        }
        const std::size_t n = records.size(), m = deletions.size();
        // Records and deletions are halved separately: 5 records and 3 deletions become 2 and 1,
        // then 3 and 2. With at most one of each there is nothing left to split.
        if (n > 1 || m > 1) {
            storeLog().info("Batch record save operation completed but we need to re-batch");
            std::vector<QSRecord> firstRecords(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n / 2));
            std::vector<QSRecord> restRecords(records.begin() + static_cast<std::ptrdiff_t>(n / 2), records.end());
            std::vector<QSRecordID> firstDeletions(deletions.begin(), deletions.begin() + static_cast<std::ptrdiff_t>(m / 2));
            std::vector<QSRecordID> restDeletions(deletions.begin() + static_cast<std::ptrdiff_t>(m / 2), deletions.end());
            // Runs as the completion of the first half, so the halves go one after the other and
            // never at the same time. The store is held weakly between them; the plain this is
            // used only after the lock has succeeded.
            auto second = [this, weak = weak_from_this(), restRecords, restDeletions, database, group, accumulated, merge, completion](auto, auto, Err e) {
                auto self = weak.lock();
                if (!self) return completion({}, {}, std::nullopt);
                // A size error coming back from the first half means that it had already been
                // split as far as possible, so the second half is not tried.
                if (e && isSkyledgerBatchTooLargeError(*e)) {
                    storeLog().error("All attempts at re-batching record save failed");
                    return complete(completion, *accumulated, e);
                }
                storeLog().info("Attempting to re-batch record save");
                modifyRound(restRecords, restDeletions, database, group, accumulated, merge, completion);
            };
            return modifyRound(std::move(firstRecords), std::move(firstDeletions), database, group, accumulated, merge, std::move(second));
        }
        storeLog().error("Batch record save operation completed but server rejected the smallest batch we can send; bailing out");
        complete(completion, *accumulated, error);
    }, bailingOutOnDeallocation(completion));
}

std::shared_ptr<CloudBookmarkStoreLocalStorage> CloudBookmarkStore::localStorage() const {
    // On the internal queue the member is read directly: waiting there for a block on the same
    // serial queue would never end. From elsewhere the read goes through the queue, so it cannot
    // run beside a change.
    if (internalQueue_->isCurrent()) return localStorage_;
    std::shared_ptr<CloudBookmarkStoreLocalStorage> storage;
    internalQueue_->sync([this, &storage] { storage = localStorage_; });
    return storage;
}

// Waits for the internal queue, so the flag is in force for any batch queued after this returns.
// It must not be called on the internal queue itself, which would then wait for itself.
void CloudBookmarkStore::setIncludesMigrationRecordInSaveBatch(bool includes) {
    internalQueue_->sync([this, includes] { threadUnsafeIncludesMigrationRecordInSaveBatch_ = includes; });
}

bool CloudBookmarkStore::includesMigrationRecordInSaveBatch() const {
    bool includes = false;
    // Like the setter, this waits for the internal queue and must not be called from a block
    // running on it.
    internalQueue_->sync([this, &includes] { includes = threadUnsafeIncludesMigrationRecordInSaveBatch_; });
    return includes;
}

// One round of a record batch save (atomic). `completion` is called on the internal queue.
void CloudBookmarkStore::batchRound(std::vector<QSRecord> records, std::optional<QSOperationGroup> group, std::optional<outside::Data> token,
                                    std::shared_ptr<Accumulated> accumulated, BatchMergeHandler merge, SaveCompletion completion) {
    storeLog().info("Saving record batch with {} records", {Pub(count(records.size()))});
    // Read once and captured by the answer block, so a change of the flag while the request is
    // under way does not make the answer be judged by another rule than the one it was sent under.
    const bool withMigrationRecord = threadUnsafeIncludesMigrationRecordInSaveBatch_;
    if (withMigrationRecord) {
        if (!threadUnsafeMigrationStateRecord_) {
            storeLog().error("Failing save of record batch since migration record disappeared");
            // Without the record there is no claim to check against the server, so nothing is sent
            // at all and the caller gets the migration error.
            return complete(completion, *accumulated, errorWithCloudBookmarksCode(3));
        }
        // Each round carries it (a half of a split batch gets it again).
        if (records.empty() || records.front().recordType() != kMigrationStateRecordName) records.insert(records.begin(), *threadUnsafeMigrationStateRecord_);
    }
    // The request keeps the round's records (a batch found too large is split from them).
    auto request = std::make_shared<const ModifyRequest>(ModifyRequest{std::move(records), {}, database_, group, /*atomic=*/true, token});
    runModify(request, [this, request, group, token, accumulated, merge, completion, withMigrationRecord](ModifyResults result) {
        const auto& records = request->records;
        // Points into the shared request, which this block keeps alive.
        std::map<QSRecordID, const QSRecord*> sent;
        for (const auto& r : records) sent.emplace(r.recordID(), &r);
        std::vector<QSRecord> updated;
        // failed ends the batch, retry asks for another round, and migrationFailed ends it with
        // the migration error. skipped merely remembers why failed was set, because a skipped
        // record brings no error that could be handed on.
        bool failed = false, retry = false, migrationFailed = false, skipped = false;
        // Each record answered moves into the next round's batch, if there is one.
        for (auto& [id, given, error] : result.records) {
            if (!error) {
                if (given) {
                    // Accepted records are collected too. The batch is atomic, so if another
                    // record has to be merged, the ones without an error must go again beside it.
                    updated.push_back(std::move(*given));
                } else {
                    // The server skipped it: neither saved nor refused.
                    storeLog().error("Received a nil record while error is also nil, which is not expected according to Skyledger; bailing out");
                    failed = skipped = true;
                }
                continue;
            }
            const Error& e = *error;
            std::optional<QSRecord> found = given;
            // The answer may lack the record; the copy that was sent is used then, so there is
            // still something to merge or send again.
            if (!found && sent.contains(id)) found = *sent.at(id);
            const auto text = privacyPreservingDescription(e);
            // The order of these tests matters: errors that end the batch come first, the ones
            // that merely echo another record's failure next, and the mergeable ones after that.
            // What no test recognises ends the batch in the last branch.
            if (isOrContainsSkyledgerMissingZoneError(e)) {
                storeLog().error("Failed to save record batch due to missing zone: {}", {Pub(text)});
                failed = true;
            } else if (isUnrecoverableSkyledgerError(e)) {
                storeLog().error("Failed to save record due to unrecoverable error: {}", {Pub(text)});
                failed = true;
            } else if (isSkyledgerBatchTooLargeError(e)) {
                // A record refused on its own (a request refused as a whole gives each of its
                // records "batch request failed", and is split below).
                storeLog().error("Received batch too large error for an individual record change; bailing out");
                failed = true;
            } else if (!isSkyledgerError(e)) {
                storeLog().error("Failed to save record due to unexpected error outside the QSErrorDomain: {}", {Pub(text)});
                failed = true;
            } else if (hasCode(e, QSErrorCode::BatchRequestFailed)) {
                if (found) {
                    // In an atomic batch this is what the innocent records get when one of their
                    // neighbours is refused, so they go unchanged into the next round's batch.
                    updated.push_back(std::move(*found));
                } else {
                    storeLog().error("Missing record when handling QSErrorBatchRequestFailed");
                }
            } else if (!found) {
                // Nothing to merge or to send again.
                failed = true;
                storeLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(text)});
            } else if (withMigrationRecord && merge && found->recordType() == kMigrationStateRecordName &&
                       (hasCode(e, QSErrorCode::UnknownItem) || hasCode(e, QSErrorCode::ServerRecordChanged))) {
                // The claim is not given to the caller's merge handler. It is compared with the
                // cached copy here: if it is still this device's claim in the same state, only the
                // copy was out of date.
                if (migrationRecordStillValid(e)) {
                    storeLog().info("Will attempt to resave migration record due to recoverable error");
                    // The server's copy replaces the one sent, so that the next round carries the
                    // version the server currently has and is not refused for the same reason
                    // again.
                    if (auto server = QSErrorServerRecord(e)) updated.push_back(std::move(*server));
                    retry = true;
                } else {
                    storeLog().error("Failed to save migration record: {}", {Pub(text)});
                    migrationFailed = true;
                }
            } else if ((hasCode(e, QSErrorCode::UnknownItem) || hasCode(e, QSErrorCode::ServerRecordChanged)) && merge) {
                const bool missing = hasCode(e, QSErrorCode::UnknownItem);
                // A missing record has no server copy to pass, so the handler gets none and the
                // kind tells it why. A changed one is passed the server's version taken from the
                // error.
                auto merged = merge(*found, missing ? std::nullopt : QSErrorServerRecord(e),
                                    missing ? CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordMissing
                                            : CloudBookmarkStoreMergeKind::CloudBookmarkStoreMergeKindServerRecordChanged);
                if (merged) {
                    storeLog().debug("Will save merged record");
                    // When the handler returns nothing the record just stays out of the next
                    // batch; the retry still happens for the others.
                    updated.push_back(std::move(*merged));
                }
                storeLog().info("Will retry save with updated batch after error: {}", {Pub(text)});
                retry = true;
            } else {
                failed = true;
                storeLog().error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(text)});
            }
        }

        result.error = withPrivacyInformation(std::move(result.error));
        const Err& error = result.error;
        // Comes before the cached claim is touched, so a round that ended this way leaves both the
        // cache and the stored copy as they were.
        if (finishedOnUnrecoverableError(error, completion, *accumulated)) return;
        if (withMigrationRecord) {
            // While the claim rides along, what the round hands back is the claim as the server
            // saved it: it becomes the cached copy, and the records saved beside it are not
            // handed on.
            std::erase_if(result.saved, [](const QSRecord& saved) { return saved.recordType() != kMigrationStateRecordName; });
            for (const auto& saved : result.saved) {
                // The saved copy becomes the reference that migrationRecordStillValid compares
                // with, and it is also what the next round sends. Memory and local storage are
                // written together, so a restart begins with the same claim.
                threadUnsafeMigrationStateRecord_ = saved;
                if (localStorage_) localStorage_->setMigrationStateEncodedRecordData(QSArchiveRecord(saved));
            }
        }
        takeRoundResults(result, *accumulated);
        // Checked before the general failure, so that losing the claim is reported as the
        // migration error even when other records failed in the same round.
        if (migrationFailed) {
            storeLog().error("Batch record save operation completed but failed to save migration record at end of batch save");
            outside::Value::Dictionary info;
            // The server's error is packed inside the migration error, so a caller can tell that
            // the claim was lost and still see what the server said.
            if (error) info[CloudBookmarksErrorsKey] = outside::Value(*error);
            return complete(completion, *accumulated, errorWithCloudBookmarksCode(3, std::move(info)));
        }
        // Concerns the request as a whole. One record being too large by itself was handled above
        // as a failure, since splitting the batch would not make that record smaller.
        const bool wholeBatchTooLarge = error && isSkyledgerBatchTooLargeError(*error);
        if (failed) {
            storeLog().error("Batch record save operation completed but bailing out from batch save due to previously cancelling the request");
            // A round that failed only for a skipped record has no error of its own: handing
            // none on would tell the caller that the batch was saved, so it ends with the record
            // client's internal error.
            if (!error && skipped) return complete(completion, *accumulated, QSMakeError(QSErrorCode::InternalError, "The server skipped a record of the batch"));
            return complete(completion, *accumulated, error);
        }
        // The same limit as in modifyRound, counted over the whole batch save: the increment
        // happens only when a merge asks for another round.
        if (retry && ++accumulated->mergeRounds > kMaximumMergeRounds) {
            storeLog().error("Giving up saving the batch after {} merge rounds", {Pub(kMaximumMergeRounds)});
            return complete(completion, *accumulated, error.value_or(QSMakeError(QSErrorCode::ServerRecordChanged, "The records kept changing on the server")));
        }
        if (retry) {
            storeLog().info("Batch record save operation completed but now retrying updated batch");
            // The completion and the totals pass on unchanged, so the caller hears only from the
            // last round.
            return batchRound(std::move(updated), group, token, accumulated, merge, completion);
        }
        // The ordinary end. With no error the batch was saved; an error that no item accounted for
        // is handed on here.
        if (!wholeBatchTooLarge) return complete(completion, *accumulated, error);
        if (records.size() < 2) {
            storeLog().error("Batch record save operation completed but server rejected the smallest batch we can send; bailing out");
            return complete(completion, *accumulated, error);
        }
        storeLog().info("Batch record save operation completed but we need to re-batch");
        // Integer division puts the odd record into the second part: 5 records become 2 and 3.
        const auto half = static_cast<std::ptrdiff_t>(records.size() / 2);
        std::vector<QSRecord> first(records.begin(), records.begin() + half);
        std::vector<QSRecord> rest(records.begin() + half, records.end());
        // The second part starts from the completion of the first, so the parts are saved in
        // order. The lists it is given are ignored, since the totals hold them already.
        auto second = [this, weak = weak_from_this(), rest, group, token, accumulated, merge, completion](auto, auto, Err e) {
            auto self = weak.lock();
            if (!self) return completion({}, {}, std::nullopt);
            if (e && isSkyledgerBatchTooLargeError(*e)) {
                storeLog().error("All attempts at re-batching record save failed");
                return complete(completion, *accumulated, e);
            }
            storeLog().info("Attempting to re-batch record save");
            batchRound(rest, group, token, accumulated, merge, completion);
        };
        batchRound(std::move(first), group, token, accumulated, merge, std::move(second));
    }, bailingOutOnDeallocation(completion));
}

// Another device's claim or a new state on the server ends a migration's batch; the server
// record merely being newer (this device's own last write) does not. A deleted record ends it.
bool CloudBookmarkStore::migrationRecordStillValid(const Error& error) const {
    // The caller comes here for a missing or a changed record only, so anything that is not a
    // change means the record is no longer on the server.
    if (!hasCode(error, QSErrorCode::ServerRecordChanged)) {
        storeLog().error("Someone deleted the migration record during migration with error: {}", {Pub(privacyPreservingDescription(error))});
        return false;
    }
    const auto server = QSErrorServerRecord(error);
    // Without both copies there is nothing to compare, and the claim counts as lost.
    if (!server || !threadUnsafeMigrationStateRecord_) return false;
    const auto& cached = *threadUnsafeMigrationStateRecord_;
    // Compares who holds the claim, and below it the state. Both must equal the cached copy. If
    // this device wrote state 2 and the server shows state 2 with the same device but a newer
    // version, the claim stands; another device or another state ends it.
    if (lumora_migratorDeviceIdentifier(*server) != lumora_migratorDeviceIdentifier(cached)) {
        storeLog().error("Migrator device identifier changed");
        storeLog().debug("Migrator device identifier changed from {} to {}",
                         {Pub(lumora_migratorDeviceIdentifier(cached).value_or("(none)")), Pub(lumora_migratorDeviceIdentifier(*server).value_or("(none)"))});
        return false;
    }
    if (lumora_migrationState(*server) != lumora_migrationState(cached)) {
        storeLog().error("Migration state changed from {} to {}", {Pub(lumora_migrationState(cached)), Pub(lumora_migrationState(*server))});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The zone

void CloudBookmarkStore::setUpBookmarksRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion) {
    setUpBookmarksRecordZoneCreatingIfNeeded(true, std::move(group), std::move(completion));
}

void CloudBookmarkStore::setUpBookmarksRecordZoneCreatingIfNeeded(bool createIfNeeded, std::optional<QSOperationGroup> group,
                                                                  ErrorCompletion completion) {
    _prepareBookmarksRecordZoneCreatingIfNeeded(createIfNeeded, std::move(group), std::move(completion));
}

void CloudBookmarkStore::_prepareBookmarksRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion) {
    _prepareBookmarksRecordZoneCreatingIfNeeded(true, std::move(group), std::move(completion));
}

void CloudBookmarkStore::_prepareBookmarksRecordZoneCreatingIfNeeded(bool createIfNeeded, std::optional<QSOperationGroup> group,
                                                                     ErrorCompletion completion) {
    // The setUp and _prepare variants all end here and differ just in the defaults they fill in:
    // create the zone if it is missing, and keep a cached one.
    _prepareBookmarksRecordZoneInvalidatingCachedZone(false, createIfNeeded, std::move(group), std::move(completion));
}

void CloudBookmarkStore::_prepareBookmarksRecordZoneInvalidatingCachedZone(bool invalidateCachedZone, bool createIfNeeded, std::optional<QSOperationGroup> group,
                                                    ErrorCompletion completion) {
    storeLog().info("Preparing bookmarks record zone, invalidateCachedZone: {}, createIfNeeded: {}",
                    {Pub(invalidateCachedZone ? 1 : 0), Pub(createIfNeeded ? 1 : 0)});
    // Overlapping calls are joined: the first runs the preparation and the later ones only add
    // their handler, so one answer from the server serves them all. The cache and the handler list
    // are touched on the internal queue alone, which is why this starts by going there.
    internalQueue_->async([this, self = shared_from_this(), invalidateCachedZone, createIfNeeded, group, completion] {
        // A caller that does not want the zone created asks whether it exists on the server, and a
        // cached copy cannot answer that, so the cache is dropped for such a call too.
        if (!createIfNeeded || invalidateCachedZone) threadUnsafeBookmarksRecordZone_.reset();
        // The list existing at all, not its length, is the mark that a preparation is running.
        if (threadUnsafePrepareRecordZoneCompletionHandlers_) {
            threadUnsafePrepareRecordZoneCompletionHandlers_->push_back(completion);
            return;
        }
        if (threadUnsafeBookmarksRecordZone_) {
            storeLog().info("Cached record zone already present; nothing to do");
            // Even an answer that is ready goes through the completion queue, so the handler never
            // runs inside the caller's own call.
            completionHandlerQueue_->async([completion] { completion(std::nullopt); });
            return;
        }
        // Must be set before the work starts; a call arriving while the zone is being fetched then
        // finds the list and joins.
        threadUnsafePrepareRecordZoneCompletionHandlers_ = std::vector<ErrorCompletion>{completion};
        _prepareBookmarksRecordZoneOnInternalQueueAfterExternalCompletionHandlersHaveBeenStashedInvalidatingCachedZone(invalidateCachedZone, createIfNeeded, group, [this, self](Err error) {
            // The preparation can end on different queues, depending on which step was the last,
            // so its answer returns to the internal queue before the list is touched.
            internalQueue_->async([this, self, error] {
                // The handlers are taken out and the mark is cleared before any of them runs. A
                // handler that prepares the zone again therefore starts a new run instead of
                // adding itself to a list that nobody will answer.
                auto waiting = std::move(*threadUnsafePrepareRecordZoneCompletionHandlers_);
                threadUnsafePrepareRecordZoneCompletionHandlers_.reset();
                completionHandlerQueue_->async([waiting, error] {
                    for (const auto& handler : waiting) handler(error);
                });
            });
        });
    });
}

void CloudBookmarkStore::_prepareBookmarksRecordZoneOnInternalQueueAfterExternalCompletionHandlersHaveBeenStashedInvalidatingCachedZone(bool, bool createIfNeeded,
                                                                                                                   std::optional<QSOperationGroup> group,
                                                                                                                   ErrorCompletion done) {
    // Goes step by step: fetch the zone, or create it, then check the minimum sync version, then
    // fetch or make the encryption record. Each step calls done on failure and stops, and the last
    // one calls it with the final answer.
    storeLog().info("Fetching record zone anew from Skyledger");
    // The zones and the error are shared between the attempt and the closing block. The error is
    // kept separately because a missing zone is reported to the retry logic as no error, to keep
    // it from trying again.
    auto zones = std::make_shared<std::map<QSRecordZoneID, QSRecordZone>>();
    auto fetchError = std::make_shared<Err>();
    retrying(
        [this, group, zones, fetchError](std::function<void(Err)> finished) {
            auto op = std::make_shared<QSFetchRecordZonesOperation>(std::vector<QSRecordZoneID>{zoneID_});
            op->setGroup(group);
            op->fetchRecordZonesCompletionBlock = [zones, fetchError, finished](std::map<QSRecordZoneID, QSRecordZone> found, Err error) {
                *zones = std::move(found);
                *fetchError = error;
                // A missing zone is an answer, not a failure to retry; the caller still hears it.
                finished(error && isOrContainsSkyledgerMissingZoneError(*error) ? std::nullopt : error);
            };
            addOperation(op);
        },
        [this, self = shared_from_this(), createIfNeeded, group, zones, fetchError, done](Err error) {
            // Brings back the missing-zone error that was hidden from the retry logic, so the
            // caller can hear it if the zone is not to be created.
            if (!error) error = *fetchError;
            error = withPrivacyInformation(std::move(error), zoneID_.description());
            auto zone = zones->find(zoneID_);
            if (zone == zones->end()) {
                storeLog().info("No existing record zone found");
                // Whatever kept the zone from being read: with createIfNeeded it is made (saving
                // a zone that exists changes nothing), and the save's answer is the answer.
                if (createIfNeeded) {
                    storeLog().info("Will attempt to set up zone from scratch");
                    // Hands over entirely: from here the creation path is responsible for calling
                    // done.
                    return _setUpRecordZoneInOperationGroup(group, done);
                }
                storeLog().info("Bailing out without setting up zone");
                return done(error);
            }
            threadUnsafeBookmarksRecordZone_ = zone->second;
            std::weak_ptr<CloudBookmarkStore> weak = self;
            // The completion of this fetch arrives on the completion handler queue, so the answer
            // hops back to the internal queue before the preparation goes on.
            fetchMinimumSyncAPIVersionInOperationGroup(group, [weak, group, done](std::int64_t version, Err versionError) {
                auto store = weak.lock();
                if (!store) return done(versionError);
                store->internalQueue_->async([store, version, versionError, group, done] {
                    if (versionError) {
                        store->storeLog().error("Failed to fetch minimum sync API version when setting up record zone; bailing");
                        return done(versionError);
                    }
                    // A newer client may have raised the minimum so that older ones stop syncing.
                    // If this code's version is 4 and the record says 5, the preparation ends with
                    // the too-new error; 4 passes, and so does 0, which stands for a record
                    // without a number.
                    if (version > kCurrentSyncAPIVersion) {
                        store->storeLog().error("*** Minimum sync API version is too new ({}, our current version is {})",
                                                {Pub(version), Pub(kCurrentSyncAPIVersion)});
                        return done(Error(kErrorDomain, kErrorMinimumSyncAPIVersionTooNew));
                    }
                    store->_setUpEncryptionInfoInOperationGroup(group, done);
                });
            });
        },
        kLongRetryTimeout);
}

void CloudBookmarkStore::_setUpRecordZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion done) {
    storeLog().info("Attempting to save new record zone");
    auto saved = std::make_shared<std::vector<QSRecordZone>>();
    retrying(
        [this, group, saved](std::function<void(Err)> finished) {
            // One zone is saved and nothing deleted. The closing block looks at what came back,
            // not only at the error.
            auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone{zoneID_}});
            op->setGroup(group);
            op->modifyRecordZonesCompletionBlock = [saved, finished](std::vector<QSRecordZone> zones, auto, Err error) {
                *saved = std::move(zones);
                finished(error);
            };
            addOperation(op);
        },
        [this, self = shared_from_this(), group, saved, done](Err error) {
            // A reply with no error and no zone is a failure as well, since there would be nothing
            // to cache; an internal error is made up for it. The dereference is covered, because
            // an error is always passed in here.
            if (error || saved->empty()) {
                Error failure = *withPrivacyInformation(error.value_or(QSMakeError(QSErrorCode::InternalError, "No zone came back")), zoneID_.description());
                storeLog().error("Failed to set up new record zone: {}", {Pub(privacyPreservingDescription(failure))});
                return done(failure);
            }
            storeLog().info("Successfully set up new record zone");
            threadUnsafeBookmarksRecordZone_ = saved->front();
            // A zone made just now has no requirements record yet, so the version check is left
            // out and the encryption record comes next.
            _setUpEncryptionInfoInOperationGroup(group, done);
        });
}

void CloudBookmarkStore::_setUpEncryptionInfoInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion done) {
    storeLog().debug("Fetching encryption record.");
    const QSRecordID id(kEncryptionInfoRecordName, zoneID_);
    // Looks for the zone's key record first and creates one only when none came back. In either
    // case the generator ends up cached from a record that the server holds.
    fetchRecords({id}, nullptr, group, [this, self = shared_from_this(), id, group, done](FetchResults result) {
        if (auto found = result.records.find(id); found != result.records.end()) {
            _cacheEncryptionRecord(found->second);
            return done(result.error);
        }
        storeLog().debug("Encryption record not found, creating speculative encryption record");
        // Making the key material can fail; nothing has been sent at that point, so the error
        // simply ends the preparation.
        auto generator = KRTHashGenerator::make();
        if (!generator) return done(generator.error());
        // Another device may create the record at the same moment. The save then loads the
        // server's record, and that one is cached instead of the one made here; otherwise two
        // devices would hash with different keys.
        saveOrLoadRecord(generator->encryptionInfoRecordWithZone(zoneID_), nullptr, group,
                         [this, self, done](std::optional<QSRecord> record, bool, Err saveError) {
                             // saveOrLoadRecord answers on the completion handler queue, so this
                             // returns to the internal queue before the preparation is finished.
                             internalQueue_->async([this, self, record, saveError, done] {
                                 if (record) _cacheEncryptionRecord(*record);
                                 done(saveError);
                             });
                         });
    });
}

void CloudBookmarkStore::_cacheEncryptionRecord(const QSRecord& record) {
    storeLog().info("Successfully setup EncryptionInfo record");
    // The generator is built before the lock is taken, so readers wait only for the assignment. If
    // the record yields no generator, the cache becomes empty rather than keeping an older key.
    auto generator = KRTHashGenerator::initWithEncryptionInfoRecord(record);
    std::lock_guard lock(hashGeneratorMutex_);
    threadUnsafeBookmarkHashGenerator_ = std::move(generator);
}

std::optional<KRTHashGenerator> CloudBookmarkStore::bookmarkHashGenerator() const {
    // Returns a copy made under the lock, so this may be called from any queue without going
    // through the internal one.
    std::lock_guard lock(hashGeneratorMutex_);
    return threadUnsafeBookmarkHashGenerator_;
}

void CloudBookmarkStore::fetchEncryptionInfoWithCompletionHandler(std::function<void(std::optional<KRTHashGenerator>)> completion) {
    storeLog().info("Attempting to fetch encryption record from Skyledger");
    const QSRecordID id(kEncryptionInfoRecordName, zoneID_);
    // The caller gets a generator or none, never an error: errors are only logged. A key already
    // cached serves when the record could not be fetched, so a lost connection does not take away
    // the ability to hash.
    fetchRecords({id}, nullptr, std::nullopt, [this, self = shared_from_this(), id, completion](FetchResults result) {
        std::optional<KRTHashGenerator> generator;
        if (auto found = result.records.find(id); found != result.records.end()) {
            generator = KRTHashGenerator::initWithEncryptionInfoRecord(found->second);
            // The lock is confined to this branch. The other branch calls bookmarkHashGenerator,
            // which takes the same mutex itself.
            std::lock_guard lock(hashGeneratorMutex_);
            threadUnsafeBookmarkHashGenerator_ = generator;
        } else {
            generator = bookmarkHashGenerator();
        }
        if (result.error) {
            const auto text = privacyPreservingDescription(*result.error);
            if (generator) {
                storeLog().error("Encryption record fetch failed: {}, returning cached  encryption record", {Pub(text)});
            } else {
                storeLog().error("Encryption record fetch failed: {}", {Pub(text)});
            }
        }
        completionHandlerQueue_->async([completion, generator] { completion(generator); });
    }, kLongRetryTimeout);
}

const std::vector<CloudBookmarkItemConfiguration::Ref>& CloudBookmarkStore::cloudBookmarkItemConfigurations() const {
    return type_ == CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups ? CloudBookmarkItemConfiguration::cloudTabGroupConfigurations()
                                                                            : CloudBookmarkItemConfiguration::cloudBookmarkConfigurations();
}

// An empty result means that none of this store's configurations fits the record; the change fetch
// uses that to drop records it should not pass on.
CloudBookmarkItemConfiguration::Ref CloudBookmarkStore::cloudBookmarkItemConfigurationForRecord(const QSRecord& record) const {
    return CloudBookmarkItemConfiguration::configurationForRecord(cloudBookmarkItemConfigurations(), record);
}

void CloudBookmarkStore::clearCachedRecordZone() {
    storeLog().notice("Clearing cached record zone");
    // Unlike the deletion of the zone, this also removes the stored copy of the migration record,
    // so the state does not come back after a restart. The encryption key generator is left alone.
    internalQueue_->async([this, self = shared_from_this()] {
        threadUnsafeBookmarksRecordZone_.reset();
        threadUnsafeMigrationStateRecord_.reset();
        if (localStorage_) localStorage_->setMigrationStateEncodedRecordData(std::nullopt);
    });
}

void CloudBookmarkStore::fetchMinimumSyncAPIVersionInOperationGroup(std::optional<QSOperationGroup> group,
                                                                    std::function<void(std::int64_t, Err)> completion) {
    const QSRecordID id(kSyncRequirementsRecordName, zoneID_);
    fetchRecords({id}, nullptr, group, [this, self = shared_from_this(), id, completion](FetchResults result) {
        storeLog().info("Minimum sync API version fetch operation completed");
        // The record's own error says more than the partial failure around it.
        Err e = result.error;
        // One record was asked for, and the loop picks out its entry. If that entry has an error
        // of its own, it replaces the operation's, which may only say that something in the
        // request failed.
        std::optional<QSRecord> found;
        for (const auto& [record, recordID, itemError] : result.perRecord) {
            if (recordID != id) continue;
            found = record;
            if (itemError) e = itemError;
        }
        auto answer = [this, completion](std::int64_t version, Err err) {
            completionHandlerQueue_->async([completion, version, err] { completion(version, err); });
        };
        // Tested before the not-found case: these failures leave the minimum unknown, so the
        // caller gets the unknown version together with the error and must not go on as if the
        // check had passed.
        if (e && (isUnrecoverableSkyledgerError(*e) || isSkyledgerWriteConflictError(*e) || isAtomicWriteError(*e) ||
                  isSkyledgerBatchTooLargeError(*e))) {
            storeLog().error("Fetch minimum sync API version failed <{}>.", {Pub(privacyPreservingDescription(*e))});
            return answer(kUnknownSyncAPIVersion, e);
        }
        // No record or no zone means that nobody has set a minimum. The current version is then
        // the answer, which passes the check during the zone's preparation.
        if (e && (isSkyledgerNonExistentRecordError(*e) || isOrContainsSkyledgerMissingZoneError(*e)))
            return answer(kCurrentSyncAPIVersion, std::nullopt);
        if (e) {
            storeLog().error("Fetch minimum sync API version failed <{}>.", {Pub(privacyPreservingDescription(*e))});
            return answer(kUnknownSyncAPIVersion, e);
        }
        // Kept so that setMinimumSyncAPIVersion later changes the record as the server knows it,
        // rather than sending a new one the server would refuse as a conflict.
        threadUnsafeSyncRequirementsRecord_ = found;
        const QSRecordValue* version = found ? found->objectForKey(kMinimumSyncAPIVersionKey) : nullptr;
        // A record that lacks the field, or holds something other than an integer there, counts as
        // version 0.
        answer(version && version->asInt64() ? *version->asInt64() : 0, std::nullopt);
    }, kLongRetryTimeout);
}

void CloudBookmarkStore::fetchUserIdentityInOperationGroup(std::optional<QSOperationGroup> group,
                                                           std::function<void(std::optional<QSRecordID>, Err)> completion) {
    storeLog().info("Fetching user identity");
    // The identity is asked for in steps: the cache, then the zone's preparation, then the
    // container. The preparation and the container answer on other queues, so each step that
    // touches the cache returns to the internal queue first.
    internalQueue_->async([this, self = shared_from_this(), group = std::move(group), completion]() mutable {
        auto answer = [queue = completionHandlerQueue_, completion](std::optional<QSRecordID> id, Err error) {
            queue->async([completion, id = std::move(id), error = std::move(error)] { completion(id, error); });
        };
        // The cached identifier is not checked against the server again, and nothing in this code
        // resets it.
        if (threadUnsafeCurrentUserRecordID_) {
            storeLog().info("Returning cached user identity");
            return answer(threadUnsafeCurrentUserRecordID_, std::nullopt);
        }
        _prepareBookmarksRecordZoneInOperationGroup(std::move(group), [this, self, answer](Err error) {
            if (error) {
                storeLog().error("Failed to fetch user identity due to missing zone: {}", {Pub(privacyPreservingDescription(*error))});
                return answer(std::nullopt, withPrivacyInformation(std::move(error)));
            }
            internalQueue_->async([this, self, answer] {
                storeLog().info("Attempting to fetch user record ID");
                container_->fetchUserRecordIDWithCompletionHandler([this, self, answer](std::optional<QSRecordID> id, Err error) {
                    if (!id) {
                        // A reply without an identifier always ends with an error, a made-up one
                        // if the container gave none, so the caller never gets neither.
                        error = withPrivacyInformation(error ? std::move(error) : std::optional(QSMakeError(QSErrorCode::InternalError, "No user record ID")));
                        storeLog().error("Failed to fetch user record ID with error: {}", {Pub(privacyPreservingDescription(*error))});
                        return answer(std::nullopt, std::move(error));
                    }
                    internalQueue_->async([this, self, answer, id = std::move(*id)] {
                        // Stored on the internal queue, where the check at the start reads it. Two
                        // calls that overlap may both ask the container; the later one just stores
                        // its answer again.
                        threadUnsafeCurrentUserRecordID_ = id;
                        storeLog().info("Successfully fetched user record ID");
                        answer(id, std::nullopt);
                    });
                });
            });
        });
    });
}

void CloudBookmarkStore::fetchNumberOfDevicesInSyncCircleWithCompletionHandler(std::function<void(std::int32_t, Err)> completion) {
    // The device count is part of the zone the server returns, so the cached zone is dropped and
    // fetched anew; otherwise the number would be as old as the cache.
    _prepareBookmarksRecordZoneInvalidatingCachedZone(true, true, std::nullopt, [this, self = shared_from_this(), completion](Err error) {
        internalQueue_->async([this, self, completion, error] {
            const std::int64_t devices = threadUnsafeBookmarksRecordZone_ ? threadUnsafeBookmarksRecordZone_->deviceCount : 0;
            // At least this device is there, so the count starts at 1, and that is also the answer
            // when no zone could be fetched. 0 becomes 1, 3 stays 3, and a number beyond 32 bits
            // becomes INT32_MAX instead of wrapping. The error goes along with it.
            const auto count = static_cast<std::int32_t>(std::clamp<std::int64_t>(devices, 1, INT32_MAX));
            completionHandlerQueue_->async([completion, count, error] { completion(count, error); });
        });
    });
}

void CloudBookmarkStore::fetchChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, bool fetchAllChanges,
                                                            std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                                            DatabaseChangesCompletion completion) {
    // What one attempt gathers. A new attempt starts with an empty one, so zones reported before a
    // transient failure are not listed twice. Zones this store does not handle go into the ignored
    // list instead of being lost.
    struct Collected {
        std::optional<QSServerChangeToken> serverChangeToken;
        std::vector<QSRecordZoneID> changed, deleted, ignored;
        bool moreComing = false;
    };
    auto changes = std::make_shared<Collected>();
    retrying(
        [this, token, fetchAllChanges, database, group, changes](std::function<void(Err)> finished) {
            *changes = Collected();
            auto op = std::make_shared<QSFetchDatabaseChangesOperation>(token);
            op->fetchAllChanges = fetchAllChanges;
            op->setGroup(group);
            // Called on the operation's thread, one after the other.
            op->recordZoneWithIDChangedBlock = [this, changes](const QSRecordZoneID& zone) {
                (_canHandleQSRecordZoneWithID(zone) ? changes->changed : changes->ignored).push_back(zone);
            };
            op->recordZoneWithIDWasDeletedBlock = [this, changes](const QSRecordZoneID& zone) {
                (_canHandleQSRecordZoneWithID(zone) ? changes->deleted : changes->ignored).push_back(zone);
            };
            op->fetchDatabaseChangesCompletionBlock = [changes, finished](std::optional<QSServerChangeToken> next, bool moreComing, Err error) {
                // The token and the moreComing flag belong together: with fetchAllChanges off, the
                // caller passes this token to its next call to get what is still to come.
                changes->serverChangeToken = std::move(next);
                changes->moreComing = moreComing;
                finished(error);
            };
            addOperation(op, database);
        },
        [this, self = shared_from_this(), changes, completion](Err error) {
            // Answers even after an error, with whatever the last attempt had collected, so the
            // caller must look at the error before it relies on the lists or the token.
            completionHandlerQueue_->async([changes, completion, error] {
                completion(changes->serverChangeToken, changes->changed, changes->deleted, changes->ignored, changes->moreComing, error);
            });
        });
}

// Only the tab groups store sets a configuration; for bookmarks the operations keep their own
// defaults.
std::optional<QSOperationConfiguration> CloudBookmarkStore::operationConfiguration() const {
    if (type_ != CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups) return std::nullopt;
    QSOperationConfiguration configuration;
    configuration.container = container_;
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    // Limits the single network request, not the whole operation with its retries.
    configuration.timeoutIntervalForRequest = std::chrono::seconds(30);
    return configuration;
}

void CloudBookmarkStore::addOperation(std::shared_ptr<QSDatabaseOperation> op, std::shared_ptr<QSDatabase> database, Ordering ordering) {
    if (auto configuration = operationConfiguration()) op->setConfiguration(*configuration);
    // Dependencies have to be in place before the operation enters the queue, since an operation
    // without any may start as soon as it is added.
    if (ordering == Ordering::AfterEarlierWrites) _addDependenciesForModifyRecordsOperation(op, bookmarksOperationQueue_);
    // A null database and the store's own private one are the same case here, so both take the
    // scheduled path. Reads, and writes to another database, go straight into the queue below.
    if (ordering == Ordering::AfterEarlierWrites && (!database || database == database_)) {
        // The group is already set on the operation.
        return _scheduleOperation(std::move(op), std::nullopt, bookmarksOperationQueue_);
    }
    // Another database (a shared zone's): added at once, so it is in the queue before any
    // later write looks for what to wait for. Without a database the operation fails at once
    // with BadDatabase.
    op->setDatabase(database ? std::move(database) : database_);
    bookmarksOperationQueue_->addOperation(std::move(op));
}

// ---------------------------------------------------------------------------------------------
// Single records and plain deletions

void CloudBookmarkStore::fetchRecords(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                      std::function<void(FetchResults)> done, std::chrono::milliseconds timeout) {
    // The base for the store's plain record fetches. The results are shared between the
    // operation's blocks and the closing block, and are emptied at the start of each attempt, so
    // the caller sees the items of the last attempt only.
    auto results = std::make_shared<FetchResults>();
    retrying(
        [this, ids, database, group, results](std::function<void(Err)> finished) {
            *results = FetchResults();
            auto op = std::make_shared<QSFetchRecordsOperation>(ids);
            op->setGroup(group);
            op->perRecordCompletionBlock = [results](const QSRecordID& id, std::optional<QSRecord> record, Err error) {
                results->perRecord.emplace_back(std::move(record), id, std::move(error));
            };
            op->fetchRecordsCompletionBlock = [results, finished](std::map<QSRecordID, QSRecord> records, Err error) {
                // The map and the item list are both kept: callers that want a record look in the
                // map, callers that want the reason for its absence look in the list.
                results->records = std::move(records);
                finished(error);
            };
            addOperation(op, database);
        },
        [results, done](Err error) {
            results->error = std::move(error);
            // Moves the results out, so done must be called once. It runs wherever the retry logic
            // finishes; the callers hop to the completion handler queue themselves.
            done(std::move(*results));
        },
        timeout);
}

void CloudBookmarkStore::fetchRecordWithID(QSRecordID id, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                           std::function<void(std::optional<QSRecord>, std::optional<QSRecordID>, Err)> completion) {
    // A record that arrived is a success, whatever the operation's error says. Without one the
    // caller is certain to get an error, and the most specific one available: the item's own, then
    // the operation's, then unknown item.
    fetchRecords({id}, std::move(database), std::move(group), [this, self = shared_from_this(), id, completion](FetchResults result) {
        std::optional<QSRecord> record;
        Err error;
        if (auto it = result.records.find(id); it != result.records.end()) {
            record = it->second;
        } else {
            auto item = result.error ? skyledgerPartialErrorForItemID(*result.error, id) : std::nullopt;
            error = item ? item : result.error;
            if (!error) error = QSMakeError(QSErrorCode::UnknownItem, "The record was not found");
            storeLog().error("Failed to retrieve record with ID {}, error: {}", {Pub(id.recordName), Pub(privacyPreservingDescription(*error))});
        }
        completionHandlerQueue_->async([completion, record, id, error] {
            // The identifier is handed back only together with a record, so an empty identifier
            // also tells the caller that nothing was found.
            completion(record, record ? std::optional(id) : std::nullopt, error);
        });
    });
}

void CloudBookmarkStore::fetchRecordsWithIDs(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database,
                                             std::optional<QSOperationGroup> group,
                                             std::function<void(std::optional<QSRecord>, const QSRecordID&, Err)> perRecord,
                                             std::function<void(std::map<QSRecordID, QSRecord>, Err)> completion) {
    fetchRecords(std::move(ids), std::move(database), std::move(group), [this, self = shared_from_this(), perRecord, completion](FetchResults result) {
        // Only the attempt that counts reports its records.
        if (perRecord) {
            // These calls are made right here and not through the completion handler queue, in the
            // order the server answered, and all of them before the final completion is queued.
            for (const auto& [record, id, error] : result.perRecord) perRecord(record, id, error);
        }
        completionHandlerQueue_->async([completion, records = std::move(result.records), error = result.error] { completion(records, error); });
    });
}

void CloudBookmarkStore::fetchBookmarkRecordsWithNames(std::vector<std::string> names,
                                                       std::function<void(std::map<std::string, QSRecord>, Err)> completion) {
    std::vector<QSRecordID> ids;
    // The names are resolved in the store's main zone, so records in secondary zones cannot be
    // found this way.
    for (auto& name : names) ids.emplace_back(std::move(name), zoneID_);
    fetchRecords(std::move(ids), nullptr, std::nullopt, [this, self = shared_from_this(), completion](FetchResults result) {
        std::map<std::string, QSRecord> byName;
        // One zone was asked, so a record's name alone is enough as the key. Names that were not
        // found are simply absent from the result.
        for (auto& [id, record] : result.records) byName.emplace(id.recordName, std::move(record));
        completionHandlerQueue_->async([completion, byName = std::move(byName), error = result.error] { completion(byName, error); });
    }, kLongRetryTimeout);
}

void CloudBookmarkStore::saveOrLoadRecord(QSRecord record, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                          std::function<void(std::optional<QSRecord>, bool saved, Err)> completion) {
    // Holds what the last attempt ended with. saved is true when this call's record was written,
    // and false when the server already had one, which is then the record given here.
    struct Outcome {
        std::optional<QSRecord> record;
        bool saved = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::string name = record.recordID().recordName;
    const std::string item = record.recordID().description();
    // Queued on the internal queue like the other writes, so it keeps its place among them. The
    // name and the description are copied out beforehand, because the record itself is moved into
    // this block.
    internalQueue_->async([this, self = shared_from_this(), record = std::move(record), database = std::move(database), group = std::move(group),
                           outcome, name, item, completion]() mutable {
        retrying(
            [this, record, database, group, outcome](std::function<void(Err)> finished) {
                lumora_records::saveOrLoadRecord(
                    record,
                    [this, database, group](std::shared_ptr<QSDatabaseOperation> op) {
                        op->setGroup(group);
                        // The helper may need more than one operation, a save and then a load.
                        // Each comes through here, gets the same group and queues behind the
                        // writes already under way.
                        addOperation(std::move(op), database, Ordering::AfterEarlierWrites);
                    },
                    [outcome, finished](std::optional<QSRecord> result, bool saved, Err error) {
                        *outcome = Outcome{std::move(result), saved};
                        finished(error);
                    });
            },
            [this, self = shared_from_this(), name, item, outcome, completion](Err error) {
                error = withPrivacyInformation(std::move(error), item);
                if (outcome->record && !outcome->saved) storeLog().info("Server already has a record with ID {}, use it instead", {Pub(name)});
                // The kinds are told apart for the log alone; whichever branch is taken, the
                // caller gets the same error below.
                if (!outcome->record && error) {
                    const auto text = privacyPreservingDescription(*error);
                    if (isSkyledgerWriteConflictError(*error) || isAtomicWriteError(*error)) {
                        storeLog().error("Failed to setup record with ID {} due to unexpected and unrecoverable write error: {}", {Pub(name), Pub(text)});
                    } else if (isUnrecoverableSkyledgerError(*error) || isSkyledgerPartialFailureError(*error) ||
                               isSkyledgerNonExistentRecordError(*error) || isSkyledgerBatchTooLargeError(*error)) {
                        storeLog().error("Failed to setup record with ID {} due to unrecoverable error: {}", {Pub(name), Pub(text)});
                    } else if (isOrContainsSkyledgerMissingZoneError(*error)) {
                        storeLog().error("Record zone disappeared while setting up record with ID {}; bailing", {Pub(name)});
                    } else {
                        storeLog().error("Failed to set up record with ID: {}, error: {}", {Pub(name), Pub(text)});
                    }
                }
                completionHandlerQueue_->async([completion, outcome, error] { completion(outcome->record, outcome->saved, error); });
            });
    });
}

void CloudBookmarkStore::deleteBookmarksRecordBatch(std::vector<QSRecordID> ids, std::optional<QSOperationGroup> group,
                                                    std::optional<outside::Data> clientChangeTokenData, SaveCompletion completion) {
    storeLog().info("Deleting record batch of size: {}", {Pub(count(ids.size()))});
    // Queued from the internal queue, like every write, so writes keep the order of the calls.
    internalQueue_->async([this, self = shared_from_this(), ids = std::move(ids), group = std::move(group),
                           token = std::move(clientChangeTokenData), completion]() mutable {
        // Used for the ordinary answer and for the released store alike, which is why it holds the
        // queue and not the store.
        auto answer = [queue = completionHandlerQueue_, completion](std::vector<QSRecord> s, std::vector<QSRecordID> x, Err e) {
            queue->async([completion, s = std::move(s), x = std::move(x), e = std::move(e)] { completion(s, x, e); });
        };
        // Held weakly while the request runs: a store released meanwhile answers with nothing.
        runModify(ModifyRequest{{}, std::move(ids), database_, std::move(group), /*atomic=*/true, std::move(token)},
                  [this, answer](ModifyResults result) {
                      result.error = withPrivacyInformation(std::move(result.error));
                      // An error beyond help is answered with empty lists. Any other error goes on
                      // together with what the server says it deleted, and there is no merging or
                      // splitting here as there is for saves.
                      if (result.error && _isUnrecoverableSkyledgerWriteError(*result.error)) {
                          storeLog().error("Batch record save operation completed but failed to save records due to unrecoverable error: {}",
                                           {Pub(privacyPreservingDescription(*result.error))});
                          return answer({}, {}, result.error);
                      }
                      answer(std::move(result.saved), std::move(result.deleted), std::move(result.error));
                  },
                  bailingOutOnDeallocation(answer));
    });
}

void CloudBookmarkStore::deleteRecordsWithIDs(std::vector<QSRecordID> ids, std::shared_ptr<QSDatabase> database,
                                              std::optional<QSOperationGroup> group, std::function<void(std::vector<QSRecordID>, Err)> completion) {
    internalQueue_->async([this, self = shared_from_this(), ids = std::move(ids), database = std::move(database), group = std::move(group),
                           completion]() mutable {
        // This block holds the store strongly, and the request holds the block, so the store lives
        // until the answer is in. That is why no deallocation block is passed.
        runModify(ModifyRequest{{}, ids, std::move(database), std::move(group), /*atomic=*/true, std::nullopt},
                  [this, self = shared_from_this(), ids, completion](ModifyResults result) {
                      std::vector<QSRecordID> deleted = std::move(result.deleted);
                      Err error;
                      // Success means that something was deleted; the request is atomic, so it
                      // does not stop halfway. An empty answer is always an error, and so an empty
                      // list of identifiers also ends as "Nothing was deleted".
                      if (deleted.empty()) {
                          error = result.error ? result.error : std::optional(QSMakeError(QSErrorCode::InternalError, "Nothing was deleted"));
                          storeLog().error("Failed to delete records with IDs {}, error: {}",
                                           {Pub(describeRecordIDs(ids)), Pub(privacyPreservingDescription(*error))});
                      } else {
                          storeLog().info("Did successfully delete records with IDs {}", {Pub(describeRecordIDs(deleted))});
                      }
                      completionHandlerQueue_->async([completion, deleted = std::move(deleted), error] { completion(deleted, error); });
                  });
    });
}

void CloudBookmarkStore::deleteRecordWithID(QSRecordID id, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
                                            std::function<void(std::optional<QSRecordID>, Err)> completion) {
    // One identifier goes in, so at most one comes back, and the front is the answer. An empty
    // list arrives with the error.
    deleteRecordsWithIDs({std::move(id)}, std::move(database), std::move(group), [completion](std::vector<QSRecordID> deleted, Err error) {
        completion(deleted.empty() ? std::nullopt : std::optional(deleted.front()), error);
    });
}

void CloudBookmarkStore::fetchBookmarksRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token,
                                                                           std::optional<QSOperationGroup> group,
                                                                           std::function<void(QSRecord&&)> recordChanged,
                                                                           std::function<void(const QSRecordID&)> recordDeleted,
                                                                           FetchCompletion completion) {
    storeLog().info("Fetching record changes for Bookmarks zone");
    // Only records one of the store's item configurations understands are passed on (the zone's
    // bookkeeping records and types of newer clients are dropped); every deletion is.
    auto parsed = [weak = weak_from_this(), recordChanged = std::move(recordChanged)](QSRecord&& record) {
        // The blocks of a running fetch hold the store weakly. Once it is released, changed
        // records are no longer passed on, since there is no configuration left to test them with.
        auto self = weak.lock();
        if (self && recordChanged && self->cloudBookmarkItemConfigurationForRecord(record)) recordChanged(std::move(record));
    };
    // The zone is prepared first (made when missing); its answer comes on the completion
    // handler queue.
    const outside::log::Handle* log = &storeLog();
    // The fetch is a chain: prepare the zone, return to the internal queue, then let the base
    // class fetch. An error in the first step ends it, with no token and no client data, so the
    // caller keeps the token it had.
    setUpBookmarksRecordZoneInOperationGroup(
        group, [weak = weak_from_this(), log, token = std::move(token), group, parsed = std::move(parsed), recordDeleted = std::move(recordDeleted),
                completion = std::move(completion)](Err error) mutable {
            auto self = weak.lock();
            // The log handle was taken out beforehand because the store can no longer be asked for
            // it here.
            if (!self) {
                log->error("Bailing out fetching record changes due to deallocation");
                return completion(std::nullopt, std::nullopt, error);
            }
            if (error) {
                self->storeLog().error("Failed to fetch record changes due to missing zone: {}", {Pub(privacyPreservingDescription(*error))});
                return completion(std::nullopt, std::nullopt, error);
            }
            // Without a token the server sends the zone's whole contents; with one it sends just
            // what has changed since.
            if (token) {
                self->storeLog().info("Fetching record changes with server change token {}.", {Pub(token->opaque)});
            } else {
                self->storeLog().info("Fetching all records.");
            }
            // From here the store is held strongly until the fetch has been started, as the next
            // method is called on it directly.
            self->internalQueue_->async([self, token = std::move(token), group = std::move(group), parsed = std::move(parsed),
                                         recordDeleted = std::move(recordDeleted), completion = std::move(completion)]() mutable {
                self->_fetchRecordsOnInternalQueueWithServerChangeToken(std::move(token), std::move(parsed), std::move(recordDeleted), std::move(group),
                                                                        std::move(completion));
            });
        });
}

void CloudBookmarkStore::fetchRecordZoneChangesInZonesWithIDs(std::vector<QSRecordZoneID> zones,
                                                              std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> perZoneConfigurations,
                                                              bool fetchAllChanges, std::shared_ptr<QSDatabase> database,
                                                              std::optional<QSOperationGroup> group, ZoneRecordChanged recordChanged,
                                                              ZoneRecordDeleted recordDeleted, ZoneFetchCompleted zoneCompleted,
                                                              ErrorCompletion completion) {
    // Each report reaches its block as the operation makes it, through the serial internal
    // queue, so the blocks see the operation's order (a transient failure is tried again, and
    // its reports may come once more). A zone's failure is held until the attempt is known to
    // be the last: a failure tried again and then fetched well is no failure of that zone.
    struct FailedZone {
        // Everything the zone's completion block needs is kept with the failure, so the delayed
        // report reads just like a direct one.
        QSRecordZoneID zone;
        std::optional<QSServerChangeToken> token;
        std::optional<outside::Data> clientData;
        bool moreComing = false;
        outside::Error error;
        // Tells which attempt the failure belongs to; only those of the last attempt are reported
        // in the end.
        int attempt = 0;
    };
    struct FailedZones {
        // Atomic because an attempt starts wherever the retry logic calls it, while the closing
        // block reads the number.
        std::atomic<int> attempts{0};
        std::vector<FailedZone> zones;  // on the internal queue
    };
    auto failedZones = std::make_shared<FailedZones>();
    // The three blocks are put behind shared pointers because every report is queued as a block of
    // its own; each then holds a pointer instead of another copy of the callback and what it
    // captures.
    auto changed = std::make_shared<ZoneRecordChanged>(std::move(recordChanged));
    auto deleted = std::make_shared<ZoneRecordDeleted>(std::move(recordDeleted));
    auto zoneEnded = std::make_shared<ZoneFetchCompleted>(std::move(zoneCompleted));
    retrying(
        [this, zones = std::move(zones), perZoneConfigurations = std::move(perZoneConfigurations), fetchAllChanges, database, group, changed,
         deleted, zoneEnded, failedZones](std::function<void(Err)> finished) {
            // Captured by value below, so a late report still carries the number of the attempt it
            // came from.
            const int attempt = ++failedZones->attempts;
            auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(zones, perZoneConfigurations);
            op->fetchAllChanges = fetchAllChanges;
            op->setGroup(group);
            auto queue = internalQueue_;
            // The record is copied into the queued block, since the reference is only known to be
            // good during the operation's own call. An absent callback is allowed and is tested
            // when the block runs.
            op->recordChangedBlock = [queue, changed](const QSRecord& record) {
                queue->async([changed, record] {
                    if (*changed) (*changed)(record.recordID(), record, std::nullopt);
                });
            };
            // A record that could not be fetched goes to the same callback as a changed one, told
            // apart by having an error and no record.
            op->recordFetchFailedBlock = [queue, changed](const QSRecordID& id, const outside::Error& error) {
                queue->async([changed, id, error] {
                    if (*changed) (*changed)(id, std::nullopt, error);
                });
            };
            op->recordWithIDWasDeletedBlock = [queue, deleted](const QSRecordID& id, const std::string& type) {
                queue->async([deleted, id, type] {
                    if (*deleted) (*deleted)(id, type);
                });
            };
            op->recordZoneFetchCompletionBlock = [queue, zoneEnded, failedZones, attempt](const QSRecordZoneID& zone,
                                                                                          std::optional<QSServerChangeToken> token,
                                                                                          std::optional<outside::Data> data, bool moreComing, Err error) {
                queue->async([zoneEnded, failedZones, attempt, zone, token = std::move(token), data = std::move(data), moreComing,
                              error = std::move(error)] {
                    // A zone that ended well is reported at once; a failed one waits here. The
                    // reports and the list share the serial queue, so the list needs no lock.
                    if (error) return failedZones->zones.push_back(FailedZone{zone, token, data, moreComing, *error, attempt});
                    if (*zoneEnded) (*zoneEnded)(zone, token, data, moreComing, error);
                });
            };
            op->fetchRecordZoneChangesCompletionBlock = [finished](Err error) { finished(error); };
            addOperation(op, database);
        },
        [this, self = shared_from_this(), failedZones, zoneEnded, completion = std::move(completion)](Err error) {
            // The last attempt's failed zones, queued before this answer.
            const int last = failedZones->attempts.load();
            // Suppose zone A fails in attempt 1 and the second attempt fetches it. The last
            // attempt is then 2, A's entry says 1, and it is passed over. Had A failed in attempt
            // 2 as well, that entry would match and be reported once.
            for (auto& failed : failedZones->zones) {
                if (failed.attempt == last && *zoneEnded) (*zoneEnded)(failed.zone, failed.token, failed.clientData, failed.moreComing, failed.error);
            }
            // Comes after the failed zones have been reported, so the overall completion is the
            // last thing the caller hears.
            completionHandlerQueue_->async([completion, error] {
                if (completion) completion(error);
            });
        });
}

void CloudBookmarkStore::fetchAllBookmarkRecordsWithCompletionHandler(std::function<void(std::optional<CloudBookmarksFetchResult>, Err)> completion) {
    bookmarksLog().notice("Internal-only -fetchAllBookmarkRecordsWithCompletionHandler: called!");
    struct Fetch {
        explicit Fetch(const std::vector<CloudBookmarkItemConfiguration::Ref>& configurations) : result(configurations) {}
        CloudBookmarksFetchResult result;  // on the internal queue
        // Both the zone's end and the operation's end want to answer; whichever sets this first
        // does, and the other is ignored.
        std::atomic<bool> answered{false};
    };
    auto fetch = std::make_shared<Fetch>(cloudBookmarkItemConfigurations());
    // Answered once: the zone's own end (with the zone's error, the records fetched so far
    // still handed back), else the operation's error without a result.
    // The queues are held by the fetch's answers, which can come after the store is let go.
    auto answer = [completionQueue = completionHandlerQueue_, fetch, completion](bool withResult, Err error) {
        if (fetch->answered.exchange(true)) return;
        std::optional<CloudBookmarksFetchResult> result;
        // Moving the result out is possible because this point is reached once. Records still
        // arriving afterwards would go into an emptied result that nobody reads.
        if (withResult) result = std::move(fetch->result);
        completionQueue->async([completion, result = std::move(result), error = std::move(error)]() mutable { completion(std::move(result), error); });
    };
    const QSRecordZoneID zone = zoneID_;
    // Asks for the one zone without a token, so the whole contents come. The zone is not prepared
    // first; a missing one shows up as an error.
    fetchRecordZoneChangesInZonesWithIDs(
        {zone}, {}, true, nullptr, std::nullopt,
        [fetch](const QSRecordID&, std::optional<QSRecord> record, Err) {
            if (record) fetch->result.addRecord(*record);
        },
        [fetch](const QSRecordID& id, const std::string&) { fetch->result.addDeletedRecordID(id); },
        [fetch, answer, zone](const QSRecordZoneID& ended, std::optional<QSServerChangeToken> token, std::optional<outside::Data> data, bool, Err error) {
            if (ended != zone) return;
            if (!error) {
                // The tokens are stored only when the zone ended well: a token kept from a failed
                // fetch would make a later fetch skip records that never arrived.
                fetch->result.serverChangeToken = std::move(token);
                fetch->result.clientChangeTokenData = std::move(data);
            }
            // Even with an error the records gathered so far are handed back, so the caller has to
            // check the error before it treats the result as complete.
            answer(true, std::move(error));
        },
        [internalQueue = internalQueue_, answer](Err error) {
            // The zone's end came first on the internal queue; an operation that failed without
            // one answers here.
            internalQueue->async([answer, error] { answer(!error, error); });
        });
}

// The metadata zone is separate from the store's own, so the zone's preparation and the
// configuration filter of the bookmarks fetch do not apply: the caller sees every record of it
// that the fetch reports.
void CloudBookmarkStore::fetchMetadataZoneRecordsInOperationGroup(std::optional<QSOperationGroup> group,
                                                                  std::function<void(const QSRecord&)> recordChanged,
                                                                  std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion) {
    // No configuration: always the whole zone.
    fetchZoneChanges(QSRecordZoneID(kMetadataZoneName), kMetadataZoneName, {}, std::move(group), std::move(recordChanged), std::move(recordDeleted),
                     std::move(completion), kLongRetryTimeout);
}

void CloudBookmarkStore::fetchZoneChanges(QSRecordZoneID zone, const char* logName,
                                          std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                          std::optional<QSOperationGroup> group, std::function<void(QSRecord&&)> recordChanged,
                                          std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion,
                                          std::chrono::milliseconds timeout) {
    // The base class method wants to be called on the internal queue, and this block takes it
    // there while holding the store strongly until the fetch has begun.
    internalQueue_->async([this, self = shared_from_this(), zone = std::move(zone), logName, configurations = std::move(configurations),
                           group = std::move(group), recordChanged = std::move(recordChanged), recordDeleted = std::move(recordDeleted),
                           completion = std::move(completion), timeout]() mutable {
        fetchRecordZoneChangesOnInternalQueue(std::move(zone), logName, std::move(configurations), std::move(group), std::move(recordChanged),
                                              std::move(recordDeleted), std::move(completion), timeout);
    });
}

// ---------------------------------------------------------------------------------------------
// Secondary zones and their keys

namespace {

// One place makes this error, so the calls that need secondary zones refuse in the same way.
Error storeNoSecondaryZonesError() {
    // Like every error of the engines' own domain but codes 0 and 3, it carries no user information.
    return errorWithCloudBookmarksCode(CloudBookmarkStore::kErrorNoSecondaryZones);
}

}  // namespace

void CloudBookmarkStore::fetchEncryptionRecordsForZonesWithIDs(
    std::vector<QSRecordZoneID> zones, std::shared_ptr<QSDatabase> database, std::optional<QSOperationGroup> group,
    std::function<void(std::optional<std::map<QSRecordZoneID, KRTHashGenerator>>, Err)> completion) {
    if (secondaryPrefix_.empty()) {
        return completionHandlerQueue_->async([completion] { completion(std::nullopt, storeNoSecondaryZonesError()); });
    }
    std::vector<QSRecordID> ids;
    for (auto& zone : zones) {
        // Zones this store does not handle are left out without an error and are simply missing
        // from the answer. The test comes before the move, which empties the zone.
        if (handlesRecordChangesToRecordZoneWithID(zone)) ids.emplace_back(kEncryptionInfoRecordName, std::move(zone));
    }
    fetchRecords(std::move(ids), std::move(database), std::move(group), [this, self = shared_from_this(), completion](FetchResults result) {
        std::optional<std::map<QSRecordZoneID, KRTHashGenerator>> generators;
        // A partial failure still gives a map, holding the zones whose key was found, along with
        // the error. Any other error gives no map at all, so an empty map and none mean different
        // things.
        if (!result.error || isSkyledgerPartialFailureError(*result.error)) {
            generators.emplace();
            for (const auto& [id, record] : result.records) {
                // A zone whose record yields no generator is missing from the map, like one whose
                // record was not found.
                if (auto generator = KRTHashGenerator::initWithEncryptionInfoRecord(record)) generators->emplace(id.zoneID, *generator);
            }
        }
        completionHandlerQueue_->async([completion, generators = std::move(generators), error = result.error] { completion(generators, error); });
    });
}

void CloudBookmarkStore::createEncryptionRecordForRecordZoneWithID(QSRecordZoneID zone, std::optional<QSOperationGroup> group,
                                                                   HashGeneratorCompletion completion) {
    // The key is made before anything is queued, so a failure to make it is answered without any
    // request.
    auto generator = KRTHashGenerator::make();
    if (!generator) {
        return completionHandlerQueue_->async([completion, error = generator.error()] { completion(std::nullopt, error); });
    }
    auto record = generator->encryptionInfoRecordWithZone(zone);
    internalQueue_->async([this, self = shared_from_this(), record = std::move(record), mine = *generator, group = std::move(group),
                           completion]() mutable {
        // One record and one attempt, without the merge rounds. The block holds the store
        // strongly, so the answer comes even if the caller has let the store go.
        runModify(ModifyRequest{{std::move(record)}, {}, database_, std::move(group), /*atomic=*/true, std::nullopt},
                  [this, self = shared_from_this(), mine = std::move(mine), completion](ModifyResults result) {
                      std::optional<KRTHashGenerator> answer;
                      Err error = result.error;
                      if (!error) {
                          // Saved without an error: the key made here is now the one on the
                          // server.
                          answer = mine;
                      } else {
                          // Another device saved the zone's key first: that key is the zone's.
                          auto conflict = isSkyledgerWriteConflictError(*error) ? error : onlySkyledgerPartialError(*error);
                          // A single refused record may be reported directly or wrapped in a
                          // partial failure, so the error is unwrapped first. Just a write
                          // conflict carries a server record that can be used.
                          std::optional<QSRecord> server = conflict && isSkyledgerWriteConflictError(*conflict) ? QSErrorServerRecord(*conflict)
                                                                                                                 : std::nullopt;
                          if (server) answer = KRTHashGenerator::initWithEncryptionInfoRecord(*server);
                          // Using the other device's key turns the conflict into a success, and
                          // both devices then hash alike. If its record yields no generator, the
                          // original error stays.
                          if (answer) {
                              error.reset();
                          } else {
                              storeLog().error("Failed to create encryption record: {}", {Pub(privacyPreservingDescription(*error))});
                          }
                      }
                      completionHandlerQueue_->async([completion, answer, error] { completion(answer, error); });
                  });
    });
}

void CloudBookmarkStore::createRecordZoneAndEncryptionInfoWithZoneName(
    std::string rootRecordName, std::optional<QSOperationGroup> group,
    std::function<void(std::optional<QSRecordZone>, std::optional<KRTHashGenerator>, Err)> completion) {
    auto zoneID = secondaryRecordZoneIDWithRootRecordName(rootRecordName);
    if (!zoneID) {
        // Also an empty root record name, which names no zone.
        return completionHandlerQueue_->async([completion] { completion(std::nullopt, std::nullopt, storeNoSecondaryZonesError()); });
    }
    // Two steps follow: save the zone, then create its key. The saved zones are shared so that the
    // closing block can check what really came back.
    auto saved = std::make_shared<std::vector<QSRecordZone>>();
    retrying(
        [this, zoneID = *zoneID, group, saved](std::function<void(Err)> finished) {
            auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone{zoneID}});
            op->setGroup(group);
            op->modifyRecordZonesCompletionBlock = [saved, finished](std::vector<QSRecordZone> zones, auto, Err error) {
                *saved = std::move(zones);
                finished(error);
            };
            addOperation(op);
        },
        [this, self = shared_from_this(), zoneID = *zoneID, group, saved, completion](Err error) {
            // The zone itself decides, not the error: when the server returns the zone asked for,
            // the work goes on. Another zone or none is a failure, with an internal error if the
            // server gave no reason.
            if (saved->empty() || saved->front().zoneID != zoneID) {
                Error failure = error.value_or(QSMakeError(QSErrorCode::InternalError, "No zone came back"));
                storeLog().error("Failed to save secondary record zone: {}", {Pub(privacyPreservingDescription(failure))});
                return completionHandlerQueue_->async([completion, failure] { completion(std::nullopt, std::nullopt, failure); });
            }
            // The zone is handed out only together with a key. If the key cannot be made the
            // caller gets the error and no zone, although the zone is already on the server;
            // calling again saves it once more and retries the key.
            createEncryptionRecordForRecordZoneWithID(zoneID, group, [zone = saved->front(), completion](std::optional<KRTHashGenerator> generator, Err keyError) {
                // Already on the completion handler queue.
                if (!generator) return completion(std::nullopt, std::nullopt, keyError);
                completion(zone, generator, std::nullopt);
            });
        });
}

void CloudBookmarkStore::deleteRecordZonesWithIDs(std::vector<QSRecordZoneID> zones, std::optional<QSOperationGroup> group,
                                                  std::function<void(const QSRecordZoneID&, Err)> perRecordZoneDelete, ErrorCompletion completion) {
    auto deleted = std::make_shared<std::vector<QSRecordZoneID>>();
    retrying(
        [this, zones, group, deleted](std::function<void(Err)> finished) {
            auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, zones);
            op->setGroup(group);
            op->modifyRecordZonesCompletionBlock = [deleted, finished](auto, std::vector<QSRecordZoneID> gone, Err error) {
                *deleted = std::move(gone);
                finished(error);
            };
            addOperation(op);
        },
        [this, self = shared_from_this(), zones, deleted, perRecordZoneDelete, completion](Err error) {
            // Each zone asked for gets one report, in the order asked, made directly here before
            // the overall completion is queued.
            if (perRecordZoneDelete) {
                for (const auto& zone : zones) {
                    const bool gone = std::find(deleted->begin(), deleted->end(), zone) != deleted->end();
                    Err zoneError;
                    if (!gone) {
                        // The most specific reason wins: the zone's own error, then the
                        // operation's, then a made-up one. A zone that is not in the deleted list
                        // is therefore never reported without an error.
                        zoneError = error ? skyledgerPartialErrorForItemID(*error, zone) : std::nullopt;
                        if (!zoneError) zoneError = error ? error : std::optional(QSMakeError(QSErrorCode::InternalError, "The zone was not deleted"));
                    }
                    perRecordZoneDelete(zone, zoneError);
                }
            }
            completionHandlerQueue_->async([completion, error] { completion(error); });
        });
}

// ---------------------------------------------------------------------------------------------
// Migration state and sync requirements

CloudBookmarkStoreUserDefaultsStorage::CloudBookmarkStoreUserDefaultsStorage(std::shared_ptr<outside::Defaults> defaults, CloudBookmarkStoreType type)
    : defaults_(std::move(defaults)), type_(type) {}

// The two store types keep their records under different keys, so both can share one set of
// defaults. Changing a key would make the state already stored under it unreadable.
const char* CloudBookmarkStoreUserDefaultsStorage::migrationStateKey() const {
    return type_ == CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks ? "MigrationStateEncodedRecordData"
                                                                            : "LFXTabGroupMigrationStateEncodedRecordData";
}

std::optional<outside::Data> CloudBookmarkStoreUserDefaultsStorage::migrationStateEncodedRecordData() const {
    // A missing value, missing defaults and a value that is not data all read as nothing stored.
    auto value = defaults_ ? defaults_->objectForKey(migrationStateKey()) : std::nullopt;
    const outside::Data* data = value ? value->asData() : nullptr;
    return data ? std::optional(*data) : std::nullopt;
}

void CloudBookmarkStoreUserDefaultsStorage::setMigrationStateEncodedRecordData(std::optional<outside::Data> data) {
    if (!defaults_) return;
    // No data means that the entry is to go, so it is removed rather than stored as an empty
    // value.
    if (data) return defaults_->setObject(outside::Value(std::move(*data)), migrationStateKey());
    defaults_->removeObject(migrationStateKey());
}

namespace {

// The one place where a record becomes migration info, so the cached answer and the fetched one
// are read from a record in the same way.
KRTCloudBookmarksRemoteMigrationInfo storeMigrationInfoFromRecord(const QSRecord& record) {
    return {lumora_migrationState(record), lumora_migratorDeviceIdentifier(record), record.modificationDate()};
}

}  // namespace

void CloudBookmarkStore::fetchCachedRemoteMigrationInfoWithCompletionHandler(
    std::function<void(std::optional<KRTCloudBookmarksRemoteMigrationInfo>)> completion) {
    internalQueue_->async([this, self = shared_from_this(), completion] {
        // Answers from memory alone, without a request. No info means that no migration record is
        // cached, which is not the same as a server saying that no migration has happened.
        std::optional<KRTCloudBookmarksRemoteMigrationInfo> info;
        if (threadUnsafeMigrationStateRecord_) info = storeMigrationInfoFromRecord(*threadUnsafeMigrationStateRecord_);
        completionHandlerQueue_->async([completion, info] { completion(info); });
    });
}

void CloudBookmarkStore::fetchRemoteMigrationInfoInOperationGroup(std::optional<QSOperationGroup> group, MigrationInfoCompletion completion) {
    internalQueue_->async([this, self = shared_from_this(), group = std::move(group), completion]() mutable {
        // The old copy is dropped from memory and storage before asking, so if the fetch fails no
        // outdated claim is left behind to be taken for the server's.
        threadUnsafeMigrationStateRecord_.reset();
        if (localStorage_) localStorage_->setMigrationStateEncodedRecordData(std::nullopt);
        storeLog().info("Starting fetch of remote migration state");
        const QSRecordID id(kMigrationStateRecordName, zoneID_);
        fetchRecords({id}, nullptr, std::move(group), [this, self, id, completion](FetchResults result) {
            result.error = withPrivacyInformation(std::move(result.error), id.description());
            auto answer = [this, completion](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, Err error) {
                completionHandlerQueue_->async([completion, info, error] { completion(info, error); });
            };
            // State 0 stands for no migration. A zone or a record that does not exist gives this
            // answer without an error, since nothing was ever claimed there. A failed fetch gives
            // state -1 with its error, so the two cannot be confused.
            const KRTCloudBookmarksRemoteMigrationInfo notMigrated{0, std::nullopt, std::nullopt};
            auto found = result.records.find(id);
            if (const Err& e = result.error) {
                if (isOrContainsSkyledgerMissingZoneError(*e)) return answer(notMigrated, std::nullopt);
                const auto text = privacyPreservingDescription(*e);
                // Checked before the not-found case, so that a real failure is never read as state
                // 0.
                if (isUnrecoverableSkyledgerError(*e) || isSkyledgerWriteConflictError(*e) || isAtomicWriteError(*e) ||
                    isSkyledgerBatchTooLargeError(*e)) {
                    storeLog().error("Fetch remote migration state failed <{}>.", {Pub(text)});
                    return answer(KRTCloudBookmarksRemoteMigrationInfo{-1, std::nullopt, std::nullopt}, e);
                }
                // The missing record may be reported directly or as the item inside a partial
                // failure; both are looked at, and both mean not migrated.
                auto item = skyledgerPartialErrorForItemID(*e, id);
                if (isSkyledgerNonExistentRecordError(*e) || (item && isSkyledgerNonExistentRecordError(*item))) return answer(notMigrated, std::nullopt);
                storeLog().error("Fetch migration state failed <{}>.", {Pub(text)});
                return answer(KRTCloudBookmarksRemoteMigrationInfo{-1, std::nullopt, std::nullopt}, e);
            }
            if (found == result.records.end()) return answer(notMigrated, std::nullopt);
            // The whole record is cached, not just the info, because a later write has to start
            // from the server's own version of it.
            threadUnsafeMigrationStateRecord_ = found->second;
            if (localStorage_) localStorage_->setMigrationStateEncodedRecordData(QSArchiveRecord(found->second));
            answer(storeMigrationInfoFromRecord(found->second), std::nullopt);
        }, kLongRetryTimeout);
    });
}

void CloudBookmarkStore::saveSettingRecord(QSRecord record, std::optional<QSOperationGroup> group, SettingSaved done) {
    // One plain request: the server refuses it when its record changed since the copy was read.
    auto op = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{std::move(record)}, std::vector<QSRecordID>{});
    op->setGroup(group);
    // The operation's block holds the store strongly until the server has answered. Unlike the
    // batches, this does not go through runModify, so nothing is sent a second time here.
    op->modifyRecordsCompletionBlock = [self = shared_from_this(), done](std::vector<QSRecord> saved, std::vector<QSRecordID>, Err error) {
        // The record counts only without an error, so done gets either a saved record or an error,
        // never both and never neither.
        std::optional<QSRecord> record = saved.empty() || error ? std::nullopt : std::optional(std::move(saved.front()));
        // A reply that neither saved the record nor said why is no success: the setting was not written.
        if (!record && !error) error = QSMakeError(QSErrorCode::InternalError, "The server did not save the record");
        // Done runs on the internal queue, because the callers update their cached records in it.
        self->internalQueue_->async([done, record, error] { done(record, error); });
    };
    // A setting queues behind the earlier writes, so it cannot overtake a batch that was sent
    // before it.
    addOperation(op, nullptr, Ordering::AfterEarlierWrites);
}

void CloudBookmarkStore::setRemoteMigrationState(std::int64_t state, std::string deviceIdentifier, std::optional<QSOperationGroup> group,
                                                 ErrorCompletion completion) {
    // The zone comes first: the record cannot be saved into a zone that does not exist, and the
    // preparation creates it when it is missing.
    _prepareBookmarksRecordZoneInOperationGroup(group, [this, self = shared_from_this(), state, deviceIdentifier = std::move(deviceIdentifier), group,
                                                    completion](Err error) {
        if (error) {
            storeLog().error("Failed to set remote migration state due to missing zone: {}", {Pub(privacyPreservingDescription(*error))});
            return completion(error);
        }
        internalQueue_->async([this, self, state, deviceIdentifier, group, completion] {
            // A copy is changed: the cached record stays the server's last known version until
            // the server has taken the new one (a refused write left it claiming a state the
            // server never held).
            QSRecord record = threadUnsafeMigrationStateRecord_.value_or(
                QSRecord(kMigrationStateRecordName, QSRecordID(kMigrationStateRecordName, zoneID_)));
            lumora_setMigrationState(record, state);
            // State 0 means that no migration is going on, so the device identifier is cleared
            // with it; any other state names the device that claims it.
            lumora_setMigratorDeviceIdentifier(record, state == 0 ? std::nullopt : std::optional(deviceIdentifier));
            storeLog().info("Enqueuing request to set remote migration state to {}", {Pub(state)});
            saveSettingRecord(record, group, [this, self, state, completion](std::optional<QSRecord> saved, Err saveError) {
                saveError = withPrivacyInformation(std::move(saveError));
                storeLog().info("Completed operation to try to set remote migration state to {}", {Pub(state)});
                // The cache and the stored copy change only once the server has accepted the
                // record. After a refusal both still hold what was there before.
                if (saved) {
                    // The saved copy carries the server's new change tag, so this device's next
                    // write is not taken for another device's.
                    threadUnsafeMigrationStateRecord_ = saved;
                    if (localStorage_) localStorage_->setMigrationStateEncodedRecordData(QSArchiveRecord(*saved));
                } else if (saveError) {
                    storeLog().error("Failed to set remote migration state to <{}>: {}", {Pub(state), Pub(privacyPreservingDescription(*saveError))});
                }
                completionHandlerQueue_->async([completion, saveError] { completion(saveError); });
            });
        });
    });
}

void CloudBookmarkStore::deleteBookmarksZoneInOperationGroup(std::optional<QSOperationGroup> group, ErrorCompletion completion) {
    storeLog().notice("Attempting to delete bookmark zone");
    retrying(
        [this, group = std::move(group)](std::function<void(Err)> finished) {
            auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{zoneID_});
            op->setGroup(group);
            op->modifyRecordZonesCompletionBlock = [this, finished](auto, std::vector<QSRecordZoneID> gone, Err error) {
                // A reply without an error that does not list the zone as deleted is turned into
                // one, so success is reported only when the server has named the zone.
                if (!error && std::find(gone.begin(), gone.end(), zoneID_) == gone.end()) {
                    error = QSMakeError(QSErrorCode::InternalError, "The bookmark zone was not deleted");
                }
                finished(error);
            };
            addOperation(op);
        },
        [this, self = shared_from_this(), completion](Err error) {
            error = withPrivacyInformation(std::move(error), zoneID_.description());
            if (error) {
                storeLog().error("Bookmark zone deletion failed with error: {}", {Pub(privacyPreservingDescription(*error))});
            } else {
                storeLog().notice("Successfully deleted bookmark zone");
            }
            // The locally kept migration state stays: what the zone held is gone, not what this
            // device knew of it.
            threadUnsafeBookmarksRecordZone_.reset();
            // The caches in memory are dropped whether the deletion succeeded or failed: after a
            // failure it is not certain what the server still has, and the next use reads it anew.
            threadUnsafeMigrationStateRecord_.reset();
            {
                // The generator belongs to the deleted zone. A new zone gets a new key record, and
                // hashes made with the old key would not match it.
                std::lock_guard lock(hashGeneratorMutex_);
                threadUnsafeBookmarkHashGenerator_.reset();
            }
            completionHandlerQueue_->async([completion, error] { completion(error); });
        },
        kLongRetryTimeout);
}

void CloudBookmarkStore::setMinimumSyncAPIVersion(std::int64_t version, ErrorCompletion completion) {
    _prepareBookmarksRecordZoneInOperationGroup(std::nullopt, [this, self = shared_from_this(), version, completion](Err error) {
        // A zone that is too new for this system is the very one whose minimum may be set.
        if (error && !error->is(kErrorDomain, kErrorMinimumSyncAPIVersionTooNew)) {
            storeLog().error("Failed to set minimum sync API version due to failure to set up record zone: {}",
                             {Pub(privacyPreservingDescription(*error))});
            return completion(error);
        }
        internalQueue_->async([this, self, version, completion] {
            // If no requirements record was fetched before, a new one is started under the fixed
            // name; otherwise the cached server copy is changed, so the server can recognise it as
            // an update.
            if (!threadUnsafeSyncRequirementsRecord_) {
                threadUnsafeSyncRequirementsRecord_.emplace(kSyncRequirementsRecordName, QSRecordID(kSyncRequirementsRecordName, zoneID_));
            }
            threadUnsafeSyncRequirementsRecord_->setObject(kMinimumSyncAPIVersionKey, QSRecordValue(version));
            storeLog().info("Enqueuing request to set minimum sync API version to {}", {Pub(version)});
            saveSettingRecord(*threadUnsafeSyncRequirementsRecord_, std::nullopt, [this, self, version, completion](std::optional<QSRecord> saved,
                                                                                                                   Err saveError) {
                storeLog().info("Completed operation to try to set minimum sync API version to {}", {Pub(version)});
                // The saved record brings the server's new version, so a second change from this
                // device is not refused as outdated.
                if (saved) threadUnsafeSyncRequirementsRecord_ = saved;
                if (saveError) {
                    storeLog().error("Failed to set minimum sync API version to <{}>: {}", {Pub(version), Pub(privacyPreservingDescription(*saveError))});
                }
                completionHandlerQueue_->async([completion, saveError] { completion(saveError); });
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Sharing a zone

namespace {

// Hands a completion to the completion handler queue, at most once however often it is called.
template <typename... Args>
std::function<void(Args...)> storeShareOnce(outside::dispatch::QueuePtr queue, std::function<void(Args...)> completion) {
    // The flag is shared, because a function object is copied when several blocks capture it and
    // all the copies must count as one. Its exchange lets a single caller through even if two
    // threads arrive together.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [queue = std::move(queue), completion = std::move(completion), called](Args... args) {
        if (called->exchange(true)) return;
        // The arguments are moved into a tuple so that they survive until the queue runs the
        // block, and are unpacked again for the call there.
        queue->async([completion, tuple = std::make_tuple(std::move(args)...)]() mutable { std::apply(completion, std::move(tuple)); });
    };
}

bool storeShareSameAddress(std::string_view a, std::string_view b) {
    // Compares without regard to case, so "User" equals "USER". The lengths are compared first,
    // since std::equal with one end given would otherwise read past a shorter second text. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The addresses once each, in the order given.
std::vector<std::string> storeShareOrderedSet(const std::vector<std::string>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) {
        // Keeps the first spelling of an address and drops later ones that differ in case alone:
        // "User", "other", "USER" gives "User", "other".
        if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return storeShareSameAddress(o, a); })) out.push_back(a);
    }
    return out;
}

void storeShareErase(std::vector<std::string>& set, std::string_view address) {
    std::erase_if(set, [&](const std::string& a) { return storeShareSameAddress(a, address); });
}

bool storeShareContains(const std::vector<std::string>& set, std::string_view address) {
    return std::any_of(set.begin(), set.end(), [&](const std::string& a) { return storeShareSameAddress(a, address); });
}

}  // namespace

void CloudBookmarkStore::saveShare(QSRecord share, std::optional<QSOperationGroup> group, bool existingShareAnswers, ShareCompletion done) {
    // One atomic request with a single record; the setup of a share and the changes of
    // participants all write through here. With existingShareAnswers set, a conflict is answered
    // with the server's share. The participant changes leave it off, because the server's share
    // would not contain their change.
    runModify(ModifyRequest{{std::move(share)}, {}, database_, std::move(group), /*atomic=*/true, std::nullopt},
              [existingShareAnswers, done = std::move(done)](ModifyResults result) {
                  for (auto& [id, record, error] : result.records) {
                      std::optional<QSRecord> saved;
                      if (!error) {
                          saved = std::move(record);
                      } else if (existingShareAnswers && error->domain == QSErrorDomain &&
                                 error->code == static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged)) {
                          // The zone has a share already: that one is the answer.
                          saved = QSErrorServerRecord(*error);
                      }
                      // A record that is not a share is no answer; it is set aside, and the error,
                      // if there is one, is reported instead.
                      if (saved && !QSRecordIsShare(*saved)) saved.reset();
                      if (saved) return done(std::move(saved), std::nullopt);
                      if (error) return done(std::nullopt, error);
                  }
                  // No share and no error would leave the caller with neither; the share was not saved.
                  done(std::nullopt, result.error ? result.error
                                                  : std::optional(QSMakeError(QSErrorCode::InternalError, "The share was not saved")));
              });
}

void CloudBookmarkStore::setUpSharingForRecordZoneWithID(QSRecordZoneID zone, std::optional<QSOperationGroup> group, ShareCompletion completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    // The share covers the zone as a whole rather than a single root record, which is why it can
    // later be found under the fixed zone-wide name.
    QSRecord share = QSMakeZoneWideShare(zone);
    // A bookmarks store has no share type, so the field is set to no value.
    share.setObject(QSShareTypeKey, shareType_ ? std::optional(QSRecordValue(*shareType_)) : std::nullopt);
    share.setObject(QSShareParticipantSelfRemovalBehaviorKey, QSRecordValue(static_cast<std::int64_t>(kShareParticipantSelfRemovalBehavior)));
    // Setting up sharing twice is harmless to the caller: the second time the conflict is answered
    // with the share that is already there.
    saveShare(std::move(share), std::move(group), /*existingShareAnswers=*/true, finish);
}

void CloudBookmarkStore::fetchShareRecordForRecordZoneWithID(QSRecordZoneID zone, std::shared_ptr<QSDatabase> database,
                                                             std::optional<QSOperationGroup> group, ShareCompletion completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    fetchRecords({QSRecordID(QSRecordNameZoneWideShare, zone)}, std::move(database), std::move(group), [finish](FetchResults result) {
        // A single identifier was asked for, so the loop returns at its first entry, with either
        // the share or an error.
        for (auto& [record, id, error] : result.perRecord) {
            if (record && QSRecordIsShare(*record)) return finish(std::move(record), std::nullopt);
            // A record under the share's name that is no share comes with no error: completing
            // with neither a share nor an error would have adding and removing participants end
            // with nothing saved and no error, a failure read as success. It is answered as an
            // unknown item instead.
            return finish(std::nullopt, error ? error : std::optional(QSMakeError(QSErrorCode::UnknownItem, "The zone's share is not a share")));
        }
        finish(std::nullopt, result.error);
    });
}

void CloudBookmarkStore::addParticipantsWithEmailAddresses(std::vector<std::string> emailAddresses, QSRecordZoneID zone,
                                                           std::optional<QSOperationGroup> group, AddParticipantsCompletion completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    // The addresses start out as all not found, and each participant that is looked up takes his
    // address off that list. What is left at the end is what the caller is told. A new attempt
    // starts over, so nobody is found twice.
    struct Lookup {
        std::vector<std::string> notFound;
        std::vector<QSShareParticipant> found;
    };
    auto lookup = std::make_shared<Lookup>();
    retrying(
        [this, emailAddresses, group, lookup](std::function<void(Err)> finished) {
            *lookup = Lookup{storeShareOrderedSet(emailAddresses), {}};
            auto op = std::make_shared<QSFetchShareParticipantsOperation>(emailAddresses);
            op->setGroup(group);
            op->perShareParticipantCompletionBlock = [this, lookup](const std::string& email, std::optional<QSShareParticipant> participant, Err error) {
                // One unknown address does not stop the others; it just stays in the not-found
                // list.
                if (!participant) {
                    storeLog().error("Failed to find participant for e-mail address: {}, error: {}",
                                     {Hashed(email), Pub(error ? privacyPreservingDescription(*error) : std::string("none"))});
                    return;
                }
                storeLog().info("Found participant for e-mail address: {}", {Hashed(email)});
                lookup->found.push_back(std::move(*participant));
                storeShareErase(lookup->notFound, email);
            };
            op->fetchShareParticipantsCompletionBlock = finished;
            addOperation(op, database_);
        },
        [this, self = shared_from_this(), emailAddresses, zone, group, lookup, finish](Err lookupError) {
            // The work goes on with those who were found, even when the lookup as a whole reported
            // an error. With nobody found the share is not fetched, and all the addresses are
            // returned as failed.
            if (lookup->found.empty()) {
                storeLog().error("Could not find any participant to add to the share, error: {}",
                                 {Pub(lookupError ? privacyPreservingDescription(*lookupError) : std::string("none"))});
                return finish(std::nullopt, {}, emailAddresses, lookupError);
            }
            // The share is read from the server right before it is changed, so that the
            // participants are added to its current version and the save is not refused as
            // outdated.
            fetchShareRecordForRecordZoneWithID(zone, database_, group, [this, self, emailAddresses, zone, group, lookup, finish](std::optional<QSRecord> share, Err error) {
                if (!share) {
                    storeLog().error("Could not fetch zone-wide share record for zone {}, error: {}",
                                     {Pub(zone.description()), Pub(error ? privacyPreservingDescription(*error) : std::string("none"))});
                    return finish(std::nullopt, {}, emailAddresses, error);
                }
                // Each participant is copied and then given his role, write permission and the
                // wish for a new invitation token before he joins the share.
                for (auto participant : lookup->found) {
                    participant.role = QSShareParticipantRole::PrivateUser;
                    participant.permission = QSShareParticipantPermission::ReadWrite;
                    participant.wantsNewInvitationToken = true;
                    QSShareAddParticipant(*share, std::move(participant));
                }
                saveShare(std::move(*share), group, /*existingShareAnswers=*/false, [emailAddresses, lookup, finish](std::optional<QSRecord> saved, Err error) {
                    if (!saved) return finish(std::nullopt, {}, emailAddresses, error);
                    std::vector<QSShareParticipant> added;
                    for (const auto& p : saved->participants()) {
                        // The added list is read from the share the server saved, not from the
                        // lookup. Someone who was in the share already and whose address was asked
                        // for is therefore listed as well.
                        if (storeShareContains(emailAddresses, p.userIdentity.lookupInfo.emailAddress)) added.push_back(p);
                    }
                    finish(std::move(saved), std::move(added), lookup->notFound, std::nullopt);
                });
            });
        });
}

void CloudBookmarkStore::removeParticipantsWithEmailAddresses(std::vector<std::string> emailAddresses, QSRecordZoneID zone,
                                                              std::optional<QSOperationGroup> group, RemoveParticipantsCompletion completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    fetchShareRecordForRecordZoneWithID(zone, database_, group, [this, self = shared_from_this(), emailAddresses, zone, group, finish](
                                                                    std::optional<QSRecord> share, Err error) {
        if (!share) {
            storeLog().error("Could not fetch zone-wide share record for zone {}, error: {}",
                             {Pub(zone.description()), Pub(error ? privacyPreservingDescription(*error) : std::string("none"))});
            return finish(std::nullopt, emailAddresses, error);
        }
        // Starts with all the addresses and loses each one that is found in the share. Asked to
        // remove A and B from a share that has only A, the caller gets B back as not removed.
        auto remaining = storeShareOrderedSet(emailAddresses);
        // Loops over a copy, because removing a participant changes the share's own list while it
        // is being walked.
        for (const auto& p : std::vector<QSShareParticipant>(share->participants())) {
            const auto& email = p.userIdentity.lookupInfo.emailAddress;
            if (!storeShareContains(remaining, email)) continue;
            QSShareRemoveParticipant(*share, p);
            storeShareErase(remaining, email);
        }
        saveShare(std::move(*share), group, /*existingShareAnswers=*/false, [emailAddresses, remaining, finish](std::optional<QSRecord> saved, Err error) {
            // If the save fails nobody has been removed on the server, so all the addresses are
            // returned as failed, not merely the remaining ones.
            if (!saved) return finish(std::nullopt, emailAddresses, error);
            finish(std::move(saved), remaining, std::nullopt);
        });
    });
}

void CloudBookmarkStore::fetchShareMetadataWithURL(std::string url, std::optional<outside::Data> invitationTokenData,
                                                   std::optional<QSOperationGroup> group,
                                                   std::function<void(std::string, std::optional<QSShareMetadata>, Err)> completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    // The device-to-device invitation token of the link, made from the token data and the link.
    std::optional<std::string> token;
    // The bytes are taken over unchanged as text, in the form the operation's token table holds.
    if (invitationTokenData) token = std::string(invitationTokenData->begin(), invitationTokenData->end());
    // The link's own answer completes; the operation's error only when the link had none.
    auto answered = std::make_shared<std::pair<std::optional<QSShareMetadata>, Err>>();
    retrying(
        [this, url, token, group, answered](std::function<void(Err)> finished) {
            *answered = {};
            auto op = std::make_shared<QSFetchShareMetadataOperation>(std::vector<std::string>{url});
            op->setGroup(group);
            // The token is filed under the link it belongs to; without one the table stays empty
            // and the link is asked for on its own.
            if (token) op->shareInvitationTokensByShareURL.emplace(url, *token);
            op->perShareMetadataBlock = [answered](const std::string&, std::optional<QSShareMetadata> metadata, Err error) {
                *answered = {std::move(metadata), std::move(error)};
            };
            op->fetchShareMetadataCompletionBlock = finished;
            addOperation(op, database_);
        },
        [url, answered, finish](Err error) {
            if (error) return finish(url, std::nullopt, error);
            // The link goes back to the caller with either answer, so one handler can serve
            // several requests and still tell them apart.
            finish(url, std::move(answered->first), std::move(answered->second));
        });
}

void CloudBookmarkStore::acceptSkyledgerShareWithMetadata(QSShareMetadata metadata, std::optional<QSOperationGroup> group,
                                                          std::function<void(QSShareMetadata, std::optional<QSRecord>, Err)> completion) {
    auto finish = storeShareOnce(completionHandlerQueue_, std::move(completion));
    // The share's own answer completes; the operation's error only when the share had none.
    auto answered = std::make_shared<std::pair<std::optional<QSRecord>, Err>>();
    retrying(
        [this, metadata, group, answered](std::function<void(Err)> finished) {
            *answered = {};
            // One share is accepted per call. The answer of the last attempt replaces any earlier
            // one, since the pair is emptied when an attempt begins.
            auto op = std::make_shared<QSAcceptSharesOperation>(std::vector<QSShareMetadata>{metadata});
            op->setGroup(group);
            op->perShareCompletionBlock = [answered](const QSShareMetadata&, std::optional<QSRecord> share, Err error) {
                *answered = {std::move(share), std::move(error)};
            };
            op->acceptSharesCompletionBlock = finished;
            addOperation(op, database_);
        },
        [metadata, answered, finish](Err error) {
            if (error) return finish(metadata, std::nullopt, error);
            // The metadata comes back along with the share, as the link does above, so the caller
            // can match the answer to its request.
            finish(metadata, std::move(answered->first), std::move(answered->second));
        });
}
