// Cold start of the password manager's main window state: a fresh dependency store over a
// saved-account store that already holds 10,000 or 50,000 accounts, then the app root model,
// measured until the item store has loaded its items (freeing it all afterwards is outside the
// timing, as for the baseline). Beside it, as its baseline in the same run, the account store
// alone loading the same saved-account store.
//
// Everything lives in a private home; the main queue and the store's queues are driven by a
// test scheduler on this thread, so each figure is the work itself, without thread hand-offs.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"
#include "SavedAccountVault.h"

namespace {

// The scheduler and the private home outlive every store below.
struct Harness {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    Harness() { outside::xdg::setHomeOverrideForTesting(home.path()); }
    ~Harness() { outside::xdg::setHomeOverrideForTesting(std::nullopt); }
};

Harness& harness() {
    static Harness made;
    return made;
}

// A saved-account store with `count` accounts written straight into its secure item store.
std::shared_ptr<KRTSavedAccountStore> filledStore(int count) {
    static std::map<int, std::shared_ptr<KRTSavedAccountStore>> made;
    if (auto it = made.find(count); it != made.end()) return it->second;
    made.clear();  // one size at a time
    auto dir = harness().home.path() / ("vaultring-" + std::to_string(count));
    auto store = makeFilledSavedAccountStore(dir, count, [](int i, KRTSavedAccount::Fields& f) {
        f.user = "member" + std::to_string(i);
        f.password = "Secret-" + std::to_string(i * 104729) + "-pw";
        f.protectionSpaces = {{"login.host" + std::to_string(i % 4000) + ".example", 443, "https", ""}};
    });
    harness().scheduler.runUntilIdle();
    if (store->savedAccounts().size() != static_cast<std::size_t>(count)) std::abort();
    return made.emplace(count, store).first->second;
}

void AppRootModelColdStart(benchmark::State& state) {
    auto savedAccounts = filledStore(static_cast<int>(state.range(0)));
    auto& scheduler = harness().scheduler;
    for (auto _ : state) {
        VXDependencyStore::Makers makers;
        makers.itemStoreManager = [&] { return VXItemStoreManager::make(VXAccountStore::make(savedAccounts), VXWiFiNetworksStore::make()); };
        auto dependencies = std::make_unique<VXDependencyStore>(std::move(makers));
        // Ended with the rest below, outside the timing: its overrides hold the last
        // references to the stores, whose freeing is no part of the start.
        std::optional<VXDependencyStoreProxy::Scope> scope;
        scope.emplace(VXDependencyStoreProxy()
                          .overriding(VXDependencyKeyPaths::itemStoreManager, dependencies->itemStoreManager())
                          .overriding(VXDependencyKeyPaths::accountStore, dependencies->accountStore())
                          .overriding(VXDependencyKeyPaths::wifiStore, dependencies->wifiStore())
                          .overriding(VXDependencyKeyPaths::groupsStore, dependencies->groupsStore())
                          .overriding(VXDependencyKeyPaths::tipsStore, dependencies->tipsStore())
                          .overriding(VXDependencyKeyPaths::appDefaults, dependencies->appDefaults())
                          .overriding(VXDependencyKeyPaths::notificationManager, dependencies->notificationManager()));
        auto root = VXAppRootModel::make();
        auto items = dependencies->itemStoreManager();
        if (!scheduler.runUntil([&] { return items->hasLoadedItems.get(); })) state.SkipWithError("items never loaded");
        benchmark::DoNotOptimize(items->items.snapshot()->size());
        state.PauseTiming();
        root.reset();
        items.reset();
        scope.reset();
        dependencies.reset();
        scheduler.runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["accounts"] = static_cast<double>(state.range(0));
}

void AccountStoreLoad(benchmark::State& state) {
    auto savedAccounts = filledStore(static_cast<int>(state.range(0)));
    auto& scheduler = harness().scheduler;
    for (auto _ : state) {
        auto accountStore = VXAccountStore::make(savedAccounts);
        if (!scheduler.runUntil([&] { return accountStore->hasLoadedAccounts.get(); })) state.SkipWithError("accounts never loaded");
        benchmark::DoNotOptimize(accountStore->accounts.snapshot()->size());
        state.PauseTiming();
        accountStore.reset();
        scheduler.runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["accounts"] = static_cast<double>(state.range(0));
    state.SetLabel("baseline");
}

}  // namespace

// Each size runs its baseline right before the root model, over the same store.
BENCHMARK(AccountStoreLoad)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(AppRootModelColdStart)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(AccountStoreLoad)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(AppRootModelColdStart)->Arg(50000)->Unit(benchmark::kMillisecond);
