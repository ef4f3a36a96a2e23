// Saved accounts written straight into a new secure item store (one transaction, then a
// checkpoint), and the saved-account store opened over it: the benchmarks' filled stores.
// `fill` sets each record's fields from its number; the identifier is a fresh UUID.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/Vaultring.h"

// One account written bare as the store keeps it: its encoded record as a secure item.
inline void addEncodedSavedAccount(outside::vaultring::Vaultring& vault, const outside::vaultring::CallerIdentity& caller,
                                   const KRTSavedAccount::Fields& f) {
    auto bytes = *outside::cbor::encode(KRTSavedAccount(f).encoded());
    outside::vaultring::VaultringItem item;
    item.service = std::string(KRTSavedAccountStore::vaultringItemService);
    item.account = f.uniqueIdentifier;
    item.data.assign(bytes.begin(), bytes.end());
    if (!vault.add(caller, std::move(item))) std::abort();
}

inline std::shared_ptr<KRTSavedAccountStore> makeFilledSavedAccountStore(const std::filesystem::path& directory, int count,
                                                                         const std::function<void(int, KRTSavedAccount::Fields&)>& fill) {
    auto vault = *outside::vaultring::Vaultring::open({directory, true});
    auto caller = outside::vaultring::CallerIdentity::currentProcess();
    (void)vault->performTransaction([&]() -> outside::Status {
        for (int i = 0; i < count; ++i) {
            KRTSavedAccount::Fields f;
            f.uniqueIdentifier = outside::UUID::random().uuidString();
            fill(i, f);
            addEncodedSavedAccount(*vault, caller, f);
        }
        return {};
    });
    vault->checkpoint();
    KRTSavedAccountStore::Options options;
    options.directory = directory;
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    return *KRTSavedAccountStore::makeWithOptions(options);
}
