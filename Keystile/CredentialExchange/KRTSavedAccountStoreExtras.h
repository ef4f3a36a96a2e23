// The saved-account store's records as credential exchange items: what the password manager's
// export hands to the export manager.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

// The records as credential exchange items in the given order: its password (with the sites as
// https addresses), first verification code generator, note and passkey. A record without a user
// name is left out, and so is one whose passkey has no private key. Each item and each field gets
// a fresh random identifier. Converted on the store's queue; the completion runs on the main
// queue. It never fails.
void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion);
// The conversion of one record (nothing when it is left out), for callers off the main queue.
std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount);
