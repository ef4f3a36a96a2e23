// The personal accounts that a shared group already holds, found in a store of 50,000
// accounts (40,000 personal, 10,000 in the group, 2,000 of the personal ones duplicates),
// beside one hash-map pass over the same keys (site and user name) made beforehand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "SavedAccountVault.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

constexpr int kAccounts = 50000;
constexpr int kInGroup = 10000;
constexpr int kDuplicates = 2000;
const KRTSavedAccount::GroupID kGroup{"family"};

// Record i: the first kInGroup are the group's; the personal ones from kInGroup on repeat the
// first kDuplicates of them.
void fill(int i, KRTSavedAccount::Fields& f) {
    const bool inGroup = i < kInGroup;
    const int of = inGroup ? i : (i - kInGroup < kDuplicates ? i - kInGroup : i);
    outside::marrowin::ProtectionSpace space;
    space.host = "site" + std::to_string(of) + ".example";
    f.protectionSpaces = {space};
    f.user = "user" + std::to_string(of);
    f.password = "Horse-" + std::to_string(of) + "-Battery";
    if (inGroup) f.sharedGroupID = kGroup;
}

struct Fixture {
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<KRTSavedAccountStore> store = makeFilledSavedAccountStore(directory.path(), kAccounts, fill);
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void DuplicateAccounts50k(benchmark::State& state) {
    auto& store = *fixture().store;
    for (auto _ : state) {
        auto found = store.duplicateAccountsWithGroupID(kGroup);
        if (found.size() != kDuplicates) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}

// The first walk after the store is opened, which also makes the keys it keeps beside the
// records: what a walk costs once, where later ones read only the records that changed.
void DuplicateAccounts50kFirstWalk(benchmark::State& state) {
    auto& fixture = ::fixture();
    std::shared_ptr<KRTSavedAccountStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();  // the last one's release left out too
        KRTSavedAccountStore::Options options;
        options.directory = fixture.directory.path();
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        store = *KRTSavedAccountStore::makeWithOptions(options);
        store->savedAccounts();  // the snapshot's order, which every walk reads, made beforehand
        state.ResumeTiming();
        auto found = store->duplicateAccountsWithGroupID(kGroup);
        if (found.size() != kDuplicates) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}

// A walk after one record was written (a personal duplicate's note changed between walks), as
// the duplicates list walks again after every change of the store.
void DuplicateAccounts50kAfterAChange(benchmark::State& state) {
    auto& store = *fixture().store;
    store.duplicateAccountsWithGroupID(kGroup);  // the keys made
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(store.duplicateAccountsWithGroupID(kGroup).front());
        request->notesEntry = "note " + std::to_string(++round);
        std::promise<bool> changed;
        store.changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr account) { changed.set_value(account != nullptr); });
        auto written = changed.get_future();
        if (written.wait_for(std::chrono::seconds(30)) != std::future_status::ready || !written.get()) {
            state.SkipWithError("the change was not written");
            break;
        }
        state.ResumeTiming();
        auto found = store.duplicateAccountsWithGroupID(kGroup);
        if (found.size() != kDuplicates) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}

// The floor: the keys of the same records as strings, the group's put in a set, each
// personal one looked up once.
void BareHashMapPass50k(benchmark::State& state) {
    std::vector<std::string> groupKeys, personalKeys;
    for (int i = 0; i < kAccounts; ++i) {
        KRTSavedAccount::Fields f;
        fill(i, f);
        auto key = f.protectionSpaces.front().host + '\0' + *f.user;
        (f.sharedGroupID ? groupKeys : personalKeys).push_back(std::move(key));
    }
    for (auto _ : state) {
        std::unordered_set<std::string_view> inGroup(groupKeys.begin(), groupKeys.end());
        std::vector<const std::string*> found;
        for (const auto& key : personalKeys)
            if (inGroup.contains(key)) found.push_back(&key);
        if (found.size() != kDuplicates) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}

}  // namespace

BENCHMARK(DuplicateAccounts50k)->Unit(benchmark::kMillisecond);
BENCHMARK(DuplicateAccounts50kFirstWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(DuplicateAccounts50kAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BareHashMapPass50k)->Unit(benchmark::kMillisecond);
