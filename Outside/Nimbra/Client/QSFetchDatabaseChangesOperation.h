// Asks a database which zones changed or were deleted since a server change token (none: all
// zones), and hands back the token to use next time.
#pragma once

#include <functional>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"

class QSFetchDatabaseChangesOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchDatabaseChangesOperation(std::optional<QSServerChangeToken> previous = std::nullopt)
        : previousServerChangeToken(std::move(previous)) {}

    std::optional<QSServerChangeToken> previousServerChangeToken;
    // Keeps asking while the server says more changes are coming, so the completion sees the
    // last token; without it the completion may say more are coming.
    bool fetchAllChanges = true;

    std::function<void(const QSRecordZoneID&)> recordZoneWithIDChangedBlock;
    std::function<void(const QSRecordZoneID&)> recordZoneWithIDWasDeletedBlock;
    // A zone deleted for good, and one deleted because the user reset the encrypted data: the
    // reply lists them apart from the plainly deleted ones when the server tells them so.
    std::function<void(const QSRecordZoneID&)> recordZoneWithIDWasPurgedBlock;
    std::function<void(const QSRecordZoneID&)> recordZoneWithIDWasDeletedDueToUserEncryptedDataResetBlock;
    std::function<void(std::optional<QSServerChangeToken>, bool moreComing, Err)> fetchDatabaseChangesCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
