/*
 * Drives one Brokerwell directly, without a connection, and checks its replies, its store files
 * and its log. Callers are made by hand from a program path and a set of entitlements; the path
 * leads through the registry to the provider, and the entitlements decide what it may ask. As the
 * service delegate makes one Brokerwell for each connection, the requests of a test behave like
 * those of a single connection. Simple tests wait for each completion with await, while tests
 * about order create a TestScheduler before their first request and step it themselves. The
 * registry, the elections and the stores lie in a temporary directory made for each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Brokerwell/Brokerwell.h"
#include "Plinthor/IdentityStore/Tests/IdentityStoreTestSupport.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

namespace {

using namespace identitytest;
using outside::brokerwell::Brokerwell;
using outside::brokerwell::BrokerwellCaller;
using WriteResult = std::pair<bool, std::optional<outside::Error>>;

// Three providers (two elected), a browser with the system entitlement and a stranger.
class BrokerwellTest : public ::testing::Test {
protected:
    BrokerwellTest() {
        std::filesystem::create_directories(dir_ / "apps");
        const std::string dev = std::string("{\"") + XJCredentialProviderDeveloperEntitlement + "\": true}";
        const std::string point = XJCredentialProviderExtensionPointIdentifier;
        // The application and its extension have different executables, yet both lead to the same
        // store, so tests may call as vault or as vault-ext. The capabilities name passkeys and
        // one-time codes but not passwords, which are served all the same because the entry gives
        // no SDK version.
        write("vault.json", R"({"bundleIdentifier": "com.example.Vault", "teamIdentifier": "ABCDE12345",
            "localizedName": "Vault", "executable": "bin/vault", "entitlements": )" + dev + R"(,
            "extensions": [{"bundleIdentifier": "com.example.Vault.AutoFill", "executable": "bin/vault-ext",
              "extensionPoint": ")" + point + R"(", "entitlements": )" + dev + R"(,
              "attributes": {"HZCredentialProviderExtensionCapabilities": {"ProvidesPasskeys": true, "ProvidesOneTimeCodes": true}}}]})");
        // Keys declares no capabilities, so its passwords are served but its passkeys are not
        // asked for.
        write("keys.json", R"({"bundleIdentifier": "org.example.Keys", "teamIdentifier": "0000000000",
            "localizedName": "Keys", "executable": "bin/keys", "entitlements": )" + dev + R"(,
            "extensions": [{"bundleIdentifier": "org.example.Keys.Ext", "executable": "bin/keys-ext",
              "extensionPoint": ")" + point + R"(", "entitlements": )" + dev + R"(}]})");
        // This provider is complete except that it is never elected below, so its being disabled
        // is the only ground for refusing it.
        write("off.json", R"({"bundleIdentifier": "net.example.Off", "executable": "bin/off", "entitlements": )" + dev + R"(,
            "extensions": [{"bundleIdentifier": "net.example.Off.Ext", "executable": "bin/off-ext",
              "extensionPoint": ")" + point + R"(", "entitlements": )" + dev + R"(}]})");
        // The entry carries no entitlements. In these tests they come from the caller object, so
        // the registry needs only the program here.
        write("browser.json", R"({"bundleIdentifier": "com.example.Browser", "executable": "bin/browser"})");
        registry_ = std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json");
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // election is recorded and construction goes on.
        EXPECT_TRUE(registry_->setExtensionElected("com.example.Vault.AutoFill", true).ok());
        EXPECT_TRUE(registry_->setExtensionElected("org.example.Keys.Ext", true).ok());
        manager_ = std::make_shared<XJExternalCredentialIdentityStoreManager>(dir_ / "data");
        // The providers are built on this test's registry, not on the shared one the real service
        // uses.
        service_ = std::make_shared<Brokerwell>(std::make_shared<outside::brokerwell::BrokerwellProviders>(registry_),
                                                manager_);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "apps" / name) << text; }

    // The path is built like the relative executables in the registry files, which count from the
    // directory of the file: bin/vault there is apps/bin/vault here. The entitlement function
    // holds its own copy of the set, so a caller can outlive the arguments it was made from.
    BrokerwellCaller caller(const std::string& program, std::set<std::string> entitlements) {
        return BrokerwellCaller{42, dir_ / "apps" / "bin" / program,
                                [entitlements](std::string_view e) { return entitlements.count(std::string(e)) != 0; }};
    }
    BrokerwellCaller provider(const std::string& program) { return caller(program, {XJCredentialProviderDeveloperEntitlement}); }
    BrokerwellCaller browser() { return caller("browser", {XJCredentialProviderSystemEntitlement}); }

    // Turns the asynchronous write into a call that returns its result, success first and then the
    // error. It relies on await to run the work, so tests that step a TestScheduler call the
    // service directly.
    WriteResult save(const BrokerwellCaller& c, List identities) {
        return await<WriteResult>([&](auto done) {
            service_->saveCredentialIdentities(c, std::move(identities),
                                               [done](bool ok, std::optional<outside::Error> e) { done(WriteResult{ok, e}); });
        });
    }
    WriteResult replaceAll(const BrokerwellCaller& c, List identities) {
        return await<WriteResult>([&](auto done) {
            service_->replaceCredentialIdentitiesWithIdentities(
                c, std::move(identities), [done](bool ok, std::optional<outside::Error> e) { done(WriteResult{ok, e}); });
        });
    }
    WriteResult removeSome(const BrokerwellCaller& c, List identities) {
        return await<WriteResult>([&](auto done) {
            service_->removeCredentialIdentities(c, std::move(identities),
                                                 [done](bool ok, std::optional<outside::Error> e) { done(WriteResult{ok, e}); });
        });
    }
    std::shared_ptr<XJCredentialProviderExtensionState> state(const BrokerwellCaller& c) {
        return await<std::shared_ptr<XJCredentialProviderExtensionState>>(
            [&](auto done) { service_->getCredentialProviderExtensionStateWithCompletion(c, done); });
    }
    // A multiset ignores the order of the list but keeps duplicates, so an identity returned twice
    // as v1, v1 does not pass for a single v1.
    static std::multiset<std::string> users(const List& list) {
        std::multiset<std::string> out;
        for (const auto& i : list) out.insert(i->user());
        return out;
    }
    // The directory is named after the application's bundle and its team in parentheses, with
    // UNSIGNED in place of a missing team. Callers pass the full name, such as org.example.Keys
    // (UNSIGNED).
    std::filesystem::path storeFile(const std::string& identifier) {
        return dir_ / "data" / "com.zantic.Keystile" / "CredentialProviders" / identifier / "Identities" / "Identities.db";
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed only
    // after the service, the manager and the registry have let go of it.
    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<outside::desktop::ApplicationRegistry> registry_;
    std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager_;
    std::shared_ptr<Brokerwell> service_;
};

TEST_F(BrokerwellTest, ProvidersWriteOnlyTheirOwnStoresAndTheBrowserReadsEveryEnabledOne) {
    // Saved by the extension's program, but the file checked below carries the name of the
    // application that contains it.
    ASSERT_TRUE(save(provider("vault-ext"), {password("example.co.uk", "v1"), passkey("example.co.uk", "vpk")}).first);
    ASSERT_TRUE(save(provider("keys"), {password("https://login.example.co.uk/", "k1", "r", 1)}).first);
    EXPECT_TRUE(std::filesystem::exists(storeFile("com.example.Vault (ABCDE12345)")));
    EXPECT_TRUE(std::filesystem::exists(storeFile("org.example.Keys (UNSIGNED)")));  // a team of ten zeros is none

    auto found = await<List>([&](auto done) {
        service_->fetchPasswordCredentialIdentitiesMatchingDomains(browser(), {"www.example.co.uk"}, done);
    });
    EXPECT_EQ(users(found), (std::multiset<std::string>{"v1", "k1"}));
    for (const auto& identity : found) {
        // An identity read from a store carries the state of the extension that supplied it, which
        // is how a browser can show where it came from.
        auto owner = identity->owningExtensionState();
        ASSERT_TRUE(owner);
        EXPECT_TRUE(owner->isEnabled());
        EXPECT_EQ(identity->user() == "v1" ? "Vault" : "Keys", owner->localizedDisplayName());
    }

    // Replace and remove touch only the caller's store.
    ASSERT_TRUE(replaceAll(provider("vault"), {password("example.co.uk", "v2")}).first);
    // The identity is spelled out just as it was saved, so that the removal finds it.
    ASSERT_TRUE(removeSome(provider("keys"), {password("https://login.example.co.uk/", "k1", "r", 1)}).first);
    // This fetch covers all kinds of credential. Finding v2 alone therefore also shows that the
    // replacement took away the passkey vpk along with the password v1, and that Keys has nothing
    // left.
    found = await<List>([&](auto done) {
        service_->fetchAllCredentialIdentitiesMatchingDomains(browser(), {"example.co.uk"}, done);
    });
    EXPECT_EQ(users(found), std::multiset<std::string>{"v2"});
}

TEST_F(BrokerwellTest, CallersWithoutTheEntitlementGetEmptyListsAndCodeZero) {
    // Something has to be stored first, or the empty list below would prove nothing.
    ASSERT_TRUE(save(provider("vault"), {password("example.com", "v")}).first);
    // The same program as the provider above, but without entitlements, so a refusal can only come
    // from those.
    auto stranger = caller("vault", {});
    EXPECT_TRUE(await<List>([&](auto d) { service_->fetchPasswordCredentialIdentitiesMatchingDomains(stranger, {"example.com"}, d); })
                    .empty());
    auto [ok, error] = save(stranger, {password("example.com", "x")});
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    // Code 0 stands for the missing entitlement here, while a disabled or unknown provider gets
    // code 1 in the next test.
    EXPECT_TRUE(error->is(XJExternalCredentialIdentityStoreErrorDomain, 0));
    EXPECT_EQ(error->failureReason(), std::string("The calling process is missing the entitlement ") +
                                          XJCredentialProviderDeveloperEntitlement);
    EXPECT_TRUE(state(stranger)->isEnabled()) << "the state query needs no entitlement";
    // A provider's developer entitlement does not let it read other stores.
    EXPECT_TRUE(await<List>([&](auto d) { service_->fetchPasswordCredentialIdentitiesMatchingDomains(provider("keys"), {"example.com"}, d); })
                    .empty());
}

TEST_F(BrokerwellTest, ADisabledProvidersWritesAreRefusedAndCreateNothing) {
    // Refused for the disabled extension alone: no store is looked for, so none is reported
    // as not provided.
    std::vector<std::string> logged;
    // Every record is kept, whatever its level, because the message looked for below must not
    // appear at all.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    auto [ok, error] = save(provider("off"), {password("example.com", "o")});
    // The sink refers to a local vector, so it is taken away before that vector goes out of scope,
    // and before the checks.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const auto& m) { return m.find("Did not provide identity store") != std::string::npos; }));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(XJExternalCredentialIdentityStoreErrorDomain, 1));
    // The refusal comes before a store is opened, so not even an empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(storeFile("net.example.Off (UNSIGNED)")));
    EXPECT_FALSE(state(provider("off"))->isEnabled());
    // An unknown program has no store at all.
    EXPECT_TRUE(save(caller("stranger", {XJCredentialProviderDeveloperEntitlement}), {password("a.com", "u")}).second->is(
        XJExternalCredentialIdentityStoreErrorDomain, 1));
}

TEST_F(BrokerwellTest, ProviderStateFollowsTheStore) {
    // The extension is enabled by its election alone. Incremental updates need a store with
    // contents, and nothing has been saved yet.
    auto before = state(provider("vault"));
    EXPECT_TRUE(before->isEnabled());
    EXPECT_FALSE(before->supportsIncrementalUpdates());
    ASSERT_TRUE(save(provider("vault"), {password("example.com", "v")}).first);
    // The state is asked for again, because the object fetched earlier describes the time before
    // the save.
    EXPECT_TRUE(state(provider("vault"))->supportsIncrementalUpdates());
}

// Who the caller is and which provider a fetch is for are asked of the extension manager,
// which answers later on its registry's thread: the request returns at once.
TEST_F(BrokerwellTest, RequestsAskTheExtensionManagerWithoutWaitingForIt) {
    // Made before any request, so the work the service hands to its queues runs only when the
    // scheduler is stepped.
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* name;
        std::function<void(std::function<void()> replied)> ask;
    } cases[] = {
        {"provider state",
         [&](auto replied) { service_->getCredentialProviderExtensionStateWithCompletion(provider("off"), [replied](auto) { replied(); }); }},
        {"fetch for one provider",
         [&](auto replied) {
             // The provider is unknown, so the outcome depends wholly on the manager's lookup, and
             // the fetch must still reply once.
             service_->fetchPasswordCredentialIdentitiesMatchingDomains(browser(), {"example.com"}, "com.example.Unknown",
                                                                        [replied](List) { replied(); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int replies = 0;
        c.ask([&] { ++replies; });
        // No reply yet means that the request returned without waiting for the lookup. Stepping
        // the scheduler then delivers exactly one.
        EXPECT_EQ(replies, 0);
        scheduler.runUntilIdle();
        EXPECT_EQ(replies, 1);
    }
}

// Requests of one connection sent together reach its store in the order they came, whatever
// the extension manager's answers do: each state query sees the writes sent before it.
TEST_F(BrokerwellTest, OneConnectionsRequestsReachItsStoreInTheOrderTheyCame) {
    // The scheduler is not stepped until all seven requests are in, so they are pending together
    // and the service alone decides their order.
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> replies;
    // Whether incremental updates are supported shows if the store has contents, so each reply
    // records what the store looked like when the query reached it.
    auto askState = [&] {
        service_->getCredentialProviderExtensionStateWithCompletion(provider("keys"), [&](auto s) {
            replies.push_back(s->supportsIncrementalUpdates() ? "state: filled" : "state: empty");
        });
    };
    // The label is copied into the completion, which runs after this helper has returned. A failed
    // write gets another text and so breaks the comparison below.
    auto written = [&](const char* what) {
        return [&replies, what](bool ok, std::optional<outside::Error>) { replies.push_back(std::string(what) + (ok ? "" : " failed")); };
    };
    askState();
    service_->saveCredentialIdentities(provider("keys"), {password("example.com", "k")}, written("save"));
    askState();
    service_->removeAllCredentialIdentitiesWithCompletion(provider("keys"), written("remove all"));
    askState();
    service_->replaceCredentialIdentitiesWithIdentities(provider("keys"), {password("example.com", "k2")}, written("replace"));
    askState();
    // Waits for the number of replies and not for their order, so that a wrong order shows up in
    // the comparison and not as a wait that never ends.
    EXPECT_TRUE(scheduler.runUntil([&] { return replies.size() == 7; }));
    // Each state lies between its neighbours: empty before the save, filled after it, empty after
    // the removal of all, filled again after the replacement.
    EXPECT_EQ(replies, (std::vector<std::string>{"state: empty", "save", "state: filled", "remove all", "state: empty", "replace",
                                                 "state: filled"}));
}

TEST_F(BrokerwellTest, PasskeyFetchKeepsExactDomainsAndKindsComeInOrder) {
    // The password is saved last on purpose, so finding it first in the mixed fetch below comes
    // from the order of kinds and not from the order of saving.
    ASSERT_TRUE(save(provider("vault"), {passkey("login.example.com", "sub"), passkey("example.com", "exact"),
                                         password("example.com", "pw")})
                    .first);
    // Passwords match across the subdomains of a site, but this fetch keeps only passkeys stored
    // for the very domain asked for, so the one at login.example.com is left out.
    auto passkeys = await<List>([&](auto d) { service_->fetchPasskeyCredentialIdentitiesMatchingDomains(browser(), {"example.com"}, d); });
    EXPECT_EQ(users(passkeys), std::multiset<std::string>{"exact"});

    // The fetch of all kinds does not narrow passkeys to the exact domain, so sub, exact and pw
    // make three.
    auto mixed = await<List>([&](auto d) {
        service_->fetchAllCredentialIdentitiesMatchingDomains(browser(), {"example.com"}, "com.example.Vault", d);
    });
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0]->type(), XJCredentialIdentityTypePassword);
    // With a provider named and no domains given, nothing is filtered, and the provider's whole
    // store comes back.
    auto everything = await<List>([&](auto d) {
        service_->fetchAllCredentialIdentitiesMatchingDomains(browser(), {}, "com.example.Vault", d);
    });
    EXPECT_EQ(everything.size(), 3u);
    // A provider that declares no passkeys is not asked for them.
    ASSERT_TRUE(save(provider("keys"), {passkey("example.com", "kpk")}).first);
    // The save of kpk succeeded, so its absence comes from the read side, where Keys is passed
    // over for passkeys.
    EXPECT_EQ(users(await<List>([&](auto d) { service_->fetchAllPaskeyCredentialIdentitiesWithCompletion(browser(), d); })),
              (std::multiset<std::string>{"sub", "exact"}));
}

// A read's results are gathered on the connection's store queue: when they arrive while a
// write of the same connection is in progress, the read replies only once the write has
// replied and closed its store.
TEST_F(BrokerwellTest, AProviderBuiltWithANewSDKServesPasswordsOnlyWhenItsCapabilitiesSaySo) {
    const std::string dev = std::string("{\"") + XJCredentialProviderDeveloperEntitlement + "\": true}";
    const std::string point = XJCredentialProviderExtensionPointIdentifier;
    // The entry gives a platform and an SDK version, and its capabilities mention passkeys only.
    // For such a provider silence about passwords means no, whereas for Vault, without an SDK
    // version, they are still served.
    write("modern.json", R"({"bundleIdentifier": "com.example.Modern", "localizedName": "Modern", "executable": "bin/modern",
        "platform": 1, "sdkVersion": "15.2", "entitlements": )" + dev + R"(,
        "extensions": [{"bundleIdentifier": "com.example.Modern.Ext", "executable": "bin/modern-ext",
          "extensionPoint": ")" + point + R"(", "entitlements": )" + dev + R"(,
          "attributes": {"HZCredentialProviderExtensionCapabilities": {"ProvidesPasskeys": true}}}]})");
    // A new registry over the same directory takes in the entry just written. The service is
    // rebuilt as well, since the old one holds providers made from the old registry.
    registry_ = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir_ / "apps"},
                                                                        dir_ / "elections.json");
    ASSERT_TRUE(registry_->setExtensionElected("com.example.Modern.Ext", true).ok());
    service_ = std::make_shared<Brokerwell>(std::make_shared<outside::brokerwell::BrokerwellProviders>(registry_), manager_);
    // Both kinds are accepted on writing. The capabilities matter only on reading, so the password
    // is in the store and still missing from the result.
    ASSERT_TRUE(save(provider("modern"), {password("example.org", "m-password"), passkey("example.org", "m-passkey")}).first);
    auto found = await<List>([&](auto done) { service_->fetchAllCredentialIdentitiesMatchingDomains(browser(), {"example.org"}, done); });
    EXPECT_EQ(users(found), std::multiset<std::string>{"m-passkey"});
}

TEST_F(BrokerwellTest, AReadsResultsWaitForAWriteInProgressOnTheSameConnection) {
    // Every queue runs under the scheduler, from the first request on.
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> logged;
    // Only errors are collected, because a suspension that reaches its deadline is logged as one,
    // and that must not happen here.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) logged.push_back(r.message);
    });
    bool saved = false;
    // Fills the store, so that the read below has an identity to find that was there before the
    // second write.
    service_->saveCredentialIdentities(provider("vault"), {password("example.com", "before")},
                                       [&](bool ok, std::optional<outside::Error>) { saved = ok; });
    ASSERT_TRUE(scheduler.runUntil([&] { return saved; }));
    // The reply to a write comes before its store is closed. Running until idle lets that work
    // finish, so the queue is free when the measured part begins.
    scheduler.runUntilIdle();
    const auto start = scheduler.now();
    std::vector<std::string> replies;
    // The read is sent first and the write right behind it, with no step of the scheduler between
    // them, so the two overlap.
    service_->fetchPasswordCredentialIdentitiesMatchingDomains(browser(), {"example.com"}, "com.example.Vault",
                                                               [&](List found) {
                                                                   // The read saw the store as it was before the second
                                                                   // write, although its reply is delivered after that
                                                                   // write.
                                                                   EXPECT_EQ(users(found), std::multiset<std::string>{"before"});
                                                                   replies.push_back("read");
                                                               });
    service_->saveCredentialIdentities(provider("vault"), {password("example.com", "during")},
                                       [&](bool ok, std::optional<outside::Error>) { replies.push_back(ok ? "write" : "write failed"); });
    EXPECT_TRUE(scheduler.runUntil([&] { return replies.size() == 2; }));
    // The read was asked first but replies second, since the gathering of its results is queued
    // behind the write that holds the store queue.
    EXPECT_EQ(replies, (std::vector<std::string>{"write", "read"}));
    // The write let go of the queue itself; its deadline played no part.
    EXPECT_LT(scheduler.now() - start, Brokerwell::storeWorkDeadline);
    // The sink captures a local vector and must be gone before the test returns.
    outside::log::setSinkForTesting(nullptr);
    // The streamed message is evaluated only if the check fails, so front is never called on an
    // empty vector.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(BrokerwellTest, ServiceScopedFetchReadsOnlyTheCallersOwnProvider) {
    // One identity of each kind, with three different service identifiers, so a result tells which
    // of the filters let it through.
    ASSERT_TRUE(save(provider("vault"), {password("https://a.example.com/x", "url", "r", 1), passkey("example.com", "pk"),
                                         oneTimeCode("other.org", "otp")})
                    .first);
    // Matches example.com as well, but belongs to another provider, so it must not turn up in any
    // case below.
    ASSERT_TRUE(save(provider("keys"), {password("example.com", "theirs")}).first);
    struct Case {
        std::string service;
        std::int64_t kind;
        std::int64_t types;
        std::multiset<std::string> users;
    } cases[] = {
        {"", 0, 7, {"url", "pk", "otp"}},
        {"", 0, 1, {"url"}},
        {"https://www.example.com/login", 1, 3, {"url", "pk"}},
        {"example.com", 0, 2, {"pk"}},
        {"not a url", 1, 7, {}},
        {"example.com", 9, 7, {}},
    };
    for (const auto& c : cases) {
        // Asked by the extension's program for identities the application saved, which works
        // because both lead to the same store.
        auto found = await<List>([&](auto d) {
            service_->fetchCredentialIdentitiesForService(provider("vault-ext"), c.service, c.kind, c.types, d);
        });
        EXPECT_EQ(users(found), c.users) << c.service << " " << c.types;
    }
    // A provider that is not enabled gets an empty list even for itself.
    EXPECT_TRUE(await<List>([&](auto d) { service_->fetchCredentialIdentitiesForService(provider("off"), "", 0, 7, d); }).empty());
}

TEST_F(BrokerwellTest, RemovingAnApplicationsStore) {
    ASSERT_TRUE(save(provider("keys"), {password("example.com", "k")}).first);
    // The outcome is returned to the test and not checked here, since two of the three removals
    // below are meant to fail.
    auto remove = [&](const BrokerwellCaller& c, std::string bundle) {
        return await<WriteResult>([&](auto done) {
            service_->removeCredentialIdentityStoreForApplication(
                c, bundle, [done](bool ok, std::optional<outside::Error> e) { done(WriteResult{ok, e}); });
        });
    };
    // Keys names its own application and is still refused, since removing a whole store takes the
    // system entitlement.
    auto denied = remove(provider("keys"), "org.example.Keys");
    EXPECT_FALSE(denied.first);
    EXPECT_EQ(denied.second->failureReason(), std::string("The calling process is missing the entitlement ") +
                                                   XJCredentialProviderSystemEntitlement);
    // The browser is entitled to remove stores, so this failure comes from the lookup of the
    // bundle alone.
    auto unknown = remove(browser(), "org.example.Nobody");
    EXPECT_FALSE(unknown.first);
    EXPECT_EQ(unknown.second->failureReason(), "Unable to look up application with bundle ID org.example.Nobody.");

    // A team of ten zeros counts as none, for the app's own writes as for the removal: the
    // store the app wrote is the one removed, and the app's identities are gone.
    auto keysIdentities = [&] {
        return await<List>([&](auto d) { service_->fetchPasswordCredentialIdentitiesMatchingDomains(browser(), {"example.com"}, d); });
    };
    // Shows that the identity can be read before the removal, so that the empty result afterwards
    // means something.
    ASSERT_EQ(users(keysIdentities()), std::multiset<std::string>{"k"});
    EXPECT_TRUE(remove(browser(), "org.example.Keys").first);
    // The parent of the database file is checked, so the removal has to take the directory away
    // and not just the file in it.
    EXPECT_FALSE(std::filesystem::exists(storeFile("org.example.Keys (UNSIGNED)").parent_path()));
    // The same running service is asked again, so it must not go on answering from a store it had
    // read before the removal.
    EXPECT_TRUE(keysIdentities().empty());
}

}  // namespace
