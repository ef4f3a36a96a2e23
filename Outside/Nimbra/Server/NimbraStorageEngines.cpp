#include "Outside/Nimbra/Server/NimbraStorageEngines.h"

#include "Outside/Nimbra/QSError.h"

namespace outside::nimbra {

Result<std::shared_ptr<NimbraStorage>> openStorage(const std::string& description) {
    if (description.rfind("sqlite:", 0) == 0) return openSQLiteStorage(description.substr(7));
    if (description.rfind("postgresql:", 0) == 0) return openPostgreSQLStorage(description.substr(11));
    return QSMakeError(QSErrorCode::InvalidArguments, "Storage must be sqlite:<file> or postgresql:<conninfo>");
}

}  // namespace outside::nimbra
