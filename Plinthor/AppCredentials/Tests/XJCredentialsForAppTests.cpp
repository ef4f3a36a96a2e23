#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Plinthor/AppCredentials/Tests/AppCredentialsTestSupport.h"
#include "Plinthor/AppCredentials/Tests/SavedAccountsFixture.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace {

using namespace std::chrono_literals;
using appcredtest::login;
using outside::plinthor::VerifiedApplication;
using Store = XJLumoraCredentialStore;

// Provider identities held in memory; answers at once, or keeps the reply back to stall.
class FakeSource : public XJProviderIdentitySource {
public:
    std::vector<XJCredentialIdentityPtr> identities;
    std::vector<std::string> kindsAskedFor;  // "passwords" or "all", per domain fetch
    bool stall = false;
    FetchCompletion heldBack;
    std::vector<std::string> askedFor;

    void answer(std::vector<std::string> domains, FetchCompletion completion) {
        askedFor = domains;
        std::vector<XJCredentialIdentityPtr> found;
        for (const auto& i : identities) {
            if (std::find(domains.begin(), domains.end(), i->serviceIdentifier()) != domains.end()) found.push_back(i);
        }
        if (stall) {
            heldBack = [completion, found](std::vector<XJCredentialIdentityPtr>) { completion(found); };
        } else {
            completion(found);
        }
    }
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        kindsAskedFor.push_back("passwords");
        answer(d, c);
    }
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        kindsAskedFor.push_back("all");
        answer(d, c);
    }
    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override { answer(d, c); }
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion c) override { c(identities); }
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override { answer(d, c); }
};

XJCredentialIdentityPtr identity(std::string service, std::string user, std::int64_t kind = XJCredentialServiceIdentifierTypeDomain) {
    return std::make_shared<XJPasswordCredentialIdentity>(std::move(service), kind, std::nullopt, "r-" + user, std::move(user), 0);
}

class CredentialsForApp : public ::testing::Test {
protected:
    void SetUp() override {
        registry.app("com.example.Mail", "Mail",
                     R"(["webcredentials:mail.example.com", "applinks:shop.example.org", "activitycontinuation:example.com"])");
        registry.app("com.example.Other", "Other", "[]");
        registry.app("com.example.Browser", "Browser", "[]", R"("entitlements": {"com.zantic.developer.web-browser": true}, )");
        registry.install();

        auto recent = login("f", "pf", {"example.com"});
        recent.lastUsedDate = outside::Date{5000.0};
        auto never = login("never", "x", {"example.com"});
        never.userIsNeverSaveMarker = true;
        auto app = login("e", "pe", {});
        app.additionalSites = {KRTSavedAccountAppURL::appURLForAppID("TEAM.com.example.Mail", std::string("Mail"))->absoluteString()};
        auto www = login("w", "pw", {"www.example.com"});
        store = appcredtest::storeWithAccounts(dir / "vault", {login("a", "pa", {"mail.example.com"}), login("b", "pb", {"example.com"}),
                                                               login("c", "pc", {"shop.example.org"}), login("d", "pd", {"other.example.net"}),
                                                               login("empty", "", {"example.com"}), recent, never, app, www});

        XJAutoFillFeatureManager::Environment env;
        env.sharedDefaults = env.systemBrowserDefaults = env.applicationPreferences =
            *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
        env.isInsideBrowser = [] { return false; };
        env.isPreferenceForced = [](std::string_view) { return false; };
        env.isTallykeepAppInstalled = [] { return true; };
        features = std::make_shared<XJAutoFillFeatureManager>(env);

        source = std::make_shared<FakeSource>();
        source->identities = {identity("mail.example.com", "p1"), identity("TEAM.com.example.Mail", "p2", XJCredentialServiceIdentifierTypeApp),
                              identity("other.example.net", "p3")};
        options = makeOptions(false);
    }
    // A reply held back holds the source that holds it.
    void TearDown() override { source->heldBack = nullptr; }
    std::shared_ptr<Store::TestOptions> makeOptions(bool requesterEntitled) {
        auto o = std::make_shared<Store::TestOptions>();
        o->savedAccountStore = store;
        o->makeIdentitySource = [s = source] { return s; };
        o->features = features;
        o->passkeyRequestProbe = [this](const auto&, const std::string&, std::function<void(bool)> done) { done(passkeyRequestRunning); };
        outside::desktop::BundleRecord requester;
        requester.bundleIdentifier = "com.zantic.Agent";
        if (requesterEntitled) requester.entitlements.emplace("com.zantic.authentication-services.access-credential-identities", true);
        o->requester = VerifiedApplication::fromRegistryRecord(requester);
        return o;
    }
    VerifiedApplication app(const std::string& id) {
        return VerifiedApplication::fromRegistryRecord(*registry.applications->recordForBundleIdentifier(id));
    }
    // Starts a lookup; the answer lands in `answer` once the scheduler runs it.
    void lookup(const std::string& id, std::optional<std::vector<std::string>> verified = std::nullopt,
                std::optional<outside::URL> url = std::nullopt) {
        answers = 0;
        Store::getCredentialsForAppWithAppID(app(id), std::nullopt, verified, url, options, [this](Store::CredentialList list) {
            ++answers;
            answer = std::move(list);
        });
    }
    std::vector<std::string> users() const {
        std::vector<std::string> out;
        for (const auto& c : answer) out.push_back(c->user());
        return out;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    appcredtest::Registry registry;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<XJAutoFillFeatureManager> features;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<Store::TestOptions> options;
    Store::CredentialList answer;
    int answers = 0;
    bool passkeyRequestRunning = false;  // what the stand-in agent answers
};

TEST_F(CredentialsForApp, ProvidersFirstThenSavedAccountsInScoredOrder) {
    lookup("com.example.Mail");
    scheduler.runUntilIdle();
    ASSERT_EQ(answers, 1);
    // mail.example.com scores 6 (web credentials), shop.example.org 2 (app links), example.com 1
    // (another service; the recently used account first), the app's own account 0.
    EXPECT_EQ(users(), (std::vector<std::string>{"p1", "p2", "a", "c", "f", "b", "w", "e"}));
    EXPECT_TRUE(answer[0]->isExternal());
    EXPECT_EQ(answer[2]->requestedHost(), "mail.example.com");  // the first entry's domain
    EXPECT_TRUE(answer.back()->isForAppID());
    EXPECT_EQ(source->askedFor, (std::vector<std::string>{"mail.example.com", "shop.example.org", "example.com", "TEAM.com.example.Mail"}));
}

TEST_F(CredentialsForApp, AStalledProviderIsLeftOutAfterItsWait) {
    source->stall = true;
    lookup("com.example.Mail");
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 0);
    scheduler.advance(Store::providerCredentialsTimeout - 1ms);
    EXPECT_EQ(answers, 0);
    scheduler.advance(1ms);
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(users(), (std::vector<std::string>{"a", "c", "f", "b", "w", "e"}));
    // The reply that comes after the wait touches nothing and answers nothing.
    source->heldBack({});
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer.size(), 6u);
}

TEST_F(CredentialsForApp, AStalledAgentHoldsTheCallerForItsWaitAtMost) {
    std::function<void(bool)> heldBack;
    options->passkeyRequestProbe = [&](const auto&, const std::string&, std::function<void(bool)> done) { heldBack = done; };
    options->passkeyRequestProbeTimeout = 20ms;
    source->stall = true;
    const auto started = std::chrono::steady_clock::now();
    lookup("com.example.Mail");
    // The lookup came back once the probe's wait was over, and goes on as if no request ran.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
    EXPECT_EQ(answers, 0);
    scheduler.advance(Store::providerCredentialsTimeout);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(source->kindsAskedFor, std::vector<std::string>{"passwords"});
    heldBack(true);  // too late to matter
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 1);
}

TEST_F(CredentialsForApp, ARunningPasskeyRequestAsksProvidersForEveryKindOfIdentity) {
    const std::pair<bool, const char*> cases[] = {{false, "passwords"}, {true, "all"}};
    for (const auto& [running, kinds] : cases) {
        passkeyRequestRunning = running;
        source->kindsAskedFor.clear();
        lookup("com.example.Mail");
        scheduler.runUntilIdle();
        ASSERT_EQ(answers, 1) << kinds;
        EXPECT_EQ(source->kindsAskedFor, std::vector<std::string>{kinds});
    }
}

// One named service of the test's own directory (made with one): it answers one selector of
// `interface` with `answer` and keeps the arguments of each call.
class OneAnswerService : public outside::ipc::ListenerDelegate {
public:
    OneAnswerService(std::shared_ptr<const outside::ipc::Interface> interface, std::string selector, outside::Value::Array answer)
        : interface_(std::move(interface)), selector_(std::move(selector)), answer_(std::move(answer)) {}
    static std::shared_ptr<OneAnswerService> start(std::string_view name, std::shared_ptr<const outside::ipc::Interface> interface,
                                                   std::string selector, outside::Value::Array answer) {
        auto service = std::make_shared<OneAnswerService>(std::move(interface), std::move(selector), std::move(answer));
        auto listener = outside::ipc::Listener::makeForService(std::string(name));
        EXPECT_TRUE(listener.ok()) << listener.error().debugDescription();
        if (!listener.ok()) return nullptr;
        service->listener_ = *listener;
        service->listener_->setDelegate(service);
        service->listener_->resume();
        return service;
    }
    void stop() { listener_->invalidate(); }
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(selector_, [this](outside::ipc::Invocation& i) {
            {
                std::lock_guard l(mutex_);
                calls_.push_back(i.arguments);
            }
            i.reply(answer_);
        });
        connection->setExportedInterface(interface_);
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
    std::vector<outside::Value::Array> calls() {
        std::lock_guard l(mutex_);
        return calls_;
    }

private:
    std::shared_ptr<const outside::ipc::Interface> interface_;
    std::string selector_;
    outside::Value::Array answer_;
    outside::ipc::Listener::Ptr listener_;
    std::mutex mutex_;
    std::vector<outside::Value::Array> calls_;
};

TEST_F(CredentialsForApp, WithoutAStandInTheAgentSaysWhetherAPasskeyRequestRuns) {
    outside::testing::LocalServiceDirectory services(dir / "services");
    auto agent = OneAnswerService::start(KRTKeyminderAutoFillServiceName, KRTKeyminderAutoFillProtocol(),
                                         "getIsPasskeyAssertionRequestRunningForWebFrameIdentifier:orApplicationIdentifier:completionHandler:",
                                         {outside::Value(true)});
    ASSERT_TRUE(agent);
    options->passkeyRequestProbe = nullptr;
    // The lookup waits for the agent on its caller's thread, while the agent's reply comes
    // through the scheduler that this thread runs.
    std::atomic<int> answered{0};
    std::thread caller([&, mail = app("com.example.Mail")] {
        Store::getCredentialsForAppWithAppID(mail, std::nullopt, std::nullopt, std::nullopt, options, [&](Store::CredentialList) { ++answered; });
    });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered == 1; }, 20s));
    caller.join();
    EXPECT_EQ(source->kindsAskedFor, std::vector<std::string>{"all"});
    const auto calls = agent->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (outside::Value::Array{outside::Value(), outside::Value("TEAM.com.example.Mail")}));
    agent->stop();
}

TEST_F(CredentialsForApp, VerifiedDomainsCountOnlyFromAnEntitledRequester) {
    lookup("com.example.Other", std::vector<std::string>{"example.com"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(answer.empty());  // the app itself vouched: ignored

    options = makeOptions(true);
    lookup("com.example.Other", std::vector<std::string>{"example.com"});
    scheduler.runUntilIdle();
    // The vouched domain is an entry of no service kind: its own accounts score above its
    // subdomain's.
    EXPECT_EQ(users(), (std::vector<std::string>{"f", "b", "w", "a"}));
}

TEST_F(CredentialsForApp, AWebsiteURLNarrowsToItsDomain) {
    lookup("com.example.Mail", std::nullopt, outside::URL::parse("https://shop.example.org/login"));
    scheduler.runUntilIdle();
    // Providers' identities of other domains are dropped; those saved for the app stay.
    EXPECT_EQ(users(), (std::vector<std::string>{"p2", "c", "e"}));
    EXPECT_EQ(answer[1]->requestedHost(), "shop.example.org");
}

TEST_F(CredentialsForApp, ABrowserGetsThePagesMatchesOnly) {
    const auto url = *outside::URL::parse("https://www.example.com/");
    std::vector<std::string> got;
    for (const auto& c : Store::_credentialsForWebBrowserWithWebsiteURL(url, std::nullopt, *store)) {
        got.push_back(c->user());
        EXPECT_EQ(c->requestedHost(), "www.example.com");
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "f", "w"}));
}

// A page of a browser app is matched on the shared store even with test options: none of the
// options' own accounts, and no entry-matched or app-only ones, are answered for it.
TEST_F(CredentialsForApp, ABrowserPageIsMatchedOnTheSharedStore) {
    source->identities.clear();
    lookup("com.example.Browser", std::nullopt, outside::URL::parse("https://www.example.com/"));
    scheduler.runUntilIdle();
    ASSERT_EQ(answers, 1);
    auto shared = KRTSavedAccountStore::sharedStore()->savedAccounts();
    for (const auto& c : answer) {
        EXPECT_TRUE(std::any_of(shared.begin(), shared.end(), [&](const auto& a) { return a->user() == c->user(); })) << c->user();
    }
    EXPECT_EQ(answer.size(), Store::_credentialsForWebBrowserWithWebsiteURL(*outside::URL::parse("https://www.example.com/"), std::nullopt,
                                                                             *KRTSavedAccountStore::sharedStore())
                                 .size());
}

TEST_F(CredentialsForApp, ABrowserPageAlsoGetsTheAccountsOfItsAssociatedDomains) {
    // example.com and example.org are one company's sites in the quirk tables.
    KRTAutoFillQuirksManager::setSharedManager(
        std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{{}, {{"example.com", "example.org"}}, {}, {}, {}}));
    const auto found = Store::_credentialsForWebBrowserWithWebsiteURL(*outside::URL::parse("https://www.example.com/"), std::nullopt, *store);
    KRTAutoFillQuirksManager::setSharedManager(std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}));
    std::vector<std::string> got;
    for (const auto& c : found) got.push_back(c->user());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "f", "w"}));
}

TEST_F(CredentialsForApp, WithTheSwitchOffOnlyProvidersAnswer) {
    features->test_overrideShouldAutoFillFromVaultring(false);
    lookup("com.example.Mail");
    scheduler.runUntilIdle();
    EXPECT_EQ(users(), (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(CredentialsForApp, OneTimeCodesCountsAndTheAppsWebsite) {
    source->identities.push_back(identity("mail.example.com", "code-user"));
    Store::CredentialList codes;
    Store::getOneTimeCodeCredentialsForAppWithAppID(app("com.example.Mail"), std::vector<std::string>{"vouched.example"}, std::nullopt,
                                                    [&](Store::CredentialList list) { codes = list; }, options);
    scheduler.runUntilIdle();
    ASSERT_EQ(codes.size(), 2u);  // both identities of mail.example.com; the unentitled vouching is ignored
    EXPECT_EQ(source->askedFor, (std::vector<std::string>{"mail.example.com", "shop.example.org", "example.com"}));

    std::optional<std::uint64_t> count;
    Store::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([&](auto n, auto) { count = n; }, options);
    scheduler.runUntilIdle();
    EXPECT_EQ(count, 8u);  // every account but the never-save marker

    Store::didUsePasswordForUserName("e", app("com.example.Mail"), options);
    scheduler.runUntilIdle();
    bool recorded = false;
    for (const auto& a : store->savedAccounts()) {
        const auto& sites = a->additionalSites();
        if (a->user() == "e") recorded = std::find(sites.begin(), sites.end(), "mail.example.com") != sites.end();
    }
    EXPECT_TRUE(recorded);
}

// Of two accounts of one user for the app, the website goes to the one used most recently,
// whichever the store keeps first; the user name is matched ignoring case.
TEST_F(CredentialsForApp, TheAppsWebsiteGoesOnTheMostRecentlyUsedAccountOfThatUser) {
    const auto mailURL = KRTSavedAccountAppURL::appURLForAppID("TEAM.com.example.Mail", std::string("Mail"))->absoluteString();
    for (const bool recentFirst : {false, true}) {
        SCOPED_TRACE(recentFirst);
        auto older = login("Eve", "p-old", {});
        older.additionalSites = {mailURL};
        older.lastUsedDate = outside::Date{2000.0};
        auto recent = login("eve", "p-new", {});
        recent.additionalSites = {mailURL};
        recent.lastUsedDate = outside::Date{9000.0};
        older.uniqueIdentifier = recentFirst ? "ffffffff-0000-0000-0000-000000000001" : "00000000-0000-0000-0000-000000000001";
        recent.uniqueIdentifier = recentFirst ? "00000000-0000-0000-0000-000000000002" : "ffffffff-0000-0000-0000-000000000002";
        auto own = appcredtest::storeWithAccounts(dir / (recentFirst ? "recent-first" : "older-first"),
                                                  recentFirst ? std::vector{recent, older} : std::vector{older, recent});
        options->savedAccountStore = own;
        Store::didUsePasswordForUserName("EVE", app("com.example.Mail"), options);
        scheduler.runUntilIdle();
        for (const auto& a : own->savedAccounts()) {
            const auto& sites = a->additionalSites();
            const bool recorded = std::find(sites.begin(), sites.end(), "mail.example.com") != sites.end();
            EXPECT_EQ(recorded, a->password() == "p-new") << *a->password();
        }
    }
}

// Test options without a store of their own still keep the lookups off the user's store: they
// read a private store on the secure item store's testing directory.
TEST_F(CredentialsForApp, TestOptionsWithoutAStoreReadTheTestingStore) {
    const auto testing = outside::vaultring::Vaultring::defaultDirectory() / "Testing";
    appcredtest::storeWithAccounts(testing, {login("testing-user", "pt", {"testing.example"})});
    options->savedAccountStore = nullptr;
    std::optional<Store::CredentialList> all;
    Store::getAllCredentialsWithCompletionHandler([&](Store::CredentialList list) { all = std::move(list); }, options);
    scheduler.runUntilIdle();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0]->user(), "testing-user");
    std::filesystem::remove_all(testing);
}

TEST_F(CredentialsForApp, WithoutAStoreOfItsOwnTheAgentCountsTheAccounts) {
    outside::testing::LocalServiceDirectory services(dir / "services");
    auto agent = OneAnswerService::start(KRTKeyminderCredentialSharingGroupsServiceName,
                                         KRTKeyminderCredentialSharingGroupsUserNotificationsInterface(),
                                         "fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion:",
                                         {outside::Value(std::uint64_t{42}), outside::Value()});
    ASSERT_TRUE(agent);
    options->savedAccountStore = nullptr;
    std::optional<std::optional<std::uint64_t>> count;
    Store::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([&](auto n, auto) { count = n; }, options);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return count.has_value(); }, 20s));
    EXPECT_EQ(*count, 42u);
    agent->stop();
}

TEST(EntryMatchedCredentials, QuirkDomainsAndLookAlikeAccounts) {
    auto entries = XJWebcredshareDatabaseEntryList{*XJWebcredshareDatabaseEntry::_initWithDomain("mail.example.com", "T.app", 7, true)};
    std::vector<std::shared_ptr<const KRTSavedAccount>> accounts{
        KRTSavedAccount::make(login("q", "pq", {"login.partner.example"})),  // related only through the quirk domain
        KRTSavedAccount::make(login("same", "p1", {"example.com"})),
        KRTSavedAccount::make(login("same", "p2", {"www.example.com"})),    // reads the same as the one above
        KRTSavedAccount::make(login("x", "px", {"unrelated.example.net"})),
    };
    auto credentials = Store::_credentialsForAppID("T.app", entries, {"partner.example"}, std::nullopt, accounts);
    ASSERT_EQ(credentials.size(), 3u);
    EXPECT_EQ(credentials[0]->user(), "q");
    EXPECT_EQ(credentials[0]->requestedHost(), "mail.example.com");  // the first entry's domain
    // Both look-alikes stay, each under its own first site and without a requested host.
    EXPECT_EQ(credentials[1]->password(), "p1");
    EXPECT_EQ(credentials[2]->password(), "p2");
    EXPECT_FALSE(credentials[1]->requestedHost() || credentials[2]->requestedHost());
}

TEST(LumoraCredential, ArchivesAndCompares) {
    XJLumoraCredential saved("u", "p", "example.com", outside::Date{10}, std::string(""), std::string("G"), std::string("h.example.com"));
    EXPECT_FALSE(saved.customTitle().has_value());  // empty texts are not kept
    auto bytes = outside::KeyedArchiver::archivedData(saved);
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJLumoraCredential>(*bytes, {XJLumoraCredential::className});
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE((*back)->isEqual(saved));
    EXPECT_EQ((*back)->groupName(), "G");

    auto external = XJLumoraCredential::initWithExternalCredential(identity("example.com", "x"));
    EXPECT_EQ(external->password(), "");
    EXPECT_EQ(external->creationDate(), XJLumoraCredential::distantPast);
    auto externalBytes = outside::KeyedArchiver::archivedData(*external);
    auto externalBack = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJLumoraCredential>(*externalBytes, {XJLumoraCredential::className});
    ASSERT_TRUE(externalBack.ok());
    EXPECT_TRUE((*externalBack)->isExternal());
    EXPECT_TRUE((*externalBack)->isEqual(*external));
    EXPECT_EQ((*externalBack)->hash(), external->hash());
}

}  // namespace
