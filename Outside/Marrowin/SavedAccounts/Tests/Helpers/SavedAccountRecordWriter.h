// Writes one saved-account record straight into a secure item store, as another writer of
// the same store would (the sync of a shared group, a sign-in flow in another process). A
// saved-account store on that directory sees it on its next look for outside changes. For
// tests: it lets them hold records that no write of the saved-account store makes, such as
// an account another group member contributed.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::testing {

// The item of account `account` holding `bytes` as its record, whatever they are (a damaged
// record, one of another version); answers the item's persistent identifier.
inline Result<std::string> writeSavedAccountItem(const std::filesystem::path& directory, const std::string& account,
                                                 std::span<const std::uint8_t> bytes) {
    auto vault = vaultring::Vaultring::open({.directory = directory});
    if (!vault) return vault.error();
    vaultring::VaultringItem item;
    item.service = std::string(KRTSavedAccountStore::vaultringItemService);
    item.account = account;
    item.accessGroup = std::string(vaultring::kSavedAccountsAccessGroup);
    item.data = crypto::SecureBytes(bytes.begin(), bytes.end());
    auto added = (*vault)->add(vaultring::CallerIdentity::currentProcess(), std::move(item));
    if (!added) return added.error();
    return added->persistentID;
}

inline Status writeSavedAccountRecord(const std::filesystem::path& directory, KRTSavedAccount::Fields fields) {
    auto encoded = cbor::encode(KRTSavedAccount(fields).encoded());
    if (!encoded) return encoded.error();
    auto written = writeSavedAccountItem(directory, fields.uniqueIdentifier, *encoded);
    if (!written) return written.error();
    return {};
}

}  // namespace outside::testing
