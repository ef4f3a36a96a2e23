// A web browser lists a relying party's passkeys through the agent, asks whether the device is
// set up for passkeys, and asks the user's consent to use them.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorizationWebBrowserPublicKeyCredentialManager.h"
#include "Outside/Desktop/PrivacyConsent.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

using outside::Data;
using outside::Value;

namespace {

class BrowserAgent : public JWXAgentTransport {
public:
    Value::Array passkeys;
    bool configured = true;
    Value lastTestOptions;
    Value lastDeviceCheckTestOptions;
    void invoke(std::string_view selector, Value::Array arguments, Reply reply) override {
        if (selector == JWXAgentSelector::browserPasskeys) {
            lastTestOptions = arguments.size() > 1 ? arguments[1] : Value();
            return reply(Value::Array{Value(passkeys)});
        }
        if (selector == JWXAgentSelector::isDeviceConfiguredForPasskeys) {
            lastDeviceCheckTestOptions = arguments.empty() ? Value() : arguments[0];
            return reply(Value::Array{Value(configured)});
        }
        reply(Value::Array{});
    }
};

// Runs a listing to its one answer under the scheduler.
template <typename T>
std::vector<T> list(outside::dispatch::TestScheduler& scheduler, const std::function<void(std::function<void(std::vector<T>)>)>& start) {
    std::optional<std::vector<T>> answer;
    int calls = 0;
    start([&](std::vector<T> found) {
        ++calls;
        answer = std::move(found);
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 1);
    return answer.value_or(std::vector<T>{});
}

// An agent whose answers arrive on the main queue, as a connection served by the main loop
// delivers them.
class MainLoopAgent : public BrowserAgent {
public:
    int asked = 0;
    void invoke(std::string_view selector, Value::Array arguments, Reply reply) override {
        ++asked;
        auto answer = std::make_shared<std::optional<outside::Result<Value::Array>>>();
        BrowserAgent::invoke(selector, std::move(arguments), [answer](outside::Result<Value::Array> r) { *answer = std::move(r); });
        outside::dispatch::Queue::main()->async([answer, reply = std::move(reply)] { reply(std::move(**answer)); });
    }
};

}  // namespace

TEST(WebBrowserPasskeys, ListsInTheAgentsOrderAndAnswersTheDeviceCheck) {
    auto agent = std::make_shared<BrowserAgent>();
    auto previous = JWXAgentTransport::setDefaultFactory([agent] { return agent; });
    const KRTWebBrowserPasskey a{"alice", "Work", "example.com", Data{1}, Data{2}, "Passwords"};
    const KRTWebBrowserPasskey b{"bob", "", "example.com", Data{3}, Data{4}, "Provider"};
    agent->passkeys = {a.dictionaryValue(), Value(Value::Dictionary{{"name", Value("no id")}}), b.dictionaryValue()};

    outside::dispatch::TestScheduler scheduler;
    HZAuthorizationWebBrowserPublicKeyCredentialManager manager;
    std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject> listed;
    int calls = 0;
    manager.platformCredentialsForRelyingParty("example.com", [&](auto credentials) {
        ++calls;
        listed = std::move(credentials);
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(listed.size(), 2u);  // the record without a credential identifier is dropped
    EXPECT_EQ(listed[0].corePasskey(), a);
    EXPECT_EQ(listed[1].name(), "bob");
    EXPECT_TRUE(agent->lastTestOptions.isNull());  // outside the test mode

    // The core records and their value forms, in the same order.
    const auto core = list<KRTWebBrowserPasskey>(scheduler, [&](auto done) { manager.corePlatformCredentials("example.com", done); });
    EXPECT_EQ(core, (std::vector<KRTWebBrowserPasskey>{a, b}));
    const auto values = list<HZAuthorizationWebBrowserPlatformPublicKeyCredential>(
        scheduler, [&](auto done) { manager.platformCredentials("example.com", done); });
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], (HZAuthorizationWebBrowserPlatformPublicKeyCredential{"alice", "Work", "example.com", Data{1}, Data{2}, "Passwords"}));
    EXPECT_EQ(values[1], (HZAuthorizationWebBrowserPlatformPublicKeyCredential{"bob", "", "example.com", Data{3}, Data{4}, "Provider"}));

    agent->passkeys.clear();
    calls = 0;
    manager.platformCredentialsForRelyingParty("example.org", [&](auto credentials) {
        ++calls;
        EXPECT_TRUE(credentials.empty());
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list<KRTWebBrowserPasskey>(scheduler, [&](auto done) { manager.corePlatformCredentials("example.org", done); }).empty());
    EXPECT_TRUE(list<HZAuthorizationWebBrowserPlatformPublicKeyCredential>(
                    scheduler, [&](auto done) { manager.platformCredentials("example.org", done); })
                    .empty());

    agent->configured = false;
    EXPECT_FALSE(HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys());
    EXPECT_FALSE(HZAuthorizationWebBrowserPublicKeyCredentialManager::_isDeviceConfiguredForPasskeys());
    agent->configured = true;
    EXPECT_TRUE(HZAuthorizationWebBrowserPublicKeyCredentialManager::_isDeviceConfiguredForPasskeys());

    JWXAgentTransport::setDefaultFactory(previous);
}

// In the password manager's test mode both agent calls carry test options that name the
// requester a web browser; outside it they carry none.
TEST(WebBrowserPasskeys, TestModeTellsTheAgentTheRequesterIsAWebBrowser) {
    auto agent = std::make_shared<BrowserAgent>();
    auto previous = JWXAgentTransport::setDefaultFactory([agent] { return agent; });
    outside::dispatch::TestScheduler scheduler;
    HZAuthorizationWebBrowserPublicKeyCredentialManager manager;
    const auto sentOptions = [](const Value& argument) -> std::shared_ptr<JWXCredentialRequestTestOptions> {
        const auto* bytes = argument.asData();
        if (!bytes) return nullptr;
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestTestOptions>(
            *bytes, {JWXCredentialRequestTestOptions::kClassName});
        return back.ok() ? *back : nullptr;
    };

    manager.platformCredentialsForRelyingParty("example.com", [](auto) {});
    scheduler.runUntilIdle();
    HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys();
    EXPECT_TRUE(agent->lastTestOptions.isNull());
    EXPECT_TRUE(agent->lastDeviceCheckTestOptions.isNull());

    // The password manager's test mode is what counts; a release build sends no test options
    // even then.
    KRTProcessInfo::setRunsInPasswordManagerTestMode(true);
    manager.platformCredentialsForRelyingParty("example.com", [](auto) {});
    scheduler.runUntilIdle();
    HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys();
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
    JWXAgentTransport::setDefaultFactory(previous);
    if (!JWXCredentialRequestTestOptions::availableInThisBuild()) {
        EXPECT_TRUE(agent->lastTestOptions.isNull());
        EXPECT_TRUE(agent->lastDeviceCheckTestOptions.isNull());
        return;
    }
    for (const Value* argument : {&agent->lastTestOptions, &agent->lastDeviceCheckTestOptions}) {
        const auto options = sentOptions(*argument);
        ASSERT_TRUE(options);
        EXPECT_TRUE(options->isRequesterAWebBrowser);
    }
}

// The listing is a task of its own: asking returns at once, before the agent is asked, and
// nothing waits for the answer, so a listing asked on the main loop whose answer the main
// loop delivers completes.
TEST(WebBrowserPasskeys, AListingIsATaskOfItsOwnAndNeverWaitsForTheAgent) {
    auto agent = std::make_shared<MainLoopAgent>();
    const KRTWebBrowserPasskey a{"alice", "", "example.com", Data{1}, Data{2}, "Passwords"};
    agent->passkeys = {a.dictionaryValue()};
    auto previous = JWXAgentTransport::setDefaultFactory([agent] { return agent; });
    outside::dispatch::TestScheduler scheduler;
    HZAuthorizationWebBrowserPublicKeyCredentialManager manager;

    std::vector<std::string> answered;
    manager.corePlatformCredentialsForRelyingParty("example.com", [&](auto passkeys) {
        EXPECT_EQ(passkeys, std::vector<KRTWebBrowserPasskey>{a});
        answered.push_back("core");
    });
    EXPECT_EQ(agent->asked, 0);  // only the task asks
    outside::dispatch::Queue::main()->async([&] {
        manager.platformCredentials("example.com", [&](auto values) {
            EXPECT_EQ(values.size(), 1u);
            answered.push_back("values");
        });
        manager.platformCredentialsForRelyingParty("example.com", [&](auto objects) {
            EXPECT_EQ(objects.size(), 1u);
            answered.push_back("objects");
        });
        answered.push_back("main loop free");
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(agent->asked, 3);
    EXPECT_EQ(answered, (std::vector<std::string>{"main loop free", "core", "values", "objects"}));
    JWXAgentTransport::setDefaultFactory(previous);
}

TEST(WebBrowserPasskeys, TheDeviceCheckUsesTheTransportInstalledNow) {
    // The process keeps one proxy, but not past the installation of another transport.
    auto first = std::make_shared<BrowserAgent>(), second = std::make_shared<BrowserAgent>();
    second->configured = false;
    auto previous = JWXAgentTransport::setDefaultFactory([first] { return first; });
    EXPECT_TRUE(HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys());
    JWXAgentTransport::setDefaultFactory([second] { return second; });
    EXPECT_FALSE(HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys());
    JWXAgentTransport::setDefaultFactory([first] { return first; });
    EXPECT_TRUE(HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys());
    JWXAgentTransport::setDefaultFactory(previous);
}

TEST(WebBrowserPasskeys, ConsentIsTheUsersDecisionForTheBrowser) {
    using State = HZAuthorizationWebBrowserPublicKeyCredentialManager::AuthorizationState;
    outside::testing::TemporaryDirectory dir;
    auto consent = std::make_shared<outside::desktop::PrivacyConsentStore>(dir.path() / "consent.json");
    std::vector<std::string> prompted;
    std::optional<bool> userSays;
    consent->setPrompt([&](const std::string&, const std::string& app, std::function<void(bool)> answer) {
        prompted.push_back(app);
        if (userSays) answer(*userSays);
    });
    HZAuthorizationWebBrowserPublicKeyCredentialManager browser(consent, "TEAM.com.example.browser");
    HZAuthorizationWebBrowserPublicKeyCredentialManager other(consent, "TEAM.com.example.other");
    HZAuthorizationWebBrowserPublicKeyCredentialManager noApp(consent, std::nullopt);
    auto ask = [](HZAuthorizationWebBrowserPublicKeyCredentialManager& m) {
        std::vector<State> answers;
        m.requestAuthorizationForPublicKeyCredentials([&](State s) { answers.push_back(s); });
        return answers;
    };

    EXPECT_EQ(browser.authorizationStateForPlatformCredentials(), State::notDetermined);  // reading never prompts
    EXPECT_TRUE(prompted.empty());
    userSays = true;
    EXPECT_EQ(ask(browser), std::vector<State>{State::authorized});
    EXPECT_EQ(browser.authorizationStateForPlatformCredentials(), State::authorized);
    EXPECT_EQ(ask(browser), std::vector<State>{State::authorized});  // decided: not asked again
    userSays = false;
    EXPECT_EQ(ask(other), std::vector<State>{State::denied});
    EXPECT_EQ(other.authorizationStateForPlatformCredentials(), State::denied);
    EXPECT_EQ(prompted, (std::vector<std::string>{"TEAM.com.example.browser", "TEAM.com.example.other"}));

    // A process that runs no registered application is never granted and never prompts. What
    // the consent requests do is logged on the core library's authorization channel.
    std::vector<std::string> channels;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { channels.push_back(r.subsystem + "[" + r.category + "]"); });
    EXPECT_EQ(ask(noApp), std::vector<State>{State::denied});
    outside::log::setSinkForTesting(nullptr);
    ASSERT_FALSE(channels.empty());
    for (const auto& channel : channels) EXPECT_EQ(channel, "com.zantic.Marrowin[authorization]");
    EXPECT_EQ(noApp.authorizationStateForPlatformCredentials(), State::notDetermined);
    EXPECT_EQ(prompted.size(), 2u);
}
