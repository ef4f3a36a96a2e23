// Saves and deletes records in one request. Asset files are uploaded first. In an atomic batch
// (the default) nothing is saved when one record fails: that record gets its own error, the
// others BatchRequestFailed, and the operation PartialFailure. An operation cancelled before it
// starts sends nothing: every record, every ID and the operation answer OperationCancelled.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"

class QSModifyRecordsOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    QSModifyRecordsOperation(std::vector<QSRecord> recordsToSave = {}, std::vector<QSRecordID> recordIDsToDelete = {})
        : recordsToSave(std::move(recordsToSave)), recordIDsToDelete(std::move(recordIDsToDelete)) {}

    std::vector<QSRecord> recordsToSave;
    std::vector<QSRecordID> recordIDsToDelete;
    QSRecordSavePolicy savePolicy = QSRecordSavePolicy::IfServerRecordUnchanged;
    bool atomic = true;
    // Kept by the caller to recognise its own changes; not interpreted.
    std::optional<outside::Data> clientChangeTokenData;

    // For each record to save: the saved record (server fields set) or, on failure, the
    // record as given and the error. A record the server neither saved nor refused comes as
    // given, with the error that isSkippedRecordError recognises: there is no saved record to hand.
    std::function<void(const QSRecord&, Err)> perRecordCompletionBlock;
    static bool isSkippedRecordError(const outside::Error& error);
    std::function<void(const QSRecordID&, Err)> perRecordDeleteBlock;
    std::function<void(std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err)> modifyRecordsCompletionBlock;

    // Any thread; has an effect only before the operation starts.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;

private:
    void failAll(const outside::Error& error);
    std::atomic<bool> cancelled_{false};
};
