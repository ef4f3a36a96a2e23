// One saved-account record as a credential exchange item, as hz_importableItems converts each:
// for the conversion's own tests, which read its fields one record at a time.
#pragma once

#include <optional>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

// Nothing when the record is left out. Without a passkey store, a passkey whose key the record
// lacks leaves the item out; with one, its key and extensions are exported from there at once.
std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount, KRTPasskeyStore* passkeyStore = nullptr);
