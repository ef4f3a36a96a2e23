#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"

namespace outside::nimbra {

Result<std::shared_ptr<NimbraStorage>> openPostgreSQLStorage(const std::string&) {
    return QSMakeError(QSErrorCode::InternalError, "PostgreSQL storage is not available in this build");
}

}  // namespace outside::nimbra
