// A credentials-for-app lookup (associations, 10,000 saved accounts, 1,000 provider identities
// in a real identity store, scoring and sorting, the join of both halves) beside a baseline
// measured in the same run: a bare scan of the same account snapshot for the app's domains
// plus the same identity-store fetch, with no scoring, sorting or hand-offs. Both report their
// cost per item (account or identity looked at).
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <set>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/AppCredentials/Tests/SavedAccountsFixture.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace {

// Both totals divide evenly by the match rates used when the stores are filled (one account in
// 100, one identity in 50), so the expected result is exactly 10,000 / 100 + 1,000 / 50 = 120.
// Changing a total or a rate means keeping that division exact, or both benchmarks report an
// error.
constexpr int kAccounts = 10000;
constexpr int kIdentities = 1000;
// These must stay in step with the associatedDomains written to mail.json below: the lookup learns
// the app's domains from that record, while the baseline reads this list directly.
const std::vector<std::string> kAppDomains{"mail.bench.example", "bench.example", "links.bench.example", "bench-mail.example"};

// The identity store of one provider, reached in-process (what the identity service does).
class StoreSource : public XJProviderIdentitySource {
public:
    explicit StoreSource(std::shared_ptr<XJExternalCredentialIdentityStore> store) : store_(std::move(store)) {}
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        store_->fetchPasswordCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    // Answered by the same password fetch as above; the fixture saves only password identities, so
    // that fetch covers all the store holds here.
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        store_->fetchPasswordCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        store_->fetchPasskeyCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion c) override {
        store_->fetchAllPasskeyCredentialIdentitiesWithCompletion(std::move(c));
    }
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        store_->fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }

private:
    std::shared_ptr<XJExternalCredentialIdentityStore> store_;
};

// Everything both benchmarks read, built once. The directory is declared first and so destroyed
// last, after the members whose files lie inside it.
struct World {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> accounts;
    std::shared_ptr<XJExternalCredentialIdentityStore> identities;
    std::shared_ptr<XJLumoraCredentialStore::TestOptions> options;
    std::optional<outside::plinthor::VerifiedApplication> app;

    World() {
        std::filesystem::create_directories(dir.path() / "apps");
        // The stream is a temporary, closed at the end of this statement, so the record is
        // complete on disk before the registry is given the folder.
        std::ofstream(dir.path() / "apps" / "mail.json")
            << R"({"bundleIdentifier": "com.bench.Mail", "teamIdentifier": "TEAM", "localizedName": "Mail", "associatedDomains":
                   ["webcredentials:mail.bench.example", "webcredentials:bench.example", "applinks:links.bench.example",
                    "activitycontinuation:bench-mail.example"]})";
        auto registry = std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json");
        outside::desktop::ApplicationRegistry::setShared(registry);
        app = outside::plinthor::VerifiedApplication::fromRegistryRecord(*registry->recordForBundleIdentifier("com.bench.Mail"));

        // One account in a hundred belongs to the app's websites.
        std::vector<KRTSavedAccount::Fields> fields;
        fields.reserve(kAccounts);
        for (int i = 0; i < kAccounts; ++i) {
            std::string host = i % 100 == 0 ? kAppDomains[static_cast<std::size_t>(i / 100) % kAppDomains.size()]
                                            : "www.site" + std::to_string(i % 3000) + ".example";
            // The multiplier gives each account a different, non-empty password; the largest
            // product, 9999 * 7919, still fits in an int. The baseline counts only accounts whose
            // password isn't empty.
            fields.push_back(appcredtest::login("user" + std::to_string(i) + "@mail.example", "Password-" + std::to_string(i * 7919), {host}));
        }
        accounts = appcredtest::storeWithAccounts(dir.path() / "vault", fields);

        identities = std::make_shared<XJExternalCredentialIdentityStore>(dir.path() / "provider");
        std::promise<std::int64_t> opened;
        identities->openAndCheckIntegrity(false, true, false, 0, [&](std::int64_t s) { opened.set_value(s); });
        // Waits for the open to report back, so saving doesn't start before it and the promise
        // captured by reference outlives its callback.
        opened.get_future().get();
        XJExternalCredentialIdentityStore::IdentityList list;
        for (int i = 0; i < kIdentities; ++i) {
            // Every fiftieth identity matches, taking the domains in turn: i = 0, 50, 100 and 150
            // cover all four, and the 20 matches come to five for each domain.
            std::string service = i % 50 == 0 ? kAppDomains[static_cast<std::size_t>(i / 50) % kAppDomains.size()]
                                              : "site" + std::to_string(i) + ".example";
            list.push_back(std::make_shared<XJPasswordCredentialIdentity>(service, XJCredentialServiceIdentifierTypeDomain, std::nullopt,
                                                                          "record" + std::to_string(i), "provider" + std::to_string(i), 0));
        }
        std::promise<bool> saved;
        identities->saveCredentialIdentities(list, [&](bool ok) { saved.set_value(ok); });
        // With no identities saved, neither benchmark could reach its expected count, so the run
        // ends here.
        if (!saved.get_future().get()) std::abort();

        XJAutoFillFeatureManager::Environment env;
        // One unshared defaults object, kept in the temporary directory, stands behind all three
        // settings.
        env.sharedDefaults = env.systemBrowserDefaults = env.applicationPreferences =
            *outside::Defaults::makeUnshared("com.zantic.Lumora", dir.path() / "defaults");
        env.isInsideBrowser = [] { return false; };
        env.isPreferenceForced = [](std::string_view) { return false; };
        env.isTallykeepAppInstalled = [] { return true; };
        options = std::make_shared<XJLumoraCredentialStore::TestOptions>();
        options->savedAccountStore = accounts;
        // The factory holds its own reference to the store, so each source it makes is a new thin
        // wrapper around the same identities.
        options->makeIdentitySource = [store = identities] { return std::make_shared<StoreSource>(store); };
        options->features = std::make_shared<XJAutoFillFeatureManager>(env);
        // No agent runs beside the benchmark: no passkey request is running.
        options->passkeyRequestProbe = [](const auto&, const std::string&, std::function<void(bool)> done) { done(false); };
    }
};

// Built on the first call and shared from then on. Both benchmarks call it before their timing
// loop, which keeps the setup out of the measured time.
World& world() {
    static World w;
    return w;
}

void perItem(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * (kAccounts + kIdentities));
    // The two flags together turn the rate into seconds per item: a pass of 11 ms over the 11,000
    // items reads as 1 microsecond.
    state.counters["per_item"] =
        benchmark::Counter(kAccounts + kIdentities, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CredentialsForApp(benchmark::State& state) {
    auto& w = world();
    std::size_t found = 0;
    for (auto _ : state) {
        std::promise<std::size_t> done;
        XJLumoraCredentialStore::getCredentialsForAppWithAppID(*w.app, std::nullopt, std::nullopt, std::nullopt, w.options,
                                                               [&](XJLumoraCredentialStore::CredentialList list) { done.set_value(list.size()); });
        // Blocks until the completion has run, so a pass covers the whole lookup and the promise
        // stays alive for the callback.
        found = done.get_future().get();
    }
    // Checks the last pass only, since each one overwrites the count.
    if (found != kAccounts / 100 + kIdentities / 50) state.SkipWithError("wrong number of credentials");
    perItem(state);
}

// The floor: the same snapshot scanned for the app's high-level domains, the same fetch.
void BaselineScanAndFetch(benchmark::State& state) {
    auto& w = world();
    std::set<std::string> domains;
    // Accounts are compared by high-level domain, so the app's domains are brought to the same
    // form; one without such a form is kept as it is. The set merges those that become equal.
    for (const auto& d : kAppDomains) domains.insert(outside::highLevelDomain(d).value_or(d));
    std::size_t found = 0;
    for (auto _ : state) {
        // The fetch adds to the scan's count, so without this reset a second pass would end at 240
        // instead of 120.
        found = 0;
        for (const auto& account : w.accounts->savedAccounts()) {
            auto hld = account->highLevelDomain();
            if (hld && domains.count(*hld) && !account->password().value_or("").empty()) ++found;
        }
        std::promise<std::size_t> fetched;
        // The fetch gets the full domain list, not the reduced set used for the scan.
        w.identities->fetchPasswordCredentialIdentitiesMatchingDomains(kAppDomains, [&](auto list) { fetched.set_value(list.size()); });
        found += fetched.get_future().get();
    }
    if (found != kAccounts / 100 + kIdentities / 50) state.SkipWithError("wrong number of matches");
    perItem(state);
}

// The lookup runs on other threads: wall time is what the caller waits.
BENCHMARK(CredentialsForApp)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time here as well, so the two figures compare and time spent blocked on the fetch's future
// is counted.
BENCHMARK(BaselineScanAndFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
