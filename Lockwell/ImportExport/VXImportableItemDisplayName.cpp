#include "Lockwell/ImportExport/VXImportableItemDisplayName.h"

#include "Lockwell/Model/VXLockwellStrings.h"

// The rule lives with the item in the authorization library, whose own import tools name
// items the same way; the password manager's screens reach it under this name, with the
// texts looked up in the password manager's own string table.
std::string displayName(const HZImportableItem& item) { return item.displayTitle(VXLockwellStrings); }
