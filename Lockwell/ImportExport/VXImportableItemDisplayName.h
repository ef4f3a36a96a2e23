// The short name the import screens give an item arriving from another password manager: its
// title (an https address stands for its site's registrable domain, an android address for the
// scope's first app); for an untitled item, what its credentials say it is. Never empty.
// Computed at each call; any thread.
#pragma once

#include <string>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

std::string displayName(const HZImportableItem& item);
