#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

void QSModifyRecordsOperation::failWithoutDatabase() {
    auto e = QSMakeError(QSErrorCode::BadDatabase, "The operation has no database");
    for (const auto& r : recordsToSave) {
        if (perRecordCompletionBlock) perRecordCompletionBlock(r, e);
    }
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, e);
}

void QSModifyRecordsOperation::main(QSDatabase& database) {
    auto finishAll = [&](const outside::Error& e) {
        for (const auto& r : recordsToSave) {
            if (perRecordCompletionBlock) perRecordCompletionBlock(r, e);
        }
        for (const auto& id : recordIDsToDelete) {
            if (perRecordDeleteBlock) perRecordDeleteBlock(id, e);
        }
        if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, e);
    };
    auto container = database.container();
    if (!container) return finishAll(QSMakeError(QSErrorCode::BadContainer, "The database's container is gone"));

    wire::json saves = wire::json::array(), deletes = wire::json::array();
    for (auto& record : recordsToSave) {
        auto prepared = record;
        if (auto s = uploadAssets(*container, prepared); !s) return finishAll(s.error());
        saves.push_back(wire::encodeRecord(prepared));
    }
    for (const auto& id : recordIDsToDelete) deletes.push_back(wire::encodeRecordID(id));
    static constexpr const char* kPolicies[] = {"ifServerRecordUnchanged", "changedKeys", "allKeys"};
    auto reply = callServer(database, "records/modify",
                            {{"save", saves}, {"delete", deletes}, {"atomic", atomic},
                             {"savePolicy", kPolicies[static_cast<int>(savePolicy)]}});
    if (!reply) return finishAll(reply.error());

    std::map<std::string, QSRecord> savedByKey;
    std::vector<QSRecord> saved;
    for (const auto& j : reply->ok.value("saved", wire::json::array())) {
        auto record = wire::decodeRecord(j);
        if (!record) continue;
        savedByKey.emplace(record->recordID().description(), *record);
        saved.push_back(std::move(*record));
    }
    for (const auto& record : recordsToSave) {
        if (!perRecordCompletionBlock) break;
        const auto key = record.recordID().description();
        if (auto e = itemError(reply->error, key)) {
            perRecordCompletionBlock(record, e);
        } else if (auto it = savedByKey.find(key); it != savedByKey.end()) {
            // The caller's own field values, with the server's bookkeeping.
            QSRecord result = record;
            result.setRecordChangeTag(it->second.recordChangeTag());
            if (it->second.creationDate()) result.setServerDates(*it->second.creationDate(), *it->second.modificationDate());
            result.setLastModifiedDevice(it->second.lastModifiedDevice());
            result.setLastModifiedUserRecordName(it->second.lastModifiedUserRecordName());
            // A share's participants and link are the server's to name.
            result.participants() = it->second.participants();
            result.setShareURL(it->second.shareURL());
            result.setPublicPermission(it->second.publicPermission());
            result.setOwner(it->second.owner());
            result.setCurrentUserParticipant(it->second.currentUserParticipant());
            perRecordCompletionBlock(result, std::nullopt);
        } else {
            perRecordCompletionBlock(record, reply->error ? reply->error
                                                          : std::optional(QSMakeError(QSErrorCode::InternalError, "The server skipped a record")));
        }
    }
    std::vector<QSRecordID> deleted;
    for (const auto& j : reply->ok.value("deleted", wire::json::array())) {
        if (auto id = wire::decodeRecordID(j)) deleted.push_back(*id);
    }
    for (const auto& id : recordIDsToDelete) {
        if (perRecordDeleteBlock) perRecordDeleteBlock(id, itemError(reply->error, id.description()));
    }
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock(std::move(saved), std::move(deleted), reply->error);
}
