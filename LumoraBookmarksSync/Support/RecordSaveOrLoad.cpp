/*
 * Tries a save and answers with the saved record, the server's copy or an error, in that order of
 * preference. The per-record block leaves any server copy in a shared slot, which the final block
 * reads to choose its one answer.
 */
#include "LumoraBookmarksSync/Support/RecordSaveOrLoad.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"

namespace lumora_records {

void saveOrLoadRecord(QSRecord record, const std::function<void(std::shared_ptr<QSDatabaseOperation>)>& schedule,
                      std::function<void(std::optional<QSRecord>, bool saved, std::optional<outside::Error>)> completion) {
    using lumora_errors::isAtomicWriteError;
    using lumora_errors::isSkyledgerWriteConflictError;
    auto op = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{std::move(record)});
    auto serverCopy = std::make_shared<std::optional<QSRecord>>();
    op->perRecordCompletionBlock = [serverCopy](const QSRecord&, std::optional<outside::Error> error) {
        // The record already on the server is loaded instead of saved.
        if (error && (isSkyledgerWriteConflictError(*error) || isAtomicWriteError(*error))) *serverCopy = QSErrorServerRecord(*error);
    };
    op->modifyRecordsCompletionBlock = [completion = std::move(completion), serverCopy](std::vector<QSRecord> saved, auto,
                                                                                       std::optional<outside::Error> error) {
        // A saved record ends the matter, even if the operation also reports an error.
        if (!saved.empty()) return completion(saved.front(), true, std::nullopt);
        std::optional<QSRecord> server = *serverCopy;
        if (!server && error) {
            // Second place to look: the conflict may appear only among the operation's partial
            // errors, with nothing left in the slot.
            for (const auto& [key, item] : QSPartialErrors(*error)) {
                if (isSkyledgerWriteConflictError(item)) server = QSErrorServerRecord(item);
            }
        }
        if (server) return completion(server, false, std::nullopt);
        // An operation that saves nothing yet reports no error still yields one, so the completion
        // is not left with neither record nor error.
        completion(std::nullopt, false, error ? error : std::optional(QSMakeError(QSErrorCode::InternalError, "Nothing saved")));
    };
    schedule(op);
}

}  // namespace lumora_records
