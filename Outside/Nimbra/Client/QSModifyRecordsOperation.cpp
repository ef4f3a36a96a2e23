/*
 * Uploads asset files, sends saves and deletions as one records/modify request, and turns the
 * reply into an answer per record, per deletion and for the whole. The uploads come first because
 * a record's text is written from the copy that uploadAssets prepared. A failed upload or a failed
 * request goes through failAll. A reply that arrives is matched to the records by the description
 * of their ID, first against its errors and then against its saved list.
 */
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

namespace {
constexpr const char* kSkippedRecordKey = "QSSkippedRecordKey";
}

// The code alone would not do, as other failures use InternalError too; the key that main sets on
// the error tells a skipped record apart.
bool QSModifyRecordsOperation::isSkippedRecordError(const outside::Error& error) {
    return QSErrorIs(error, QSErrorCode::InternalError) && error.userInfo.count(kSkippedRecordKey) > 0;
}

void QSModifyRecordsOperation::failAll(const outside::Error& e) {
    // The request failed as a whole: each record and deletion says only that, the request's own
    // error says why (a record's own refusal, such as being too large, stays its own).
    const auto itemFailed = QSMakeError(QSErrorCode::BatchRequestFailed, "The request of this record failed");
    for (const auto& r : recordsToSave) {
        if (perRecordCompletionBlock) perRecordCompletionBlock(r, itemFailed);
    }
    for (const auto& id : recordIDsToDelete) {
        if (perRecordDeleteBlock) perRecordDeleteBlock(id, itemFailed);
    }
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, e);
}

void QSModifyRecordsOperation::failWithoutDatabase() {
    // Cancellation is tested before the missing database, so a cancelled operation completes with
    // OperationCancelled rather than BadDatabase.
    if (cancelled_) return failAll(QSMakeError(QSErrorCode::OperationCancelled, "The operation was cancelled"));
    auto e = QSMakeError(QSErrorCode::BadDatabase, "The operation has no database");
    for (const auto& r : recordsToSave) {
        if (perRecordCompletionBlock) perRecordCompletionBlock(r, e);
    }
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, e);
}

void QSModifyRecordsOperation::main(QSDatabase& database) {
    auto finishAll = [this](const outside::Error& e) { failAll(e); };
    if (cancelled_) return finishAll(QSMakeError(QSErrorCode::OperationCancelled, "The operation was cancelled"));
    auto container = database.container();
    // Checked before anything is built, since the uploads below need the container.
    if (!container) return finishAll(QSMakeError(QSErrorCode::BadContainer, "The database's container is gone"));

    // The records go as text, written once each.
    std::string saves = "[";
    for (auto& record : recordsToSave) {
        // The text starts as "[", so a size above 1 means a record has been written and a comma
        // must come before the next.
        if (saves.size() > 1) saves += ',';
        if (hasAssetsToUpload(record)) {
            // Works on a copy, so that recordsToSave keeps the caller's values, which the
            // per-record block hands back.
            auto prepared = record;
            // One failed upload ends the whole operation before the request is sent, so no record
            // is saved and no deletion is made.
            if (auto s = uploadAssets(*container, prepared); !s) return finishAll(s.error());
            wire::appendRecordText(saves, prepared);
        } else {
            wire::appendRecordText(saves, record);
        }
    }
    saves += ']';
    wire::json deletes = wire::json::array();
    for (const auto& id : recordIDsToDelete) deletes.push_back(wire::encodeRecordID(id));
    // The value of savePolicy is the index, so these names must stay in the order of the
    // QSRecordSavePolicy enumerators.
    static constexpr const char* kPolicies[] = {"ifServerRecordUnchanged", "changedKeys", "allKeys"};
    auto reply = callServer(database, "records/modify",
                            {{"delete", std::move(deletes)}, {"atomic", atomic},
                             {"savePolicy", kPolicies[static_cast<int>(savePolicy)]}},
                            {{"save", std::move(saves)}}, "saved");
    if (!reply) return finishAll(reply.error());

    // Holds indexes rather than pointers, because `saved` may move its elements as it grows.
    std::map<std::string, std::size_t> savedByKey;  // index in `saved`
    std::vector<QSRecord> saved;
    if (auto list = reply->ok.find("saved"); list != reply->ok.end()) {
        for (const auto& j : *list) {
            auto record = reply->records.take(j);
            if (!record) continue;
            // The index is the place in `saved`, not in the reply: if the first entry cannot be
            // read, the second one gets index 0.
            savedByKey.emplace(record->recordID().description(), saved.size());
            saved.push_back(std::move(*record));
        }
    }
    for (const auto& record : recordsToSave) {
        if (!perRecordCompletionBlock) break;
        const auto key = record.recordID().description();
        // An error of its own decides first, even over an entry in the saved list.
        if (auto e = itemError(reply->error, key)) {
            // A refusal because the server's copy changed carries both copies.
            if (QSErrorIs(*e, QSErrorCode::ServerRecordChanged)) QSErrorSetClientRecord(*e, record);
            perRecordCompletionBlock(record, e);
        } else if (auto it = savedByKey.find(key); it != savedByKey.end()) {
            const QSRecord& server = saved[it->second];
            // The caller's own field values, with the server's bookkeeping.
            QSRecord result = record;
            // Without the new change tag, a later save of this record under
            // IfServerRecordUnchanged would still carry the old one.
            result.setRecordChangeTag(server.recordChangeTag());
            if (server.creationDate()) result.setServerDates(*server.creationDate(), *server.modificationDate());
            result.setLastModifiedDevice(server.lastModifiedDevice());
            result.setLastModifiedUserRecordName(server.lastModifiedUserRecordName());
            result.setCreatorUserRecordName(server.creatorUserRecordName());
            result.setExpirationDate(server.expirationDate());
            // A share's participants and link are the server's to name.
            result.participants() = server.participants();
            result.setShareURL(server.shareURL());
            result.setPublicPermission(server.publicPermission());
            result.setOwner(server.owner());
            result.setCurrentUserParticipant(server.currentUserParticipant());
            perRecordCompletionBlock(result, std::nullopt);
        } else if (reply->error) {
            // Not saved, with no error of its own: the request failed as a whole (or, atomic,
            // because of another record). The record says only that; the request's error says why.
            perRecordCompletionBlock(record, QSMakeError(QSErrorCode::BatchRequestFailed, "The request of this record failed"));
        } else {
            // The reply has no error and does not name the record. The marker key lets
            // isSkippedRecordError tell this from a plain InternalError.
            auto skipped = QSMakeError(QSErrorCode::InternalError, "The server skipped a record");
            skipped.set(kSkippedRecordKey, outside::Value(true));
            perRecordCompletionBlock(record, skipped);
        }
    }
    std::vector<QSRecordID> deleted;
    if (auto list = reply->ok.find("deleted"); list != reply->ok.end()) {
        for (const auto& j : *list) {
            if (auto id = wire::decodeRecordID(j)) deleted.push_back(*id);
        }
    }
    // Goes by the IDs asked for and rests on the errors alone; the `deleted` list is only for the
    // completion block.
    for (const auto& id : recordIDsToDelete) {
        if (perRecordDeleteBlock) perRecordDeleteBlock(id, itemError(reply->error, id.description()));
    }
    // These are the records as the server answered them, whereas the per-record block got the
    // caller's field values. The move comes last because the loop above reads `saved`.
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock(std::move(saved), std::move(deleted), reply->error);
}
