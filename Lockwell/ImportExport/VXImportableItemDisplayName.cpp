#include "Lockwell/ImportExport/VXImportableItemDisplayName.h"

// The rule lives with the item in the authorization library, whose own import tools name
// items the same way; the password manager's screens reach it under this name.
std::string displayName(const HZImportableItem& item) { return item.displayTitle(); }
