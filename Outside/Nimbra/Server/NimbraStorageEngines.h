// Opens a storage engine from its description: "sqlite:<file>" or "postgresql:<conninfo>".
#pragma once

#include <memory>
#include <string>

#include "Outside/Nimbra/Server/NimbraStorage.h"

namespace outside::nimbra {

Result<std::shared_ptr<NimbraStorage>> openStorage(const std::string& description);

// The PostgreSQL engine: many server processes may share one database; pushes reach all of
// them through LISTEN/NOTIFY.
Result<std::shared_ptr<NimbraStorage>> openPostgreSQLStorage(const std::string& conninfo);

}  // namespace outside::nimbra
