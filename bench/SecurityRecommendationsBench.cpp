// The security recommendations over 10,000 saved accounts (a tenth with weak passwords, a
// fifth sharing a password with an account of another site): the account store's reload of
// its recommendations (the warnings worked out again, the accounts rebuilt with theirs, the
// recommendations put in their priority groups) and the recommendations screen's model
// listing them, beside the floor, the bare warnings computation of the same store
// (KRTPasswordWarningManager, forced). Both run on a TestScheduler, so a reload is over once
// the scheduler is idle.
//
//   SecurityRecommendationsBench --benchmark_filter='RecommendationsReload|BareWarnings'
#include <benchmark/benchmark.h>

#include <string>

#include "Lockwell/Model/VXAccountStore.h"
#include "SavedAccountVault.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

constexpr int kAccounts = 10000;

std::string passwordAt(int i) {
    if (i % 10 == 0) return "pw" + std::to_string(i);                       // weak
    if (i % 5 == 1) return "Shared-Strong-Pass-" + std::to_string(i / 50);  // reused across sites
    return "Unique-Strong-Pass-" + std::to_string(i * 104729);
}

struct Fixture {
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<VXAccountStore> accountStore;
    std::shared_ptr<VXAppSecurityRecommendationsModel> model;
    std::shared_ptr<KRTPasswordWarningManager> manager;

    Fixture() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        store = makeFilledSavedAccountStore(home.path() / "vaultring", kAccounts, [](int i, KRTSavedAccount::Fields& f) {
            f.user = "member" + std::to_string(i);
            f.password = passwordAt(i);
            f.protectionSpaces = {{"login.site" + std::to_string(i) + ".example", 443, "https", ""}};
        });
        accountStore = VXAccountStore::make(store);
        scheduler.runUntilIdle();
        model = VXAppSecurityRecommendationsModel::make(accountStore, *outside::Defaults::makeUnshared("bench.security", home.path()));
        manager = KRTPasswordWarningManager::make(store, nullptr, *outside::Defaults::makeUnshared("bench.warnings", home.path()));
        scheduler.runUntilIdle();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void RecommendationsReload(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        f.accountStore->reloadSecurityRecommendations();
        f.scheduler.runUntilIdle();
        f.model->updateRecommendations();
        benchmark::DoNotOptimize(f.model->allRecommendations.get().size());
    }
    // 1,000 weak and 2,000 reused.
    if (f.model->allRecommendations.get().size() != 3000) state.SkipWithError("wrong number of recommendations");
    state.counters["recommendations"] = static_cast<double>(f.model->allRecommendations.get().size());
}

void BareWarnings(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state) {
        f.manager->getAllWarningsForcingUpdate(true, [&](auto warnings, auto) { count = warnings ? warnings->size() : 0; });
        f.scheduler.runUntilIdle();
        benchmark::DoNotOptimize(count);
    }
    if (count != 3000) state.SkipWithError("wrong number of warnings");
    state.SetLabel("baseline");
}

}  // namespace

BENCHMARK(RecommendationsReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWarnings)->Unit(benchmark::kMillisecond);
