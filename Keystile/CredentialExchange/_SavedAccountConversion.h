// One saved-account record as a credential exchange item, as hz_importableItems converts each:
// for the conversion's own tests, which read its fields one record at a time.
#pragma once

#include <optional>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

// Nothing when the record is left out. A record's passkey takes its key and extensions from the
// passkey store, exported at once; without one, a record with a passkey is left out.
std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount, KRTPasskeyStore* passkeyStore = nullptr);
