/*
 * Turns requests against one record zone into queued database operations and carries each result
 * back to the caller, and converts server change tokens to and from stored bytes. A request hops
 * to the internal queue or builds its operation directly, sets group and utility priority, and
 * hands the operation to the base class. Zone creation and batch saves share a pattern: a failed
 * attempt goes to a retry manager, which may call the same private method again with the same
 * state. A split save adds its results to one shared accumulator, so the final answer covers the
 * pieces. Operation callbacks hold the store strongly, while waiting retries hold it weakly.
 */
#include "LumoraBookmarksSync/CloudTabs/SkyledgerZoneRemoteStore.h"

#include <algorithm>
#include <cstdio>

#include "LumoraBookmarksSync/Support/ArrayGrouping.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using outside::Error;
using outside::log::Pub;
using Decision = KRTSkyledgerOperationRetryManager::Decision;

namespace {

// The store's address goes into the label so that two stores with the same prefix still get
// distinct names, in the shape prefix.address.role. The pointer is only printed, never
// dereferenced, which is why the constructor may pass `this` before the object is complete.
std::string zoneStoreQueueName(const std::string& prefix, const void* store, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", store);
    return prefix + "." + address + "." + role;
}

std::string zoneStoreDescribe(const std::optional<Error>& e) { return lumora_errors::privacyPreservingDescription(e); }

std::string zoneStoreOperationDescription(const void* operation) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", operation);
    return std::string("<QSModifyRecordsOperation: ") + address + ">";
}

}  // namespace

namespace {

// Marks the plain form: this tag followed directly by the token's bytes. It is only recognised on
// reading; writing goes through the keyed archiver.
constexpr std::string_view kZoneStoreTokenArchiveTag = "QSServerChangeToken:1:";
// Used in three places that have to agree: the name the object is archived under, the name its
// decoder is registered under, and the class allowed on reading. Changing it would cut off the
// archives already stored.
constexpr std::string_view kZoneStoreTokenClassName = "QSServerChangeToken";

// A function-local static is built on first use, and thread-safely, so the handle does not depend
// on the initialisation order of other globals.
const outside::log::Handle& zoneStoreKeyedArchivingLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "KeyedArchiving");
    return handle;
}

// The token as the root object of a keyed archive: its opaque bytes under "opaque".
class ArchivableServerChangeToken final : public outside::SecureCoding {
public:
    explicit ArchivableServerChangeToken(QSServerChangeToken token) : token(std::move(token)) {}
    std::string_view archiveClassName() const override { return kZoneStoreTokenClassName; }
    // The bytes are copied one for one with no text conversion, and the decoder below reads them
    // back under the same key. Renaming "opaque" would make existing archives decode to nothing.
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeData("opaque", outside::Data(token.opaque.begin(), token.opaque.end())); }

    QSServerChangeToken token;
};

// Called before both archiving and unarchiving, from whichever thread gets there first; the once
// flag keeps the registration to a single run. The decoder answers null when the "opaque" entry is
// absent, so an archive without it does not turn into an empty token.
void registerArchivableServerChangeToken() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kZoneStoreTokenClassName), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto opaque = coder.decodeData("opaque");
            if (!opaque) return nullptr;
            return std::make_shared<ArchivableServerChangeToken>(QSServerChangeToken{std::string(opaque->begin(), opaque->end())});
        });
    });
}

// What went wrong in decoding an archive that could be read, by name.
std::string zoneStoreDecodeFailureName(const Error& error) {
    using Code = outside::KeyedArchiveErrorCode;
    // The code is only looked up by name inside the archive's own domain, since the same number in
    // another domain means something else. Other errors, and archive codes not listed here, are
    // given as the domain and the number.
    if (error.domain == outside::kKeyedArchiveErrorDomain) {
        switch (static_cast<Code>(error.code)) {
        case Code::ClassNotAllowed: return "ClassNotAllowed";
        case Code::UnknownClass: return "UnknownClass";
        case Code::TypeMismatch: return "TypeMismatch";
        case Code::LimitExceeded: return "LimitExceeded";
        case Code::NoObject: return "NoObject";
        default: break;
        }
    }
    return error.domain + " " + std::to_string(error.code);
}

}  // namespace

outside::Result<outside::Data> SkyledgerZoneRemoteStore::serverChangeTokenArchive(const QSServerChangeToken& token) {
    registerArchivableServerChangeToken();
    return outside::KeyedArchiver::archivedData(ArchivableServerChangeToken(token));
}

outside::Result<QSServerChangeToken> SkyledgerZoneRemoteStore::serverChangeTokenFromArchive(const outside::Data& data) {
    // A keyed archive is a map, so it never starts with the tag of the earlier form.
    if (data.size() >= kZoneStoreTokenArchiveTag.size() && std::equal(kZoneStoreTokenArchiveTag.begin(), kZoneStoreTokenArchiveTag.end(), data.begin())) {
        // The size is tested before the comparison, which would otherwise read past the end of
        // short data. The tag is 22 bytes long, so data of 30 bytes gives a token of the last 8,
        // and data that is exactly the tag gives a token with no bytes.
        return QSServerChangeToken{std::string(data.begin() + static_cast<std::ptrdiff_t>(kZoneStoreTokenArchiveTag.size()), data.end())};
    }
    registerArchivableServerChangeToken();
    auto root = outside::KeyedUnarchiver::unarchivedObjectOfClasses<ArchivableServerChangeToken>(data, {kZoneStoreTokenClassName});
    if (!root) return root.error();
    return (*root)->token;
}

outside::Result<QSServerChangeToken> SkyledgerZoneRemoteStore::serverChangeTokenFromStoredData(const outside::Data& data) {
    // In CBOR the top three bits of the first byte are the major type, and 0xA0 to 0xBF is a map.
    // A first byte of 0xA2 masks to 0xA0 and is read as an archive; the letter A, 0x41, masks to
    // 0x40 and the bytes become the token unchanged. The test for empty data has to come first
    // because front() needs an element.
    if (data.empty() || (data.front() & 0xE0) != 0xA0) return QSServerChangeToken{std::string(data.begin(), data.end())};
    return serverChangeTokenFromArchive(data);
}

std::optional<outside::Data> SkyledgerZoneRemoteStore::archivedServerChangeToken(const QSServerChangeToken& token, const std::string& context) {
    auto bytes = serverChangeTokenArchive(token);
    if (!bytes) {
        zoneStoreKeyedArchivingLog().error("Failed to archive server change token: {} with {}", {Pub(zoneStoreDescribe(bytes.error())), Pub(context)});
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<QSServerChangeToken> SkyledgerZoneRemoteStore::unarchivedServerChangeToken(const outside::Data& data, const outside::log::Handle& engineLog,
                                                                                      const std::string& context) {
    // Both kinds of failure end in nullopt, so a caller cannot tell them apart except through the
    // logs. An archive error code other than Corrupt counts as a decode failure and is logged by
    // its short name.
    auto token = serverChangeTokenFromArchive(data);
    if (token) return std::move(*token);
    const Error& error = token.error();
    if (error.is(outside::kKeyedArchiveErrorDomain, static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::Corrupt))) {
        zoneStoreKeyedArchivingLog().error("Failed to read from server change token data: {} with {}", {Pub(zoneStoreDescribe(error)), Pub(context)});
    } else {
        engineLog.error("Failed to decode server change token with exception: {} with {}", {Pub(zoneStoreDecodeFailureName(error)), Pub(context)});
    }
    return std::nullopt;
}

// The order matters here. The base class is built first and reads the label prefix from the
// parameter, which is moved into zone_ only afterwards; from then on the members are read, not the
// parameters. zone.log has to be set and must outlive the store, because log() dereferences it and
// pending callbacks keep the bare pointer. A store without a container or database is still
// constructed, with an error logged.
SkyledgerZoneRemoteStore::SkyledgerZoneRemoteStore(std::shared_ptr<QSContainer> container, Zone zone)
    : CloudRemoteStore(zoneStoreQueueName(zone.queueLabelPrefix, this, "internalQueue"), zoneStoreQueueName(zone.queueLabelPrefix, this, "completionHandlerQueue")),
      zone_(std::move(zone)),
      container_(std::move(container)),
      database_(container_ ? container_->privateCloudDatabase() : nullptr),
      operationQueue_(std::make_shared<QSOperationQueue>(
          zoneStoreQueueName(zone_.operationQueueLabelPrefix, this, "operationQueue"), outside::dispatch::QoS::Utility)) {
    if (!database_) log().error(zone_.missingDatabaseMessage);
}

// Made once per request from a caller. Retries, and the halves of a split save, pass the same
// manager along, so its retry limit applies to the request as a whole and does not start afresh
// with each attempt.
SkyledgerZoneRemoteStore::RetryManager SkyledgerZoneRemoteStore::newRetryManager() const {
    return std::make_shared<KRTSkyledgerOperationRetryManager>(log());
}

namespace {

void runAtUtilityPriority(QSDatabaseOperation& operation) {
    // The current configuration is read, changed in one field and written back, so the operation's
    // other settings are kept.
    QSOperationConfiguration configuration = operation.configuration();
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    operation.setConfiguration(configuration);
}

}  // namespace

void SkyledgerZoneRemoteStore::schedule(std::shared_ptr<QSDatabaseOperation> operation, const QSOperationGroup& group) {
    operation->setGroup(group);
    runAtUtilityPriority(*operation);
    _scheduleOperation(std::move(operation), group, operationQueue_);
}

void SkyledgerZoneRemoteStore::addModifyOperation(std::shared_ptr<QSDatabaseOperation> operation, const QSOperationGroup& group) {
    operation->setGroup(group);
    runAtUtilityPriority(*operation);
    _addModifyRecordsOperations({std::move(operation)}, group, operationQueue_);
}

// MARK: - Zone

void SkyledgerZoneRemoteStore::createRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
    createZone(std::move(group), newRetryManager(), std::move(completion));
}

// One attempt at creating the zone; a retry calls this again with the same manager and completion.
// The completion is called by the attempt that ends the sequence, not by those that scheduled a
// retry.
void SkyledgerZoneRemoteStore::createZone(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion) {
    log().notice("Creating {} zone", {Pub(zone_.zoneLogName)});
    std::weak_ptr<SkyledgerZoneRemoteStore> weak = shared_from_this();
    // The strong `self` keeps `this` valid until the block and the operation's callback have run.
    // The weak pointer is carried along for the retry block alone, so that a wait for a retry does
    // not by itself keep the store alive.
    internalQueue_->async([this, self = shared_from_this(), weak, group, retry, completion] {
        auto operation = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(zone_.zoneID)});
        operation->modifyRecordZonesCompletionBlock = [this, self, weak, group, retry, completion](std::vector<QSRecordZone>, std::vector<QSRecordZoneID>, Err error) {
            if (!error) {
                log().notice("Successfully created {} zone", {Pub(zone_.zoneLogName)});
                return completionHandlerQueue_->async([completion] { completion(std::nullopt); });
            }
            log().error("Failed to create {} zone with error: {}", {Pub(zone_.zoneLogName), Pub(zoneStoreDescribe(error))});
            // The log pointer and the zone name are captured by value because this block may run
            // after the store is gone, when zone_ can no longer be read. In that case the caller
            // gets the error of the attempt that led to the retry.
            const auto decision = retry->scheduleRetryIfNeededForError(*error, [zoneLog = zone_.log, zoneName = zone_.zoneLogName, weak, group, retry, completion, error] {
                auto store = weak.lock();
                if (!store) {
                    zoneLog->error("Bailing out of creating {} zone due to deallocation", {Pub(zoneName)});
                    return completion(error);
                }
                store->log().notice("Retrying creation of {} zone", {Pub(store->zone_.zoneLogName)});
                store->createZone(group, retry, completion);
            });
            // Returns without answering: the scheduled block now owes the caller the answer, and
            // answering here as well would call the completion twice. Both other outcomes, an
            // error not worth retrying and an exhausted limit, fall through to the answer below.
            if (decision == Decision::RetryScheduled) return log().notice("Waiting to retry creation of {} zone", {Pub(zone_.zoneLogName)});
            if (decision == Decision::RetryLimitExceeded) log().error("Zone creation retry limit exceeded");
            completionHandlerQueue_->async([completion, error] { completion(error); });
        };
        schedule(operation, group);
    });
}

void SkyledgerZoneRemoteStore::deleteRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
    log().notice("Deleting {} zone", {Pub(zone_.zoneLogName)});
    // No retry manager takes part here: an error other than a missing zone goes straight to the
    // caller after one attempt.
    internalQueue_->async([this, self = shared_from_this(), group, completion = std::move(completion)] {
        auto operation = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{zone_.zoneID});
        operation->modifyRecordZonesCompletionBlock = [this, self, completion](std::vector<QSRecordZone>, std::vector<QSRecordZoneID>, Err error) {
            // A zone that is already gone is what was asked for.
            if (!error || lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
                log().notice("Successfully deleted {} zone", {Pub(zone_.zoneLogName)});
                return completionHandlerQueue_->async([completion] { completion(std::nullopt); });
            }
            // The line keeps its long-standing wording ("ot"), which log searches match.
            log().error("Failed ot delete {} zone with error: {}", {Pub(zone_.zoneLogName), Pub(zoneStoreDescribe(error))});
            completionHandlerQueue_->async([completion, error] { completion(error); });
        };
        schedule(operation, group);
    });
}

// MARK: - Saving

void SkyledgerZoneRemoteStore::answerSave(const SaveCompletion& completion, const std::shared_ptr<Accumulated>& accumulated, Err error) {
    // The lists are copied here, before the hop, so the completion handler queue does not read the
    // shared accumulator and later additions do not change this answer.
    completionHandlerQueue_->async([completion, saved = accumulated->saved, deleted = accumulated->deleted, error] { completion(saved, deleted, error); });
}

// Wraps the caller's completion in one that looks for a missing zone before answering. With
// createZoneIfMissing set, the path is save, missing zone, create zone, save again with the flag
// off; a second missing-zone error therefore reaches the caller instead of starting a loop.
void SkyledgerZoneRemoteStore::saveRecordBatch(std::vector<QSRecord> records, bool createZoneIfMissing, QSOperationGroup group, SaveCompletion completion) {
    log().notice("Saving record batch of size: {}", {Pub(std::to_string(records.size()))});
    std::weak_ptr<SkyledgerZoneRemoteStore> weak = shared_from_this();
    auto answer = [weak, records, createZoneIfMissing, group, completion](std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err error) {
        auto store = weak.lock();
        if (!store || !error || !createZoneIfMissing || !lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
            return completion(std::move(saved), std::move(deleted), error);
        }
        store->log().notice("Attempting to create {} zone before retrying save", {Pub(store->zone_.zoneLogName)});
        store->createRecordZoneInOperationGroup(group, [weak, records, group, completion, saved, deleted, error](Err zoneError) {
            auto again = weak.lock();
            // When the zone cannot be created, the caller is given the error of the save and not
            // that of the creation, which has already been logged.
            if (!again || zoneError) return completion(saved, deleted, error);
            again->log().notice("Retrying save after creating {}Zone", {Pub(again->zone_.zoneLogName)});
            again->saveRecordBatch(records, false, group, completion);
        });
    };
    // `answer` took its own copy of the records above, so moving them here leaves that copy intact
    // for the second save.
    batchSave(std::move(records), std::make_shared<Accumulated>(), newRetryManager(), std::move(group), std::move(answer));
}

// Sends one batch and decides from the result whether to answer, try the same batch again, or
// split it. Retries and halves come back through this method with the same accumulator, so
// whichever call answers last reports what the pieces before it saved.
void SkyledgerZoneRemoteStore::batchSave(std::vector<QSRecord> batch, std::shared_ptr<Accumulated> accumulated, RetryManager retry, QSOperationGroup group,
                                    SaveCompletion completion) {
    using namespace lumora_errors;
    log().notice("Saving record batch with {} records", {Pub(std::to_string(batch.size()))});
    auto operation = std::make_shared<QSModifyRecordsOperation>(batch);
    operation->savePolicy = zone_.savePolicy;
    // Shared by the two callbacks of this one operation and used on the internal queue. Each
    // attempt makes its own flag, so a retry or a half starts with it unset. Setting it does not
    // cancel the running operation; it only rules out a retry or a split once the operation
    // completes.
    auto stop = std::make_shared<bool>(false);
    std::weak_ptr<SkyledgerZoneRemoteStore> weak = shared_from_this();
    operation->perRecordCompletionBlock = [this, self = shared_from_this(), stop](const QSRecord&, Err error) {
        // BatchRequestFailed is the one record error that leaves the flag unset: the record was
        // turned down along with its batch, and a retry or a split may still save it. Other errors
        // on a single record end the save, because sending the same record again in a smaller
        // batch would not cure them.
        internalQueue_->async([zoneLog = zone_.log, stop, error] {
            if (!error) return;
            if (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error)) {
                zoneLog->error("Failed to save record due to unrecoverable error: {}", {Pub(zoneStoreDescribe(error))});
                *stop = true;
            } else if (isSkyledgerBatchTooLargeError(*error)) {
                // A record refused on its own; a request refused as a whole gives its records
                // code 22 and is split below.
                zoneLog->error("Received batch too large error for an individual record change; bailing out");
                *stop = true;
            // Every per-record answer of this client carries the record it was given, so an
            // error without a record (logged only, elsewhere) does not arise here.
            } else if (error->domain != QSErrorDomain) {
                zoneLog->error("Failed to save record due to unexpected error outside the QSErrorDomain: {}", {Pub(zoneStoreDescribe(error))});
                *stop = true;
            } else if (error->code != static_cast<std::int64_t>(QSErrorCode::BatchRequestFailed)) {
                *stop = true;
                zoneLog->error("Failed to save record due to Skyledger error which could not be handled: {}", {Pub(zoneStoreDescribe(error))});
            }
        });
    };
    operation->modifyRecordsCompletionBlock = [this, self = shared_from_this(), weak, batch, accumulated, retry, group, completion, stop](
                                                  std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err error) {
        internalQueue_->async([this, self, weak, batch, accumulated, retry, group, completion, stop, saved = std::move(saved),
                               deleted = std::move(deleted), error] {
            // Checked before anything else, and without adding to the accumulator. The
            // missing-zone error has to be passed on unchanged, since saveRecordBatch looks for it
            // to decide whether to create the zone.
            if (error && (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error))) {
                log().error("Batch record save operation completed but failed to save records due to unrecoverable error: {}",
                                          {Pub(zoneStoreDescribe(error))});
                *stop = true;
                return answerSave(completion, accumulated, error);
            }
            // Added before the flag and the error are looked at, so that records saved in a partly
            // failed operation are still reported.
            accumulated->saved.insert(accumulated->saved.end(), saved.begin(), saved.end());
            accumulated->deleted.insert(accumulated->deleted.end(), deleted.begin(), deleted.end());
            if (*stop) {
                log().error("Batch record save operation completed but bailing out from batch save due to previously cancelling the request");
                return answerSave(completion, accumulated, error);
            }
            // Covers success as well as errors that splitting cannot help. On success no retry is
            // considered and the answer below carries no error.
            if (!error || !isSkyledgerBatchTooLargeError(*error)) {
                if (error) {
                    const auto decision = retry->scheduleRetryIfNeededForError(*error, [zoneLog = zone_.log, weak, batch, accumulated, retry, group, completion, error] {
                        auto store = weak.lock();
                        if (!store) {
                            zoneLog->error("Modify records operation failed due to deallocation with error {}", {Pub(zoneStoreDescribe(error))});
                            return completion(accumulated->saved, accumulated->deleted, error);
                        }
                        zoneLog->notice("Attempting to retry batch save request");
                        store->batchSave(batch, accumulated, retry, group, completion);
                    });
                    // The retry block holds the completion now, so this attempt must not answer.
                    if (decision == Decision::RetryScheduled) return;
                    if (decision == Decision::RetryLimitExceeded) log().error("Record batch save retry limit exceeded");
                }
                return answerSave(completion, accumulated, error);
            }
            // This is what ends the splitting. Half of 1 rounds down to 0, so a single record
            // would split into an empty batch and the same record again, without end.
            if (batch.size() <= 1) {
                log().error("Batch record save operation completed but server rejected the smallest batch we can send; bailing out");
                return answerSave(completion, accumulated, error);
            }
            log().notice("Batch record save operation completed but we need to re-batch");
            // Integer division gives the odd record to the second half: 5 records become 2 and 3.
            // Each half may be split again in the same way.
            const auto middle = batch.begin() + static_cast<std::ptrdiff_t>(batch.size() / 2);
            std::vector<QSRecord> first(batch.begin(), middle), second(middle, batch.end());
            // The halves go one after the other, the second being sent from the completion of the
            // first, which keeps the records in order and lets both halves add to the same
            // accumulator.
            batchSave(std::move(first), accumulated, retry, group,
                      [zoneLog = zone_.log, weak, second = std::move(second), accumulated, retry, group, completion](std::vector<QSRecord> savedSoFar, std::vector<QSRecordID> deletedSoFar,
                                                                                              Err halfError) {
                          // A first half comes back as too large only after its own splitting got
                          // down to a single record that was still refused. Sending the second
                          // half could not make the batch complete, so the whole save ends here
                          // with what has been saved so far.
                          const bool halfTooLarge = halfError && isSkyledgerBatchTooLargeError(*halfError);
                          auto store = weak.lock();
                          if (!store || halfTooLarge) {
                              if (halfTooLarge) zoneLog->error("All attempts at re-batching record save failed");
                              return completion(std::move(savedSoFar), std::move(deletedSoFar), halfError);
                          }
                          zoneLog->notice("Attempting to re-batch record save");
                          // The second half gets the original completion, so its answer is the
                          // answer for the whole batch. The lists handed to this block are not
                          // needed for that, as the accumulator already holds the first half's
                          // results.
                          store->batchSave(second, accumulated, retry, group, completion);
                      });
        });
    };
    addModifyOperation(operation, group);
}

// MARK: - Deleting

void SkyledgerZoneRemoteStore::deleteRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion) {
    if (recordIDs.empty()) {
        log().notice("No records to delete.");
        return completion(std::nullopt);
    }
    log().notice("Deleting {} records.", {Pub(std::to_string(recordIDs.size()))});
    constexpr std::size_t kMaximumGroup = 100;
    auto idGroups = lumora_arrayByGroupingIntoArraysWithMaxCount(recordIDs, kMaximumGroup);
    const std::size_t groups = idGroups.size();
    if (groups > 1) {
        log().notice("Grouping delete requests for {} objects into {} batches", {Pub(std::to_string(recordIDs.size())), Pub(std::to_string(groups))});
    }
    // Collects the answers of the groups. `remaining` starts at the number of groups, which is at
    // least one because an empty list returned earlier, and each operation's answer takes one off.
    struct Pending {
        std::size_t remaining;
        std::vector<Error> errors;
    };
    // Touched on the completion handler queue only.
    auto pending = std::make_shared<Pending>(Pending{groups, {}});
    std::vector<std::shared_ptr<QSDatabaseOperation>> operations;
    for (auto& ids : idGroups) {
        operations.push_back(operationToDeleteRecordIDs(std::move(ids), [this, self = shared_from_this(), pending, completion](Err error) {
            completionHandlerQueue_->async([zoneLog = zone_.log, pending, completion, error] {
                if (error) pending->errors.push_back(*error);
                // Only the last answer gets past this line, so the caller hears once. With three
                // groups where the second fails, the count goes 2, 1, 0, and the errors of the
                // second and the cancelled third are combined into one.
                if (--pending->remaining > 0) return;
                auto combined = lumora_errors::errorFromErrors(pending->errors);
                if (combined) zoneLog->error("Deleting records failed: {}", {Pub(zoneStoreDescribe(combined))});
                completion(combined);
            });
        }));
    }
    // Together, so that each group runs after the one before it, and a failed group cancels the
    // groups after it (whose answers are then their cancellation).
    for (const auto& operation : operations) {
        operation->setGroup(group);
        runAtUtilityPriority(*operation);
    }
    _addModifyRecordsOperations(operations, group, operationQueue_);
}

std::shared_ptr<QSDatabaseOperation> SkyledgerZoneRemoteStore::operationToDeleteRecordIDs(std::vector<QSRecordID> recordIDs, std::function<void(Err)> completion) {
    auto operation = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::move(recordIDs));
    // The callback is stored in the operation itself, so a strong pointer in it would make the
    // operation own itself and never be freed.
    std::weak_ptr<QSModifyRecordsOperation> weakOperation = operation;
    operation->modifyRecordsCompletionBlock = [this, self = shared_from_this(), weakOperation, completion](std::vector<QSRecord>, std::vector<QSRecordID>, Err error) {
        // The description is made now, as a string, because the operation may be gone by the time
        // the log line is written on the internal queue.
        const std::string finished = zoneStoreOperationDescription(weakOperation.lock().get());
        // Cancelled here, before this operation counts as finished, so that no dependent one
        // has started yet.
        if (error) {
            log().error("Error occurred deleting records, canceling dependent operations: {}", {Pub(zoneStoreDescribe(error))});
            if (auto deleting = weakOperation.lock()) recursivelyCancelDependentOperations(*deleting, _operationsOfQueue(operationQueue_));
        }
        internalQueue_->async([this, self, finished, completion, error] {
            log().notice("Finished {}", {Pub(finished)});
            completion(error);
        });
    };
    return operation;
}

// Works on a list of the queue's operations and finds dependents by comparing addresses. If B
// waits for A and C waits for B, a failure of A cancels B, and the recursion from B cancels C.
void SkyledgerZoneRemoteStore::recursivelyCancelDependentOperations(const QSDatabaseOperation& operation,
                                                                    const std::vector<std::shared_ptr<QSDatabaseOperation>>& operations) {
    for (const auto& queued : operations) {
        auto modify = std::dynamic_pointer_cast<QSModifyRecordsOperation>(queued);
        // Skipping cancelled operations keeps one that is reachable by several paths from being
        // handled again. Operations of other kinds, such as fetches, are left alone even if they
        // depend on the failed one.
        if (!modify || modify->isCancelled()) continue;
        const auto dependencies = modify->dependencies();
        const bool dependent = std::any_of(dependencies.begin(), dependencies.end(), [&](const auto& d) { return d.get() == &operation; });
        if (!dependent) continue;
        modify->cancel();
        recursivelyCancelDependentOperations(*modify, operations);
    }
}

// MARK: - Fetching

void SkyledgerZoneRemoteStore::fetchRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                                        std::function<void(const QSRecord&)> recordChanged,
                                                                        std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion) {
    if (token) {
        log().notice("Fetching record changes with server change token {}.", {Pub(token->opaque)});
    } else {
        log().notice("Fetching all records.");
    }
    // The record callbacks of this store take the record by reference.
    auto changed = [recordChanged = std::move(recordChanged)](QSRecord&& record) {
        // An empty change handler is accepted and the record is then dropped. The handler sees the
        // record only for the length of the call and has to copy what it wants to keep.
        if (recordChanged) recordChanged(record);
    };
    // The inherited fetch expects to be called on the internal queue, hence the hop. The lambda is
    // mutable so that its captures can be moved on into the fetch; as const captures they would be
    // copied instead.
    internalQueue_->async([this, self = shared_from_this(), token = std::move(token), group = std::move(group), changed = std::move(changed),
                           recordDeleted = std::move(recordDeleted), completion = std::move(completion)]() mutable {
        _fetchRecordsOnInternalQueueWithServerChangeToken(std::move(token), std::move(changed), std::move(recordDeleted), std::move(group),
                                                          std::move(completion));
    });
}
