// The automatic-change limit checker's arithmetic and decisions, the origin rules, and the
// agent's start-up order.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Keyminder/AgentStartUp.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"
#include "Keyminder/QVKLimitChecker.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/LanguageModel/Tests/UnreachableDefaultModel.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

using outside::keyminder::QVKLimitChecker;

namespace {

// Answers before returning, with whatever limits holds at that moment, and ignores both strings. A
// test can therefore change limits between fetches and see the new figures through the same
// client.
struct FixedClient : QVKLimitChecker::ComputeClient {
    std::vector<QVKLimitChecker::RateLimit> limits;
    void knownRateLimits(const std::string&, const std::string&, std::function<void(std::vector<QVKLimitChecker::RateLimit>)> c) override {
        c(limits);
    }
};

}  // namespace

// What a limit has left is its first number minus its second, held at 0 when more was logged than
// allowed: 5 allowed with 9 logged gives 0, not a huge unsigned value. A limit that names
// something in its third field is not general and is passed over, so {1, 0, summaries} beside {8,
// 2} gives 6 rather than 1. Having no general limit gives nullopt, which has to stay distinct from
// 0, since 0 means nothing is left.
TEST(QVKLimitChecker, TheLimitIsTheSmallestRemainingGeneralLimitAndNeverUnderflows) {
    using L = QVKLimitChecker::RateLimit;
    struct Case {
        std::vector<L> limits;
        std::optional<std::uint64_t> remaining;
    } cases[] = {
        {{}, std::nullopt},
        {{L{10, 4, {}}, L{20, 17, {}}}, 3},
        {{L{10, 10, {}}, L{100, 0, {}}}, 0},
        {{L{5, 9, {}}}, 0},  // logged beyond what it allows
        {{L{1, 0, {"summaries"}}}, std::nullopt},
        {{L{1, 0, {"summaries"}}, L{8, 2, {}}}, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(QVKLimitChecker::smallestRemainingGeneralLimit(c.limits), c.remaining);
}

namespace {

// The core library's switch of the feature, in a private home.
class AutomaticPasswordChangeSwitch {
public:
    // The member home_ is constructed before this body runs, so its path already exists when the
    // override takes it.
    AutomaticPasswordChangeSwitch() { outside::xdg::setHomeOverrideForTesting(home_.path()); }
    ~AutomaticPasswordChangeSwitch() {
        // The key is removed while the override is still in force, so the removal lands in the
        // private home. Swapping these two lines would touch the defaults of whoever runs the
        // tests.
        vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    void set(bool enabled) { vx_defaults()->setBool(enabled, "KRTAutomaticPasswordChangesEnabled"); }

private:
    outside::testing::TemporaryDirectory home_;
};

}  // namespace

// One checker and one client serve the whole sequence, so the steps depend on their order: the
// count of clients made must be read before the first fetch, and the feature is off until the
// middle.
TEST(QVKLimitChecker, DecisionsFollowTheFeatureTheModelAndTheLimits) {
    outside::dispatch::TestScheduler scheduler;
    AutomaticPasswordChangeSwitch feature;
    auto client = std::make_shared<FixedClient>();
    int made = 0;
    // Captured by reference below, so assigning it later changes what the existing checker is
    // told. Empty means the model can be used.
    std::optional<std::string> unavailable;
    QVKLimitChecker::Environment environment;
    environment.languageModelUnavailability = [&] { return unavailable; };
    environment.makeClient = [&]() -> outside::Result<std::shared_ptr<QVKLimitChecker::ComputeClient>> {
        // Counts how often the checker asks for a client, to show that it keeps the one it got.
        ++made;
        return std::shared_ptr<QVKLimitChecker::ComputeClient>(client);
    };
    auto checker = std::make_shared<QVKLimitChecker>(environment);
    auto fetch = [&] {
        // Stays empty if the handler has not run once the scheduler is idle, so comparing the
        // result with a number also proves that an answer came.
        std::optional<std::uint64_t> limit;
        checker->fetchRequestLimitsWithCompletionHandler([&](std::uint64_t l) { limit = l; });
        scheduler.runUntilIdle();
        return limit;
    };
    auto decide = [&] {
        std::optional<bool> answer;
        checker->canPerformAutomaticPasswordChangesWithCompletionHandler([&](bool a) { answer = a; });
        scheduler.runUntilIdle();
        return answer;
    };
    // With the feature off the answer is false and no client is made for it.
    EXPECT_EQ(decide(), false);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(fetch(), 30u);  // no limits reported: the policy's requests for the most upgrades
    // The limits have 6 and 3 left, and the smaller one is the answer.
    client->limits = {{10, 4, {}}, {20, 17, {}}};
    EXPECT_EQ(fetch(), 3u);
    // The last limits still stand, so 3 requests are left, which is enough for a change once the
    // feature is on.
    feature.set(true);
    EXPECT_EQ(decide(), true);
    client->limits = {{10, 9, {}}};
    EXPECT_EQ(decide(), false);  // one request left is not enough for a change
    // The client kept from earlier still reports one request left, so the 0 shows that the model's
    // availability is asked again at each fetch and comes before the limits.
    unavailable = "no model";
    EXPECT_EQ(fetch(), 0u);
    EXPECT_EQ(made, 1);
}

TEST(QVKLimitChecker, ThePolicyIsTheCoreLibrarysAndReadAtEachUse) {
    AutomaticPasswordChangeSwitch feature;
    // As start-up makes it, and as its listeners hold it.
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> checker = std::make_shared<QVKLimitChecker>();
    // The private home starts without the key, and a missing key counts as off.
    EXPECT_FALSE(checker->isFeatureEnabled());
    feature.set(true);
    EXPECT_TRUE(checker->isFeatureEnabled());
    feature.set(false);
    EXPECT_FALSE(checker->isFeatureEnabled());
    // The same 30 that a fetch gives when the client reports no limits.
    EXPECT_EQ(checker->numberOfQVKRequests(checker->maximumAutomaticUpgrades()), 30u);
    EXPECT_EQ(checker->numberOfQVKRequests(UINT64_MAX), UINT64_MAX) << "never wraps";
    // Only whole changes count, so the division rounds down: 5 requests pay for one change and 2
    // for none. This is why a single remaining request is refused in the decisions test.
    EXPECT_EQ(checker->numberOfChangePasswordRequests(5), 1u);
    EXPECT_EQ(checker->numberOfChangePasswordRequests(2), 0u);
}

TEST(QVKLimitChecker, TheAgentsCheckerAsksTheConfiguredModelAndTheServicesLimits) {
    outside::dispatch::TestScheduler scheduler;
    // Used here just for its private home. The feature is never switched on, and the second fetch
    // still gets a limit, so fetching does not depend on the switch.
    AutomaticPasswordChangeSwitch home;
    std::vector<std::string> logged;
    // The sink holds a reference to logged and must be taken away before that vector goes out of
    // scope.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    // A new checker for each call, so the second fetch cannot be answered from anything the first
    // checker kept.
    auto fetch = [&] {
        // As start-up makes it: the system's language model and the model service's limits.
        auto checker = std::make_shared<QVKLimitChecker>();
        std::optional<std::uint64_t> limit;
        checker->fetchRequestLimitsWithCompletionHandler([&](std::uint64_t l) { limit = l; });
        scheduler.runUntilIdle();
        return limit;
    };
    // No model configured: nothing may be asked, and the reason is logged.
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(0));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& m) {
        return m.starts_with("Foundation models are unavailable: ") && m.find("no language model is configured") != std::string::npos;
    }));
    // A configured model: the service's limit for the feature, untouched by any change yet.
    ASSERT_TRUE(outside::lm::testing::configureUnreachableDefaultModel());
    // Without an available model the next fetch would give 0 for the same reason as the first, and
    // the test would say nothing about the service.
    ASSERT_TRUE(outside::lm::LanguageModel::defaultModel()->isAvailable());
    // Drops the messages of the first fetch, so the check below judges the second one alone.
    logged.clear();
    // Worked out from the policy instead of written as a number, so a change of policy does not
    // break this test.
    const auto expected = std::make_shared<QVKLimitChecker>()->numberOfQVKRequests(std::make_shared<QVKLimitChecker>()->maximumAutomaticUpgrades());
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(expected));
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Could not create QVK client"); }));
    outside::log::setSinkForTesting(nullptr);
}

// A client that cannot be made gives 0, unlike a client that reports no limits, which gives the
// policy's 30. The failure is remembered by the checker: two fetches lead to one attempt and one
// message.
TEST(QVKLimitChecker, AFailedClientIsLoggedOnceAndNeverMadeAgain) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    int attempts = 0;
    QVKLimitChecker::Environment environment;
    // The model counts as available, so the fetch gets as far as making the client.
    environment.languageModelUnavailability = [] { return std::optional<std::string>(); };
    environment.makeClient = [&]() -> outside::Result<std::shared_ptr<QVKLimitChecker::ComputeClient>> {
        ++attempts;
        // The debug description carries a path in a home directory. The expected message has just
        // the domain and the code, which shows that such details stay out of the log.
        return outside::Error("ComputeService", 4).set(outside::ErrorKey::debugDescription, outside::Value("/home/ada/.cache/model"));
    };
    // Made outside the loop, because the remembered failure belongs to this one checker.
    auto checker = std::make_shared<QVKLimitChecker>(environment);
    for (int i = 0; i < 2; ++i) {
        std::optional<std::uint64_t> limit;
        checker->fetchRequestLimitsWithCompletionHandler([&](std::uint64_t l) { limit = l; });
        scheduler.runUntilIdle();
        EXPECT_EQ(limit, 0u) << i;
    }
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(logged, std::vector<std::string>{"Could not create QVK client: ComputeService 4"}) << "once, without the error's details";
}

// A host is covered when it equals the relying party or ends with it after a dot, so
// login.example.com passes while evilexample.com, which merely ends with the same letters, does
// not. Plain http is refused for example.com but accepted for localhost, the port plays no part,
// and an empty relying party covers nothing.
TEST(RelyingPartyMatching, OriginsAndHostsMatchOnLabelBoundaries) {
    struct Case {
        const char* origin;
        const char* rp;
        bool covered;
    } cases[] = {
        {"https://example.com", "example.com", true},
        {"https://login.example.com", "example.com", true},
        {"https://evilexample.com", "example.com", false},
        {"https://example.com.evil", "example.com", false},
        {"http://example.com", "example.com", false},
        {"http://localhost:8080", "localhost", true},
        {"https://example.com:8443", "example.com", true},
        {"not a url", "example.com", false},
        {"https://example.com", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(outside::agent::originIsCoveredByRelyingParty(c.origin, c.rp), c.covered) << c.origin << " " << c.rp;
}

TEST(AgentStartUp, BuildsTheManagersAndCallsEveryServiceSlotOnceInOrder) {
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    // Set before the agent starts, so that start-up works in the temporary home.
    outside::xdg::setHomeOverrideForTesting(dir.path());
    std::vector<std::string> order;
    auto checked = [&](std::string name) {
        // The name is copied into the returned function because the outer parameter is gone by the
        // time start-up calls it, while order is shared by reference so that all the slots write
        // to one list.
        return [&order, name](const std::shared_ptr<QVKLimitChecker>& checker) -> std::shared_ptr<void> {
            order.push_back(name + (checker ? "+checker" : ""));
            return nullptr;  // a service that could not be made is simply absent
        };
    };
    // The services that test their callers' entitlements on the connection get nothing.
    auto plain = [&](std::string name) {
        return [&order, name]() -> std::shared_ptr<void> {
            order.push_back(name);
            return std::make_shared<int>(0);
        };
    };
    // The verification codes service gets the agent's lookup of a caller's application identifier.
    auto identified = [&](std::string name) {
        return [&order, name](const outside::keyminder::CallerApplicationIdentifierLookup& lookup) -> std::shared_ptr<void> {
            order.push_back(name + (lookup ? "+lookup" : ""));
            return std::make_shared<int>(0);
        };
    };
    // The credential update service is handed the identity helper (none in this test).
    auto helped = [&](std::string name) {
        return [&order, name](const std::shared_ptr<outside::ipc::PeerIdentityHelper>& helper) -> std::shared_ptr<void> {
            // Start-up passes no helper here, so the entry is expected as plain "update".
            order.push_back(name + (helper ? "+helper" : ""));
            return std::make_shared<int>(0);
        };
    };
    // The exchange also learns who its callers are.
    auto exchanged = [&](std::string name) {
        return [&order, name](const outside::keyminder::CallerEntitlementLookup& lookup,
                              const outside::keyminder::CallerApplicationIdentifierLookup& identify) -> std::shared_ptr<void> {
            order.push_back(name + (lookup ? "+lookup" : "") + (identify ? "+identity" : ""));
            return std::make_shared<int>(0);
        };
    };
    // The slots are filled by position, so these must stay in the order of the struct's fields.
    outside::keyminder::AgentServiceSlots slots{plain("sharing"), checked("maintenance"), exchanged("exchange"), helped("update"),
                                                plain("recovery"), identified("codes"), checked("upgrade")};
    auto agent = outside::keyminder::startAgent(slots, "com.zantic.Pinhallow.Keyminder.StartUpTest");
    ASSERT_TRUE(agent) << agent.error().debugDescription();
    // The suffixes show that each slot received what it needs, not just that it was called.
    EXPECT_EQ(order, (std::vector<std::string>{"sharing", "maintenance+checker", "exchange+lookup+identity", "update", "recovery", "codes+lookup", "upgrade+checker"}));
    // Seven slots are called, but the two that take the checker return null and are left out,
    // which leaves five. A service that is absent does not make start-up fail.
    EXPECT_EQ(agent->services.size(), 5u);
    ASSERT_TRUE(agent->webAuthenticationManager);
    EXPECT_FALSE(agent->webAuthenticationManager->isForTesting());
#if !LUMORA_INTERNAL_BUILD
    // The test manager, and every test path with it, is not even compiled into release builds.
    EXPECT_FALSE(agent->testWebAuthenticationManager);
#else
    // An internal build runs on an internal installation: a test manager of its own.
    ASSERT_TRUE(agent->testWebAuthenticationManager);
    EXPECT_TRUE(agent->testWebAuthenticationManager->isForTesting());
    EXPECT_NE(agent->testWebAuthenticationManager, agent->webAuthenticationManager);
#endif
    ASSERT_TRUE(agent->publicKeyCredentialManager);
    EXPECT_FALSE(agent->publicKeyCredentialManager->isForTesting());
    EXPECT_FALSE(agent->publicKeyCredentialManager->additions().isForTesting());
    ASSERT_TRUE(agent->autoFillListener);
    // Both listeners are stopped before the environment variable and the home are put back, and
    // before the temporary directory goes away.
    agent->autoFillListener->stop();
    agent->agentListener->stop();
    ::unsetenv("LUMORA_IPC_DIR");
    outside::xdg::setHomeOverrideForTesting({});
}
