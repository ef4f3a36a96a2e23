/*
 * Runs the agent controller against a mock chat server over HTTP, so that wire replies, status
 * codes and headers are what drive it. A test first queues the server's replies, then builds an
 * agent from the fixture's configuration and blocks its own thread until the completion arrives.
 * The result, the agent's metrics and the requests the server saw are then held against the queued
 * replies.
 */
#include <gtest/gtest.h>

#include <future>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"
#include "Outside/LanguageModel/Tests/Helpers/MockChatServer.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"

namespace {

using outside::Result;
using outside::lm::ChatCompletionsBackend;
using outside::lm::ChatCompletionsConfiguration;
using outside::lm::LanguageModel;

// The controller over the HTTP backend and a chat-completions server on loopback; real threads,
// so each run is awaited (never slept on).
class AgentControllerOverHTTPTest : public ::testing::Test {
protected:
    KRTAgentController<std::string>::Configuration configuration() {
        ChatCompletionsConfiguration c;
        c.endpoint = server.endpoint();
        c.model = "local-model";
        auto backend = ChatCompletionsBackend::make(std::move(c));
        EXPECT_TRUE(backend);
        KRTAgentController<std::string>::Configuration agent{KRTAgentControllerModel::custom("local", LanguageModel::make(*backend))};
        agent.name = "http-agent";
        agent.tools = {echo};
        agent.toolChoice = outside::lm::ToolChoice::Required;
        // The agent gets a serial queue of its own because the test thread sits blocked in run; a
        // completion that needed that thread could not arrive.
        agent.queue = outside::dispatch::Queue::makeSerial("test.owner");
        return agent;
    }

    Result<std::string> run(KRTAgentController<std::string>& agent, std::string prompt) {
        // The completion owns the promise too, so it stays valid for whichever thread finishes
        // last. A promise takes one value, so a run has to complete exactly once.
        auto promise = std::make_shared<std::promise<Result<std::string>>>();
        auto future = promise->get_future();
        agent.runTranscript(std::move(prompt), [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }

    outside::lm::testing::MockChatServer server;
    std::shared_ptr<outside::lm::testing::EchoTool> echo = std::make_shared<outside::lm::testing::EchoTool>();
};

TEST_F(AgentControllerOverHTTPTest, RecoversFromAMalformedToolCallAndAnswers) {
    // These arguments break off in the middle of the JSON, so call_a fails before it has a text to
    // echo; call_b is the model's second try.
    server.answerToolCall("call_a", "echo", R"({"text": )");
    server.answerToolCall("call_b", "echo", R"({"text": "hello"})");
    server.answerText("It said hello.");
    KRTAgentController<std::string> agent(configuration());
    auto result = run(agent, "Say hello");
    ASSERT_TRUE(result) << result.error().debugDescription();
    EXPECT_EQ(*result, "It said hello.");
    auto metrics = agent.metrics();
    // The turn with the broken call counts like the others: two replies with calls and one with
    // text make three.
    EXPECT_EQ(metrics.modelTurns, 3);
    EXPECT_EQ(metrics.failedToolCalls, 1);
    EXPECT_EQ(metrics.promptTokens, 33);
}

TEST_F(AgentControllerOverHTTPTest, TooManyRequestsBecomesRateLimitedWithTheRetryDate) {
    server.answer({429, R"({"error":{"message":"slow down"}})", {{"Retry-After", "30"}}});
    auto c = configuration();
    c.retryInferenceErrors = 3;  // a rate limit is not tried again: the agent decides
    KRTAgentController<std::string> agent(std::move(c));
    auto result = run(agent, "Say hello");
    ASSERT_FALSE(result);
    auto error = KRTAgentControllerError::fromError(result.error());
    ASSERT_TRUE(error) << result.error().debugDescription();
    EXPECT_EQ(error->kind(), KRTAgentControllerError::Kind::rateLimited);
    ASSERT_TRUE(error->retryAfter());
    // The header gives a delay but the error gives a date, so the distance from now is compared,
    // with slack for the real time the run took.
    EXPECT_NEAR(error->retryAfter()->secondsSince(outside::Date::now()), 30, 5);
    // The server's own count shows that none of the three permitted retries was sent,
    // independently of what the metrics say.
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(agent.metrics().inferenceRetries, 0);
}

}  // namespace
