// The accounts list under load, over the generated accounts of the list scenarios (800,
// 10,000 and 50,000): reading every row as a scroll does, nine single selections, three
// rounds of choosing and clearing the all-accounts list, and typing the first search
// character. Beside them, the account store's reload-and-apply of 10,000 saved accounts and,
// as its baseline in the same run, the bare snapshot load of the saved-account store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AccountStore/VXAccountsListModel.h"
#include "Lockwell/AccountStore/VXItemStoreManager.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

// One environment per size, made on first use; 800 are appended one at a time as the
// scenarios do, larger sizes in one assignment (the setup is not measured).
LockwellMockEnvironment& environment(int accounts) {
    static std::map<int, std::unique_ptr<LockwellMockEnvironment>> made;
    if (auto it = made.find(accounts); it != made.end()) return *it->second;
    made.clear();
    auto env = std::make_unique<LockwellMockEnvironment>(accounts == 800 ? 200 : 0);
    if (accounts != 800) env->addMockAccounts(accounts / 4, true);
    return *made.emplace(accounts, std::move(env)).first->second;
}

void AppAccountsListScrollTest(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    auto list = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), env.accountStore());
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& account : list->primaryListAccounts.get()) {
            bytes += account.title().size() + account.userName().value_or("").size() + account.monogramTitle().size();
            bytes += static_cast<std::size_t>(account.rowBadgeKey());
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void AppAccountsListSelectionTest(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    auto list = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), env.accountStore());
    for (auto _ : state) {
        auto accounts = env.accountStore()->accounts.get();
        std::sort(accounts.begin(), accounts.end());
        for (int i = 0; i < 10; ++i) list->selectedAccountIDs.set({accounts[static_cast<std::size_t>(i)].id()});
        benchmark::DoNotOptimize(list->selectedAccountIDs.get().size());
    }
}

void AppSourceSelectionTest(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            auto list = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), env.accountStore());
            benchmark::DoNotOptimize(list->primaryListAccounts.get().size());
        }
    }
}

void AppAccountsListFirstCharacterSearchTest(benchmark::State& state) {
    auto& env = environment(static_cast<int>(state.range(0)));
    auto list = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), env.accountStore());
    auto items = env.itemStoreManager()->items.get();
    std::vector<VXItem> itemList(items.begin(), items.end());
    for (auto _ : state) {
        list->setSearchText("f");
        benchmark::DoNotOptimize(env.itemStoreManager()->filter(itemList, "f").size());
        list->setSearchText("");
    }
}

// A saved-account store with `count` accounts written straight into its secure item store.
struct FilledStore {
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<VXAccountStore> accountStore;

    explicit FilledStore(int count) {
        outside::xdg::setHomeOverrideForTesting(home.path());
        auto dir = home.path() / "vaultring";
        auto vault = *outside::vaultring::Vaultring::open({dir, true});
        auto caller = outside::vaultring::CallerIdentity::currentProcess();
        (void)vault->performTransaction([&]() -> outside::Status {
            for (int i = 0; i < count; ++i) {
                KRTSavedAccount::Fields f;
                f.uniqueIdentifier = outside::UUID::random().uuidString();
                f.user = "member" + std::to_string(i);
                f.password = "Secret-" + std::to_string(i * 104729) + "-pw";
                f.protectionSpaces = {{"login.host" + std::to_string(i % 4000) + ".example", 443, "https", ""}};
                if (i % 4 == 0) f.sharedGroupID = KRTSavedAccount::GroupID{"group" + std::to_string(i % 7)};
                auto bytes = *outside::cbor::encode(KRTSavedAccount(f).encoded());
                outside::vaultring::VaultringItem item;
                item.service = std::string(KRTSavedAccountStore::vaultringItemService);
                item.account = f.uniqueIdentifier;
                item.data.assign(bytes.begin(), bytes.end());
                if (!vault->add(caller, std::move(item))) std::abort();
            }
            return {};
        });
        vault->checkpoint();
        KRTSavedAccountStore::Options options;
        options.directory = dir;
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        store = *KRTSavedAccountStore::makeWithOptions(options);
        accountStore = VXAccountStore::make(store);
    }
    ~FilledStore() {
        accountStore.reset();
        store.reset();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
};

FilledStore& filledStore() {
    static FilledStore filled(10000);
    return filled;
}

void SavedAccountStoreSnapshotLoad(benchmark::State& state) {
    auto& s = filledStore();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store->savedAccounts().size());
        benchmark::DoNotOptimize(s.store->allRecentlyDeletedSavedAccounts());
        benchmark::DoNotOptimize(s.store->savedAccountsWithNeverSaveMarker().size());
        benchmark::DoNotOptimize(s.store->savedAccountsWithTOTPGenerators().size());
    }
    state.SetLabel("baseline");
}

void AccountStoreReloadAndApply(benchmark::State& state) {
    auto& s = filledStore();
    for (auto _ : state) {
        s.accountStore->applyReloadedAccounts(s.store->savedAccounts(), s.store->allRecentlyDeletedSavedAccounts(),
                                              s.store->savedAccountsWithNeverSaveMarker(), s.store->savedAccountsWithTOTPGenerators());
        benchmark::DoNotOptimize(s.accountStore->accounts.get().size());
    }
}

}  // namespace

BENCHMARK(AppAccountsListScrollTest)->Arg(800)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppAccountsListSelectionTest)->Arg(800)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppSourceSelectionTest)->Arg(800)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppAccountsListFirstCharacterSearchTest)->Arg(800)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SavedAccountStoreSnapshotLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(AccountStoreReloadAndApply)->Unit(benchmark::kMillisecond);
