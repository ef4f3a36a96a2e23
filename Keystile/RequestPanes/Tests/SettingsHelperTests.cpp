// The settings helper asks the agent: each operation goes out under its own name through a
// proxy of its own, and the agent's answer reaches the caller unchanged.
#include "Keystile/RequestPanes/HZSettingsHelper.h"

#include <gtest/gtest.h>

#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"

namespace settings_helper {

using outside::Error;
using outside::Value;

// The agent as the helper's proxies reach it: every request is kept with its reply, which the
// test sends later.
struct AgentStandIn : JWXAgentTransport {
    std::vector<std::string> selectors;
    std::vector<Reply> replies;
    void invoke(std::string_view selector, Value::Array arguments, Reply reply) override {
        EXPECT_TRUE(arguments.empty());
        selectors.emplace_back(selector);
        replies.push_back(std::move(reply));
    }
};

class SettingsHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = JWXAgentTransport::setDefaultFactory([this] {
            ++proxies;
            return agent;
        });
    }
    void TearDown() override {
        // The replies hold their proxies, which hold this transport.
        agent->replies.clear();
        JWXAgentTransport::setDefaultFactory(previous_);
    }

    std::shared_ptr<AgentStandIn> agent = std::make_shared<AgentStandIn>();
    int proxies = 0;

private:
    JWXAgentTransport::Factory previous_;
};

TEST_F(SettingsHelperTest, TheOpenRequestsPassTheAgentsAnswerOnUnchanged) {
    using Open = void (*)(HZSettingsHelper::OpenCompletion);
    const std::pair<Open, std::string_view> operations[] = {
        {HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler, JWXAgentSelector::openCredentialProviderAppSettings},
        {HZSettingsHelper::openVerificationCodeAppSettingsWithCompletionHandler, JWXAgentSelector::openVerificationCodeAppSettings},
    };
    const std::pair<outside::Result<Value::Array>, std::optional<Error>> answers[] = {
        {Value::Array{}, std::nullopt},
        {Error("agent", 7, {{"why", Value("no app")}}), Error("agent", 7, {{"why", Value("no app")}})},
    };
    for (const auto& [open, selector] : operations) {
        SCOPED_TRACE(selector);
        for (const auto& [reply, expected] : answers) {
            agent->selectors.clear();
            agent->replies.clear();
            const int before = proxies;
            std::vector<std::optional<Error>> got;
            open([&](std::optional<Error> error) { got.push_back(std::move(error)); });
            ASSERT_EQ(agent->selectors, std::vector<std::string>{std::string(selector)});
            EXPECT_EQ(proxies, before + 1);  // a proxy of its own
            EXPECT_TRUE(got.empty());       // only when the agent answers
            agent->replies[0](reply);
            EXPECT_EQ(got, std::vector<std::optional<Error>>{expected});
        }
        // Without a completion the request still goes out; its answer is dropped.
        agent->selectors.clear();
        agent->replies.clear();
        open(nullptr);
        ASSERT_EQ(agent->selectors.size(), 1u);
        agent->replies[0](Value::Array{});
    }
}

TEST_F(SettingsHelperTest, TurningOnTheExtensionAnswersWhatTheAgentSays) {
    const std::pair<outside::Result<Value::Array>, bool> answers[] = {
        {Value::Array{Value(true)}, true}, {Value::Array{Value(false)}, false}, {Error("agent", 1), false}};
    for (const auto& [reply, expected] : answers) {
        agent->selectors.clear();
        agent->replies.clear();
        std::vector<bool> got;
        HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler([&](bool on) { got.push_back(on); });
        ASSERT_EQ(agent->selectors, std::vector<std::string>{std::string(JWXAgentSelector::requestToTurnOnCredentialProviderExtension)});
        agent->replies[0](reply);
        EXPECT_EQ(got, std::vector<bool>{expected});
    }
    agent->selectors.clear();
    agent->replies.clear();
    HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(nullptr);
    EXPECT_EQ(agent->selectors.size(), 1u);
    agent->replies[0](Value::Array{Value(true)});
}

}  // namespace settings_helper
