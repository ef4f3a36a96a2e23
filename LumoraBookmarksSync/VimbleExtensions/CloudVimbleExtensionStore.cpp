/*
 * Runs each store call as requests under a retry runner and gathers the answers. A save goes from
 * saveRecords to saveBatch to modifyBatch, which sends one request and sorts refused records into
 * an outcome for the caller and a list to send again; saveBatch calls itself for that list and for
 * the halves of a batch that is too large. A fetch runs fetchPages, which asks fetchPage for page
 * after page, each from the change token of the one before. In both, keptIn stores an attempt's
 * value in a shared slot while the runner sees a status, and valueOf takes it out afterwards.
 */
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionStore.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRetryStrategy.h"

using outside::Error;
using outside::Result;
using outside::Status;
using outside::dispatch::awaitCompletion;
using outside::dispatch::Task;
using outside::log::Priv;

namespace {

const outside::log::Handle& storeLog() { return KRTLog::vimbleExtensionsSync(); }

// The database's configuration for the length of one request: utility quality of service and
// the caller's operation group (none allowed). Every request of the store is made inside it.
template <typename Operation>
std::shared_ptr<Operation> configured(std::shared_ptr<Operation> operation, const std::optional<QSOperationGroup>& group) {
    QSOperationConfiguration configuration;
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    operation->setConfiguration(configuration);
    operation->setGroup(group);
    // Hands back the pointer it was given, so that a call can wrap the construction of an
    // operation.
    return operation;
}

}  // namespace

// A retry runner's attempt of a request that yields a value: the value of the attempt that
// succeeded is kept for the caller, the runner sees only whether it failed.
// (Two plain functions, not a template: this compiler cannot emit a coroutine that the linker
// may fold with another copy.)
Task<Status> CloudVimbleExtensionStore::keptIn(Async<Attempt> attempt, std::shared_ptr<std::optional<Attempt>> kept) {
    // A failed attempt leaves `kept` untouched. If two attempts fail and the third succeeds, the
    // slot holds the third one's value alone.
    Result<Attempt> result = co_await std::move(attempt);
    if (!result.ok()) co_return Status(std::move(result).error());
    *kept = std::move(*result);
    // Success is reported only after the slot is filled; valueOf relies on this order when it
    // dereferences the slot without a check.
    co_return Status();
}

// The same contract for a page: the slot is filled before success is returned, and stays as it was
// on failure.
Task<Status> CloudVimbleExtensionStore::keptIn(Async<Page> attempt, std::shared_ptr<std::optional<Page>> kept) {
    Result<Page> result = co_await std::move(attempt);
    if (!result.ok()) co_return Status(std::move(result).error());
    *kept = std::move(*result);
    co_return Status();
}

// Joins the runner's final status with the value keptIn left behind. The status must come from a
// run whose attempts filled this very slot, since a good status is taken as proof that the slot
// has a value. The value is moved out, so call it once for each run.
template <typename T>
outside::Result<T> CloudVimbleExtensionStore::valueOf(Status run, const std::shared_ptr<std::optional<T>>& kept) {
    if (!run.ok()) return std::move(run).error();
    return std::move(**kept);
}


// Adds the other outcome's entries behind the ones already here, in their order and without
// looking for duplicates.
void CloudVimbleExtensionStore::BatchSaveOutcome::append(BatchSaveOutcome other) {
    for (auto& r : other.serverRecordsToApply) serverRecordsToApply.push_back(std::move(r));
    for (auto& id : other.recordIDsToDeleteLocally) recordIDsToDeleteLocally.push_back(std::move(id));
}

// Null for a null container, because the constructor dereferences it at once. The object has to be
// owned by a shared_ptr, as saveBatch calls shared_from_this; the constructor is private and out
// of reach for make_shared, hence the plain new.
std::shared_ptr<CloudVimbleExtensionStore> CloudVimbleExtensionStore::initWithContainer(std::shared_ptr<QSContainer> container) {
    if (!container) return nullptr;
    return std::shared_ptr<CloudVimbleExtensionStore>(new CloudVimbleExtensionStore(std::move(container)));
}

// The database is read through the member, not the parameter, which has been moved from by then.
// This depends on container_ being declared before database_ in the class, since members are
// initialized in declaration order.
CloudVimbleExtensionStore::CloudVimbleExtensionStore(std::shared_ptr<QSContainer> container)
    : container_(std::move(container)), database_(container_->privateCloudDatabase()), retryBaseInterval_(KRTSkyledgerRetryStrategy::defaultBaseRetryInterval) {}

QSRecordZoneID CloudVimbleExtensionStore::recordZoneID() const { return lumora_vimble_records::recordZoneID(); }

// Called once for each public operation, so the requests of one save or one fetch go through the
// same runner, while separate operations get separate ones.
KRTRetryRunner CloudVimbleExtensionStore::makeRetryRunner(const Group& operationGroup) const {
    return KRTRetryRunner(std::make_shared<KRTSkyledgerRetryStrategy>(storeLog(), operationGroup, retryBaseInterval_,
                                                                      KRTSkyledgerRetryStrategy::defaultTimeout));
}

CloudVimbleExtensionStore::Async<void> CloudVimbleExtensionStore::createRecordZone(Group operationGroup) { return modifyZone(true, std::move(operationGroup)); }

CloudVimbleExtensionStore::Async<void> CloudVimbleExtensionStore::deleteRecordZone(Group operationGroup) { return modifyZone(false, std::move(operationGroup)); }

CloudVimbleExtensionStore::Async<void> CloudVimbleExtensionStore::modifyZone(bool create, Group operationGroup) {
    auto runner = makeRetryRunner(operationGroup);
    // The attempt captures the database and the zone by value and calls a static function, so it
    // does not depend on the store staying alive. Each try builds a fresh operation.
    std::function<Async<void>()> attempt = [database = database_, zone = recordZoneID(), create, operationGroup] {
        return modifyZoneOnce(database, zone, create, operationGroup);
    };
    return runner.run(std::move(attempt));
}

// One try at creating or deleting the zone. The parameters are taken by value because the
// coroutine still uses them after it has been suspended, when a caller's references could be gone.
CloudVimbleExtensionStore::Async<void> CloudVimbleExtensionStore::modifyZoneOnce(std::shared_ptr<QSDatabase> database, QSRecordZoneID zone, bool create,
                                                                                 Group operationGroup) {
    // Creating passes the zone in the list to save; deleting passes an empty save list and the
    // zone's identifier in the list to delete.
    auto operation = create ? std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(zone)})
                            : std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{zone});
    configured(operation, operationGroup);
    std::optional<Error> error = co_await awaitCompletion<std::optional<Error>>([database, operation](std::function<void(std::optional<Error>)> done) {
        // The block holds `done` but not the operation: an operation captured in its own block
        // would keep itself alive.
        operation->modifyRecordZonesCompletionBlock = [done](auto, auto, std::optional<Error> error) { done(std::move(error)); };
        // Added only once the completion block is in place. A request that ended before that would
        // have nobody to tell, and the coroutine would not resume.
        database->addOperation(operation);
    });
    if (!error) co_return Result<void>();
    // One zone only: inside a partial failure its own entry decides, and a zone without an
    // entry there was not refused.
    if (QSErrorIs(*error, QSErrorCode::PartialFailure)) {
        if (auto item = lumora_errors::skyledgerPartialErrorForItemID(*error, zone)) co_return Result<void>(std::move(*item));
        co_return Result<void>();
    }
    co_return Result<void>(std::move(*error));
}

CloudVimbleExtensionStore::Async<CloudVimbleExtensionStore::BatchSaveOutcome> CloudVimbleExtensionStore::saveRecords(
    std::vector<QSRecord> records, std::vector<QSRecordID> deleting, Group operationGroup, ConflictHandler conflictHandler) {
    // One runner for every attempt, pass and half of this save.
    auto runner = makeRetryRunner(operationGroup);
    return saveBatch(std::move(records), std::move(deleting), std::move(operationGroup), std::move(runner), std::move(conflictHandler));
}

// Saves one batch to the end. An attempt that leaves records to send again is followed by a
// further pass with just those, and passes go on until one leaves none. The outcomes of passes and
// halves are joined into the one that is returned.
CloudVimbleExtensionStore::Async<CloudVimbleExtensionStore::BatchSaveOutcome> CloudVimbleExtensionStore::saveBatch(
    std::vector<QSRecord> records, std::vector<QSRecordID> deleting, Group operationGroup, KRTRetryRunner retryRunner,
    ConflictHandler conflictHandler) {
    auto self = shared_from_this();  // for the length of the save
    auto kept = std::make_shared<std::optional<Attempt>>();
    // The batch is captured by copy, since the runner may call this several times and the
    // originals are needed below if the batch has to be halved.
    std::function<Task<Status>()> once = [self, records, deleting, operationGroup, conflictHandler, kept] {
        return keptIn(self->modifyBatch(records, deleting, operationGroup, conflictHandler), kept);
    };
    Result<Attempt> attempt = valueOf(co_await retryRunner.run(std::move(once)), kept);
    std::optional<Error> failure;
    if (attempt.ok()) {
        BatchSaveOutcome outcome = std::move(attempt->first);
        std::vector<QSRecord> recordsToRetry = std::move(attempt->second);
        if (recordsToRetry.empty()) co_return Result<BatchSaveOutcome>(std::move(outcome));
        // A pass with the records to send again, no deletions.
        Result<BatchSaveOutcome> pass = co_await saveBatch(std::move(recordsToRetry), {}, operationGroup, retryRunner, conflictHandler);
        // The conflicts settled by this attempt come first in the outcome, those of the later pass
        // after them.
        if (pass.ok()) {
            outcome.append(std::move(*pass));
            co_return Result<BatchSaveOutcome>(std::move(outcome));
        }
        failure = std::move(pass).error();
    } else {
        failure = std::move(attempt).error();
    }
    // Too large: the batch given to this level is halved, records rounding down and deletions
    // rounding up, and the halves are saved one after the other.
    if (!QSErrorIs(*failure, QSErrorCode::LimitExceeded) || records.size() + deleting.size() < 2) co_return Result<BatchSaveOutcome>(std::move(*failure));
    // With 5 records and 3 deletions the first half gets 2 and 2, the second 3 and 1. The opposite
    // rounding matters for 1 record and 1 deletion: the first half gets the deletion, the second
    // the record. Rounding both the same way would put the two in one half again and the halving
    // would not end. From two items up neither half is empty, so each level is smaller than the
    // one above.
    const auto recordsFirst = static_cast<std::ptrdiff_t>(records.size() / 2);
    const auto deletionsFirst = static_cast<std::ptrdiff_t>((deleting.size() + 1) / 2);
    Result<BatchSaveOutcome> first = co_await saveBatch(std::vector<QSRecord>(records.begin(), records.begin() + recordsFirst),
                                                        std::vector<QSRecordID>(deleting.begin(), deleting.begin() + deletionsFirst), operationGroup,
                                                        retryRunner, conflictHandler);
    // An error in the first half ends the save before the second half is sent.
    if (!first.ok()) co_return first;
    Result<BatchSaveOutcome> second = co_await saveBatch(std::vector<QSRecord>(records.begin() + recordsFirst, records.end()),
                                                         std::vector<QSRecordID>(deleting.begin() + deletionsFirst, deleting.end()), operationGroup,
                                                         retryRunner, conflictHandler);
    if (!second.ok()) co_return second;
    first->append(std::move(*second));
    co_return first;
}

// One request and the sorting of its refusals. An error is returned for the runner when the
// request failed as a whole or the zone is missing; other refusals of single records are dealt
// with here and the attempt counts as a success.
CloudVimbleExtensionStore::Async<CloudVimbleExtensionStore::Attempt> CloudVimbleExtensionStore::modifyBatch(std::vector<QSRecord> records,
                                                                                                            std::vector<QSRecordID> deleting,
                                                                                                            Group operationGroup,
                                                                                                            ConflictHandler conflictHandler) {
    auto database = database_;
    auto operation = configured(std::make_shared<QSModifyRecordsOperation>(records, deleting), operationGroup);
    // A record goes through only if the server's copy has not changed since the change tag it
    // carries. This is what makes a concurrent edit come back as ServerRecordChanged instead of
    // being overwritten.
    operation->savePolicy = QSRecordSavePolicy::IfServerRecordUnchanged;
    // The items stand or fall one by one, so a partial failure can leave some records saved and
    // others refused; the loops below look at the refused ones only.
    operation->atomic = false;
    struct Failures {
        std::vector<std::pair<QSRecordID, Error>> saves;
        std::vector<std::pair<QSRecordID, Error>> deletes;
    };
    // Shared with the two per-item blocks, which only collect. The decisions wait until the
    // request has ended, so the conflict handler is not called from inside those blocks.
    auto failures = std::make_shared<Failures>();
    operation->perRecordCompletionBlock = [failures](const QSRecord& record, std::optional<Error> error) {
        if (error) failures->saves.emplace_back(record.recordID(), *error);
    };
    operation->perRecordDeleteBlock = [failures](const QSRecordID& id, std::optional<Error> error) {
        if (error) failures->deletes.emplace_back(id, *error);
    };
    std::optional<Error> error = co_await awaitCompletion<std::optional<Error>>([database, operation](std::function<void(std::optional<Error>)> done) {
        operation->modifyRecordsCompletionBlock = [done](auto, auto, std::optional<Error> error) { done(std::move(error)); };
        database->addOperation(operation);
    });
    // The whole request failed: thrown to the runner.
    if (error && !QSErrorIs(*error, QSErrorCode::PartialFailure)) co_return Result<Attempt>(std::move(*error));
    // Both are filled entry by entry. The early return for a missing zone gives up what earlier
    // entries have put in, including answers the conflict handler has already given, so the
    // handler can be asked about the same record again in a later attempt.
    BatchSaveOutcome outcome;
    std::vector<QSRecord> recordsToRetry;
    // Finds the sent record by identifier, or null. The pointer leads into `records`, so that
    // vector must not change while the loop below runs.
    auto sentRecordWithID = [&records](const QSRecordID& id) -> const QSRecord* {
        for (const auto& r : records)
            if (r.recordID() == id) return &r;
        return nullptr;
    };
    for (const auto& [id, itemError] : failures->saves) {
        const auto& name = id.recordName;
        // Tested first, because the codes compared below have their meaning in QSErrorDomain. An
        // error from another domain is logged, and its record appears neither in the outcome nor
        // among those to send again.
        if (itemError.domain != QSErrorDomain) {
            storeLog().error("Error saving record {}: {}", {Priv(name), Priv(loggerDescription(itemError))});
            continue;
        }
        if (QSErrorIs(itemError, QSErrorCode::ZoneNotFound)) {
            // Chosen over logging and dropping the record: the zone went away under the save,
            // nothing was saved, and the caller's pass makes the zone again rather than count
            // these changes as pushed (they would be lost).
            co_return Result<Attempt>(itemError);
        }
        // The server has no such record. The handler decides: a record it returns is sent in the
        // next pass, and nothing means that the local copy should go as well.
        if (QSErrorIs(itemError, QSErrorCode::UnknownItem)) {
            const QSRecord* client = sentRecordWithID(id);
            if (!client) {
                storeLog().error("Unknown item error but couldn't find client record for {}", {Priv(name)});
                continue;
            }
            if (auto again = conflictHandler(SaveConflict::unknownItem(*client)))
                recordsToRetry.push_back(std::move(*again));
            else
                outcome.recordIDsToDeleteLocally.push_back(client->recordID());
        } else if (QSErrorIs(itemError, QSErrorCode::BatchRequestFailed)) {
            // Not a conflict of this record, so the handler is not asked and the record goes again
            // as it was. The copy carried by the error is preferred, with the sent one as the
            // fallback.
            if (auto client = QSErrorClientRecord(itemError)) {
                recordsToRetry.push_back(std::move(*client));
            } else if (const QSRecord* sent = sentRecordWithID(id)) {
                recordsToRetry.push_back(*sent);
            }
        } else if (QSErrorIs(itemError, QSErrorCode::ServerRecordChanged)) {
            // Both copies are needed to settle the conflict, the client's for its values and the
            // server's for its current change tag.
            auto client = QSErrorClientRecord(itemError);
            auto server = QSErrorServerRecord(itemError);
            if (!client || !server) {
                storeLog().error("Server record changed error missing required records for {}", {Priv(name)});
                continue;
            }
            // The client's copy is moved into the conflict but the server's is copied, because it
            // is still needed for the outcome when the handler returns nothing.
            if (auto again = conflictHandler(SaveConflict::serverRecordChanged(std::move(*client), *server)))
                recordsToRetry.push_back(std::move(*again));
            else
                outcome.serverRecordsToApply.push_back(std::move(*server));
        } else {
            storeLog().error("Error saving record {}: {}", {Priv(name), Priv(loggerDescription(itemError))});
        }
    }
    // A refused deletion is only logged. It does not fail the attempt, and the pass for records to
    // send again carries no deletions.
    for (const auto& [id, itemError] : failures->deletes) {
        storeLog().error("Failed to delete record {}: {}", {Priv(id.recordName), Priv(loggerDescription(itemError))});
    }
    co_return Result<Attempt>(Attempt(std::move(outcome), std::move(recordsToRetry)));
}

outside::AsyncStream<CloudVimbleExtensionStore::FetchBatch> CloudVimbleExtensionStore::fetchChanges(std::optional<QSServerChangeToken> since,
                                                                                                    Group operationGroup) {
    auto made = outside::AsyncStream<FetchBatch>::make();
    // One runner for every page. Ending the stream cancels the fetch: no request starts after
    // it (a wait for a retry still runs until it falls due, and then starts nothing).
    auto runner = makeRetryRunner(operationGroup);
    // The hook gets its own copy of the runner, and cancelling that copy has to reach the one
    // fetchPages uses; it must be set before the fetch starts so that an early end of the stream
    // is not missed.
    made.second.onTermination([runner] { runner.cancel(); });
    // The fetch runs on its own from here. Its bool is ignored because the end, good or bad,
    // reaches the consumer through the continuation.
    fetchPages(database_, recordZoneID(), std::move(since), std::move(operationGroup), std::move(runner), made.second).start([](bool) {});
    return made.first;
}

// Delivers pages until the server reports no more, then finishes the stream. Pages already yielded
// stay delivered when a later one fails; the stream then ends with that error, and the consumer
// can resume from the token of the last page it received.
outside::dispatch::Task<bool> CloudVimbleExtensionStore::fetchPages(std::shared_ptr<QSDatabase> database, QSRecordZoneID zone,
                                                                   std::optional<QSServerChangeToken> since, Group operationGroup,
                                                                   KRTRetryRunner retryRunner, outside::AsyncStream<FetchBatch>::Continuation continuation) {
    for (;;) {
        // A new slot for each page, as valueOf empties the one it reads.
        auto kept = std::make_shared<std::optional<Page>>();
        // `since` is captured by value, so every retry of a page asks from the same token, and
        // moving on to the next page does not alter it.
        std::function<Task<Status>()> once = [database, zone, since, operationGroup, kept] {
            return keptIn(fetchPage(database, zone, since, operationGroup), kept);
        };
        Result<Page> page = valueOf(co_await retryRunner.run(std::move(once)), kept);
        if (!page.ok()) {
            continuation.finish(std::move(page).error());
            co_return false;
        }
        const bool moreComing = page->second;
        // Has to come before the yield, which moves the page away together with its token.
        since = page->first.changeToken;
        continuation.yield(std::move(page->first));
        if (!moreComing) {
            continuation.finish();
            co_return true;
        }
    }
}

CloudVimbleExtensionStore::Async<CloudVimbleExtensionStore::Page> CloudVimbleExtensionStore::fetchPage(std::shared_ptr<QSDatabase> database,
                                                                                                       QSRecordZoneID zone,
                                                                                                       std::optional<QSServerChangeToken> since,
                                                                                                       Group operationGroup) {
    QSFetchRecordZoneChangesConfiguration configuration;
    configuration.previousServerChangeToken = since;
    auto operation = configured(std::make_shared<QSFetchRecordZoneChangesOperation>(
                                    std::vector<QSRecordZoneID>{zone}, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, configuration}}),
                                operationGroup);
    // One page a request; all keys, no results limit.
    operation->fetchAllChanges = false;
    // Filled by the blocks as the answers arrive. The more-coming flag starts as false and is set
    // only when the zone ends well.
    auto result = std::make_shared<Page>();
    operation->recordChangedBlock = [result](const QSRecord& record) { result->first.records.push_back(record); };
    // A single record that cannot be fetched is logged and left out; the page itself still
    // succeeds.
    operation->recordFetchFailedBlock = [](const QSRecordID& id, const Error& error) {
        storeLog().error("Failed to fetch changed record {}: {}", {Priv(id.recordName), Priv(loggerDescription(error))});
    };
    operation->recordWithIDWasDeletedBlock = [result](const QSRecordID& id, const std::string& type) { result->first.deletions.push_back({id, type}); };
    // Empty until the zone's own completion block has run, which lets the request's completion
    // tell a zone that ended from one that never reported.
    auto zoneEnd = std::make_shared<std::optional<Result<Page>>>();
    operation->recordZoneFetchCompletionBlock = [result, zoneEnd](const QSRecordZoneID&, std::optional<QSServerChangeToken> newToken,
                                                                  std::optional<outside::Data>, bool moreComing, std::optional<Error> error) {
        // A page without a token counts as a failure even if its records arrived: neither the next
        // request nor a later fetch could continue from it.
        if (error) {
            *zoneEnd = Result<Page>(*error);
        } else if (!newToken) {
            *zoneEnd = Result<Page>(QSMakeError(QSErrorCode::InternalError, "No change token after a page"));
        } else {
            result->first.changeToken = *newToken;
            result->second = moreComing;
            *zoneEnd = Result<Page>(std::move(*result));
        }
    };
    Result<Page> page = co_await awaitCompletion<Result<Page>>([database, operation, zoneEnd](std::function<void(Result<Page>)> done) {
        operation->fetchRecordZoneChangesCompletionBlock = [done, zoneEnd](std::optional<Error> error) {
            // The zone's own result takes precedence over the request's error, so a zone that
            // ended well yields its page even if the request reports an error. Without a zone
            // result the request's error is used, or an internal error if there is none, so `done`
            // is called on every path.
            if (*zoneEnd) return done(std::move(**zoneEnd));
            done(error ? *error : QSMakeError(QSErrorCode::InternalError, "The zone's fetch did not end"));
        };
        database->addOperation(operation);
    });
    co_return page;
}
