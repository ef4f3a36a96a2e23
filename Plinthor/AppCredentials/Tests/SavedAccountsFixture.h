// Saved accounts written straight into a private secure item store, and a saved-account store
// opened on it, for the app-credential tests and benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/Vaultring.h"

namespace appcredtest {

inline KRTSavedAccount::Fields login(std::string user, std::string password, std::vector<std::string> hosts) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = outside::UUID::random().uuidString();
    f.user = std::move(user);
    f.password = std::move(password);
    for (auto& h : hosts) f.protectionSpaces.push_back({std::move(h), 443, "https", ""});
    f.creationDate = f.lastModifiedDate = outside::Date{1000.0};
    return f;
}

// Writes the accounts in one transaction and opens a store on them (no polling for changes).
inline std::shared_ptr<KRTSavedAccountStore> storeWithAccounts(const std::filesystem::path& directory,
                                                               const std::vector<KRTSavedAccount::Fields>& accounts) {
    auto vault = outside::vaultring::Vaultring::open({directory, true});
    if (!vault) std::abort();
    auto caller = outside::vaultring::CallerIdentity::currentProcess();
    auto written = (*vault)->performTransaction([&]() -> outside::Status {
        for (const auto& f : accounts) {
            auto bytes = outside::cbor::encode(KRTSavedAccount(f).encoded());
            if (!bytes) return bytes.error();
            outside::vaultring::VaultringItem item;
            item.service = std::string(KRTSavedAccountStore::vaultringItemService);
            item.account = f.uniqueIdentifier;
            item.data.assign(bytes->begin(), bytes->end());
            if (auto added = (*vault)->add(caller, std::move(item)); !added) return added.error();
        }
        return {};
    });
    if (!written.ok()) std::abort();
    KRTSavedAccountStore::Options options;
    options.directory = directory;
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    if (!store) std::abort();
    return *store;
}

}  // namespace appcredtest
