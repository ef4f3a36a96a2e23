// A one-time-code query for a web page with 10,000 saved accounts (1,000 of them with TOTP
// generators, 3 of them on the page's site) and a delivered code: validation, frame matching,
// saved-account matching and generated codes. Beside it, in the same run: the saved-account
// match alone (what the query cannot avoid), and a plain scan of the same snapshot for accounts
// of the host. Each reports its cost per saved account ("ns_per_account").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"
#include "SavedAccountVault.h"

namespace {

namespace fs = std::filesystem;
constexpr int kAccounts = 10000;

struct Fixture {
    fs::path dir;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider;
    outside::URL page = *outside::URL::parse("https://www.site42.example/login");

    Fixture() {
        dir = fs::temp_directory_path() / ("lumora-bench-otc-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        auto generator = *KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP");
        store = makeFilledSavedAccountStore(dir / "vaultring", kAccounts, [&generator](int i, KRTSavedAccount::Fields& f) {
            f.user = "user" + std::to_string(i) + "@mail.example";
            f.password = "Password-" + std::to_string(i * 7919);
            f.protectionSpaces = {{"www.site" + std::to_string(i % 3000) + ".example", 443, "https", ""}};
            if (i % 10 == 2) f.totpGenerators = {generator};
        });
        XJAppAutoFillOneTimeCodeProvider::Environment env;
        env.inbox = *outside::desktop::OneTimeCodeInbox::open({dir / "inbox", std::chrono::nanoseconds(0)});
        env.savedAccountStore = store;
        env.sharedDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
        env.applicationRegistry = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<fs::path>{dir / "apps"}, dir / "e.json");
        env.autoFillUsesSystemPasswordStore = [] { return true; };
        provider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, env);
        (void)env.inbox->deliverMessage("Your code: 123456\n\n@www.site42.example #123456", "+15550100", outside::dispatch::wallNow());
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void perAccount(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kAccounts);
    state.counters["ns_per_account"] =
        benchmark::Counter(static_cast<double>(kAccounts) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OneTimeCodeQuery10k(benchmark::State& state) {
    auto& f = fixture();
    std::size_t codes = 0;
    for (auto _ : state) {
        auto result = f.provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({f.page}, 1);
        codes = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    if (codes < 2) state.SkipWithError("expected the delivered code and a generated one");
    perAccount(state);
}

// The saved-account match the query asks for, alone.
void BaselineSavedAccountMatch10k(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        KRTSavedAccountMatchCriteria criteria(f.page, 19, KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt);
        auto result = f.store->savedAccountsMatchingCriteria(criteria);
        benchmark::DoNotOptimize(result.exactMatches.data());
    }
    perAccount(state);
}

// The floor: one pass over the snapshot comparing each account's first host.
void BaselineHostScan10k(benchmark::State& state) {
    auto& f = fixture();
    const auto accounts = f.store->savedAccounts();
    const std::string host = *f.page.host();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& a : accounts) found += !a->protectionSpaces().empty() && a->protectionSpaces().front().host == host;
        benchmark::DoNotOptimize(found);
    }
    perAccount(state);
}

}  // namespace

BENCHMARK(OneTimeCodeQuery10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineSavedAccountMatch10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineHostScan10k)->Unit(benchmark::kMicrosecond);
