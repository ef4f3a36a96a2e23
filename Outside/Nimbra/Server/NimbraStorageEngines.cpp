/*
 * Picks a storage engine by the prefix of a description string and supplies fallback bodies for
 * two StorageTransaction methods that an engine may override.
 */
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"

#include "Outside/Nimbra/QSError.h"

namespace outside::nimbra {

Result<std::vector<ShareRow>> StorageTransaction::invitationsFor(const std::string&, std::int64_t) {
    return QSMakeError(QSErrorCode::ServerRejectedRequest, "This storage cannot list an account's invitations");
}

// One record() call for each name keeps the order of `recordNames`, repeats included; the first
// failure ends the loop and discards the rows already read.
Result<std::vector<std::optional<RecordRow>>> StorageTransaction::records(const std::string& container, std::int64_t ownerID,
                                                                         const std::string& zoneName,
                                                                         const std::vector<std::string>& recordNames) {
    std::vector<std::optional<RecordRow>> rows;
    rows.reserve(recordNames.size());
    for (const auto& name : recordNames) {
        auto row = record(container, ownerID, zoneName, name);
        if (!row) return row.error();
        rows.push_back(std::move(*row));
    }
    return rows;
}

Result<std::shared_ptr<NimbraStorage>> openStorage(const std::string& description) {
    // rfind() from position 0 tests only the start of the string: "sqlite:/tmp/a" matches, and
    // substr(7) leaves "/tmp/a".
    if (description.rfind("sqlite:", 0) == 0) return openSQLiteStorage(description.substr(7));
    if (description.rfind("postgresql:", 0) == 0) return openPostgreSQLStorage(description.substr(11));
    return QSMakeError(QSErrorCode::InvalidArguments, "Storage must be sqlite:<file> or postgresql:<conninfo>");
}

}  // namespace outside::nimbra
