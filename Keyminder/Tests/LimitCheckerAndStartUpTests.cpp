// The automatic-change limit checker's arithmetic and decisions, the origin rules, and the
// agent's start-up order.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Keyminder/AgentStartUp.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"
#include "Keyminder/QVKLimitChecker.h"
#include "Outside/Base/FileSystem.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

using outside::keyminder::QVKLimitChecker;

namespace {

struct FixedClient : QVKLimitChecker::ComputeClient {
    std::vector<QVKLimitChecker::RateLimit> limits;
    void knownRateLimits(const std::string&, const std::string&, std::function<void(std::vector<QVKLimitChecker::RateLimit>)> c) override {
        c(limits);
    }
};

}  // namespace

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

TEST(QVKLimitChecker, DecisionsFollowTheFeatureTheModelAndTheLimits) {
    outside::dispatch::TestScheduler scheduler;
    auto client = std::make_shared<FixedClient>();
    int made = 0;
    bool enabled = false;
    std::optional<std::string> unavailable;
    QVKLimitChecker::Environment environment;
    environment.isFeatureEnabled = [&] { return enabled; };
    environment.languageModelUnavailability = [&] { return unavailable; };
    environment.makeClient = [&]() -> outside::Result<std::shared_ptr<QVKLimitChecker::ComputeClient>> {
        ++made;
        return std::shared_ptr<QVKLimitChecker::ComputeClient>(client);
    };
    auto checker = std::make_shared<QVKLimitChecker>(environment);
    auto fetch = [&] {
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
    EXPECT_EQ(decide(), false);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(fetch(), 30u);  // no limits reported: the policy's requests for the most upgrades
    client->limits = {{10, 4, {}}, {20, 17, {}}};
    EXPECT_EQ(fetch(), 3u);
    enabled = true;
    EXPECT_EQ(decide(), true);
    client->limits = {{10, 9, {}}};
    EXPECT_EQ(decide(), false);  // one request left is not enough for a change
    unavailable = "no model";
    EXPECT_EQ(fetch(), 0u);
    EXPECT_EQ(made, 1);
}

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
    outside::xdg::setHomeOverrideForTesting(dir.path());
    std::vector<std::string> order;
    auto slot = [&](std::string name) {
        return [&order, name]() -> std::shared_ptr<void> {
            order.push_back(name);
            return std::make_shared<int>(0);
        };
    };
    auto checked = [&](std::string name) {
        return [&order, name](const std::shared_ptr<QVKLimitChecker>& checker) -> std::shared_ptr<void> {
            order.push_back(name + (checker ? "+checker" : ""));
            return nullptr;  // a service that could not be made is simply absent
        };
    };
    // The services that check their callers get the agent's entitlement lookup.
    auto looked = [&](std::string name) {
        return [&order, name](const outside::keyminder::CallerEntitlementLookup& lookup) -> std::shared_ptr<void> {
            order.push_back(name + (lookup ? "+lookup" : ""));
            return std::make_shared<int>(0);
        };
    };
    outside::keyminder::AgentServiceSlots slots{looked("sharing"), checked("maintenance"), slot("exchange"), slot("update"),
                                                looked("recovery"), slot("codes"), checked("upgrade")};
    auto agent = outside::keyminder::startAgent(slots, "com.zantic.Pinhallow.Keyminder.StartUpTest");
    ASSERT_TRUE(agent) << agent.error().debugDescription();
    EXPECT_EQ(order, (std::vector<std::string>{"sharing+lookup", "maintenance+checker", "exchange", "update", "recovery+lookup", "codes", "upgrade+checker"}));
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
    agent->autoFillListener->stop();
    agent->agentListener->stop();
    ::unsetenv("LUMORA_IPC_DIR");
    outside::xdg::setHomeOverrideForTesting({});
}
