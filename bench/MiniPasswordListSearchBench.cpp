// The compact password list's search over 10,000 saved accounts and a few networks: one
// keystroke (the search text set, the accounts and networks filtered off the main queue, the
// results published), beside the item store manager's filter of the same items alone (what
// every search of the password manager shares) and a plain case-insensitive substring scan of
// the accounts' titles and user names, lowered once, the floor. The keystrokes type "member12" and back again, so short
// prefixes (many results) and longer ones (few) both count.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

constexpr int kAccounts = 10000;

VXAccount accountAt(int i) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "account-" + std::to_string(i);
    fields.user = "member" + std::to_string(i) + "@mail.example";
    fields.password = "Mini-" + std::to_string(i * 104729) + "-pw";
    outside::marrowin::ProtectionSpace space;
    space.host = "www.site" + std::to_string(i % 3000) + ".example";
    fields.protectionSpaces = {space};
    if (i % 4 == 0) fields.customTitle = "Account " + std::to_string(i);
    fields.creationDate = outside::Date{5000.0 + i};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

struct Fixture {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()};
    std::shared_ptr<VXZadoDiroverozState> state;

    Fixture() {
        std::vector<VXAccount> accounts;
        accounts.reserve(kAccounts);
        for (int i = 0; i < kAccounts; ++i) accounts.push_back(accountAt(i));
        environment.accountStore()->accounts.set(std::move(accounts));
        std::vector<VXWiFiNetwork> networks;
        for (int i = 0; i < 20; ++i) {
            VXWiFiNetwork network;
            network.id = {"net-" + std::to_string(i)};
            network.ssid = "Network " + std::to_string(i);
            networks.push_back(network);
        }
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), std::move(networks));
        VXZadoDiroverozState::Services services;
        services.approvedWebcredshareEntries = [](const std::optional<std::string>&, std::function<void(XJWebcredshareDatabaseEntryList)> done) {
            done({});
        };
        state = VXZadoDiroverozState::make(false, services);
        scheduler.runUntilIdle();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::vector<std::string>& keystrokes() {
    static const std::vector<std::string> typed = [] {
        const std::string word = "member12";
        std::vector<std::string> out;
        for (std::size_t n = 1; n <= word.size(); ++n) out.push_back(word.substr(0, n));
        for (std::size_t n = word.size() - 1; n >= 1; --n) out.push_back(word.substr(0, n));
        return out;
    }();
    return typed;
}

void MiniListKeystroke(benchmark::State& state) {
    auto& f = fixture();
    std::size_t next = 0;
    for (auto _ : state) {
        f.state->searchText.set(keystrokes()[next++ % keystrokes().size()]);
        f.scheduler.runUntilIdle();
        benchmark::DoNotOptimize(f.state->listedItems.snapshot());
    }
    state.counters["accounts"] = kAccounts;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The floor: the titles and user names lowered once, as a list keeps them for searching, and
// each keystroke's text lowered and found in them.
void BaselineSubstringScan(benchmark::State& state) {
    auto& f = fixture();
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& account : f.environment.accountStore()->accounts.get())
        rows.emplace_back(lowered(account.effectiveTitle()), lowered(account.userName().value_or("")));
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string text = lowered(keystrokes()[next++ % keystrokes().size()]);
        std::size_t hits = 0;
        for (const auto& [title, user] : rows) hits += title.find(text) != std::string::npos || user.find(text) != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["accounts"] = static_cast<double>(rows.size());
}

void BaselineItemFilter(benchmark::State& state) {
    auto& f = fixture();
    std::vector<VXItem> items;
    for (const auto& account : f.environment.accountStore()->accounts.get()) items.emplace_back(account);
    for (const auto& network : f.environment.itemStoreManager()->wifiStore()->savedNetworks.get()) items.emplace_back(network);
    std::size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.environment.itemStoreManager()->filter(items, keystrokes()[next++ % keystrokes().size()]));
    state.counters["accounts"] = kAccounts;
}

BENCHMARK(MiniListKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineItemFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineSubstringScan)->Unit(benchmark::kMicrosecond);

}  // namespace
