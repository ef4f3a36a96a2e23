// The saved-account store's records as credential exchange items: what the password manager's
// export hands to the export manager.
#pragma once

#include <functional>
#include <vector>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

// The records as credential exchange items, one per record in the given order (a record
// without any credential gives an item without credentials). Converted on the store's queue;
// the completion runs on the main queue.
void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion);
// The conversion itself, for callers already off the main queue.
HZImportableItem hz_importableItem(const KRTSavedAccount& savedAccount);
