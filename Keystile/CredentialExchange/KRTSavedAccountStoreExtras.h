// The saved-account store's records as credential exchange items: what the password manager's
// export hands to the export manager.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

// What the exchange adds to the saved-account store: the store's records as exchange items and
// the secrets of its passkeys. These are free functions taking the store: the store belongs to
// the core library below this one, which cannot name this library's exchange records.
//
// The records as credential exchange items in the given order: its password (with the sites as
// https addresses), first verification code generator, note and passkey. A record without a user
// name is left out, and so is one whose passkey has no private key. Each item and each field gets
// a fresh random identifier. Converted on the store's queue; the completion runs on the main
// queue. It never fails. The records' passkeys take their FIDO2 extensions (and a missing key)
// from the store's passkey store, as hz_importableItem does; nothing but the records' own items
// is handed back.
void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion);
// The conversion of one record (nothing when it is left out), for callers off the main queue.
// With a passkey store, the record's passkey carries the FIDO2 extensions the store keeps for it,
// and a passkey whose key the record lacks takes the key the store exports (the item is left
// out when there is none).
std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount, KRTPasskeyStore* passkeyStore = nullptr);

// The secrets of one saved passkey: its private key and its FIDO2 extensions (both PRF secrets,
// the one used without user verification made now when missing; the stored large blob), the
// extensions absent when there are neither. Never fails: a failure is logged and gives neither.
// Calls the store's passkey store; any thread.
struct HZExportedPasskey {
    std::optional<outside::crypto::SecureBytes> privateKey;
    std::optional<HZImportableFIDO2Extensions> fido2Extensions;
};
HZExportedPasskey hz_exportPasskey(const KRTSavedAccountStore& store, const KRTSavedAccount::PasskeyCredentialID& credentialID);
// The private key alone (PKCS#8). Never fails: a failure is logged and gives nothing.
std::optional<outside::crypto::SecureBytes> hz_exportPasskeyPrivateKey(const KRTSavedAccountStore& store,
                                                                      const KRTSavedAccount::PasskeyCredentialID& credentialID);

// A passkey the passkey store keeps as an item of its own: the passkey with the private key the
// store exports and its FIDO2 extensions (the stored large blob). Nothing when the key cannot
// be had (logged). Calls the store; any thread.
std::optional<HZImportableItem> hz_importableItem(const KRTVaultringPasskey& passkey, KRTPasskeyStore& passkeyStore);
// Appends to `items` the passkeys the passkey store keeps outside any sharing group that no item
// of `items` holds yet, each as an item of its own. Fails only when the store cannot be read.
outside::Status hz_appendPasskeyStoreItems(KRTPasskeyStore& passkeyStore, std::vector<HZImportableItem>& items);

// Overwrites, where they lie, the key material the conversion copied into `items` (passkey keys
// and PRF secrets) and empties it: for the exporter once the items are written.
void hz_wipeKeyMaterial(std::vector<HZImportableItem>& items);
