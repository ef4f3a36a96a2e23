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

// What the exchange adds to the saved-account store class: its records as exchange items and the
// secrets of its passkeys. The store belongs to the core library below this one, which cannot
// name this library's exchange records, so the three operations are written as the tree writes
// an extension of a lower library's class: free functions with this library's prefix that take
// the store first, then the operation's own arguments and its completion.
//
// All three are asynchronous and never fail. Each runs on the store's queue, off the main
// thread; its calls into the passkey store are made one at a time, and its completion is called
// once, on the store's queue.
//
// The records as credential exchange items, in the order given: each one's password (with its
// sites as https addresses), first verification code generator, note and passkey. A record
// without a user name is left out, and so is one whose passkey has no private key. Each item and
// each field gets a fresh random identifier. Each passkey is exported
// (hz_exportPasskey), one after another in the records' order.
void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion);

// The secrets of one saved passkey: its private key and its FIDO2 extensions (both PRF secrets,
// the one used without user verification made now when missing; the stored large blob), the
// extensions absent when there are neither. A failure is logged and gives neither.
void hz_exportPasskey(const KRTSavedAccountStore& store, const KRTSavedAccount::PasskeyCredentialID& with,
                      std::function<void(std::optional<outside::crypto::SecureBytes>, std::optional<HZImportableFIDO2Extensions>)> completion);
// The private key alone (PKCS#8). A failure is logged and gives nothing.
void hz_exportPasskeyPrivateKey(const KRTSavedAccountStore& store, const KRTSavedAccount::PasskeyCredentialID& with,
                                std::function<void(std::optional<outside::crypto::SecureBytes>)> completion);

// A passkey the passkey store keeps as an item of its own: the passkey with the private key and
// the FIDO2 extensions the store exports for it, as hz_exportPasskey exports them. Nothing when
// the key cannot be had (a failure logged). Calls the store; any thread.
std::optional<HZImportableItem> hz_importableItem(const KRTVaultringPasskey& passkey, KRTPasskeyStore& passkeyStore);
// Appends to `items` the passkeys the passkey store keeps outside any sharing group that no item
// of `items` holds yet, each as an item of its own. Fails only when the store cannot be read.
outside::Status hz_appendPasskeyStoreItems(KRTPasskeyStore& passkeyStore, std::vector<HZImportableItem>& items);

// Overwrites, where they lie, the key material the conversion copied into `items` (passkey keys
// and PRF secrets) and empties it: for the exporter once the items are written.
void hz_wipeKeyMaterial(std::vector<HZImportableItem>& items);
