// The security recommendations over 10,000 saved accounts (a tenth with weak passwords, a
// fifth sharing a password with an account of another site): the account store's reload of
// its recommendations (the warnings worked out again, the accounts rebuilt with theirs, the
// recommendations put in their priority groups) and the recommendations screen's model
// listing them, beside the project's warnings computation of the same store
// (KRTPasswordWarningManager, forced) and the floor, one plain pass over the store's snapshot
// finding the weak and reused passwords. The first two run on a TestScheduler, so a reload is
// over once the scheduler is idle.
//
//   SecurityRecommendationsBench --benchmark_filter='RecommendationsReload|BareWarnings|BarePass'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Tests/Support/VXAppSecurityRecommendationsModelTestAccess.h"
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
        model = VXAppSecurityRecommendationsModelTestAccess::make(accountStore, *outside::Defaults::makeUnshared("bench.security", home.path()));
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

// The floor: one plain pass over the store's snapshot grouping the accounts by password with the
// high-level domains each is saved for, then a pass flagging each account whose password is weak
// (the warnings' own rule) or saved for another domain too, and the flagged ones sorted.
void BarePassOverSnapshot(benchmark::State& state) {
    auto& f = fixture();
    struct Use {
        std::string_view domain;
        bool otherDomains = false;
    };
    std::size_t count = 0;
    for (auto _ : state) {
        const auto accounts = f.store->savedAccounts();
        std::unordered_map<std::string_view, Use> uses;
        uses.reserve(accounts.size());
        for (const auto& account : accounts) {
            if (!account->hasPasswordCredential()) continue;
            const auto& saved = account->highLevelDomainForSearch();  // kept with the account
            const std::string_view domain = saved ? std::string_view(*saved) : std::string_view();
            auto [use, added] = uses.try_emplace(*account->password(), Use{domain});
            if (!added && use->second.domain != domain) use->second.otherDomains = true;
        }
        std::vector<std::pair<int, const KRTSavedAccount*>> flagged;
        for (const auto& account : accounts) {
            if (!account->hasPasswordCredential()) continue;
            const auto& password = *account->password();
            const int issues = (KRTPasswordWarningManager::isWeakPassword(password) ? 1 : 0) | (uses[password].otherDomains ? 2 : 0);
            if (issues) flagged.emplace_back(issues, account.get());
        }
        std::sort(flagged.begin(), flagged.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second->user() < b.second->user();
        });
        count = flagged.size();
        benchmark::DoNotOptimize(flagged.data());
    }
    if (count != 3000) state.SkipWithError("wrong number of flagged accounts");
    state.SetLabel("baseline");
}

}  // namespace

BENCHMARK(RecommendationsReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWarnings)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePassOverSnapshot)->Unit(benchmark::kMillisecond);
