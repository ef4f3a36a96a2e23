/*
 * Plays scripted model turns to the agent controller and checks the answer it hands back, the
 * error it reports and what its metrics record. The fixture turns a list of turns into a backend,
 * wraps that in a model and gives the agent a shared echo tool; a test then starts a run and steps
 * a test scheduler until the completion fills a slot, so timeouts are reached by advancing a clock
 * rather than by waiting. Because tool and backend stay in the fixture, a test can hold a tool
 * call open or ask how many turns were played. Tests at the end cover configured models and
 * instruction texts without a run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Log/Log.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Outside/Velloway/Agents/KRTDiagnosableToolCall.h"

namespace {

namespace fs = std::filesystem;
using outside::Bundle;
using outside::Result;
using outside::Value;
namespace dispatch = outside::dispatch;
using namespace outside::lm;

struct EchoArguments {
    std::string text;
    static GenerationSchema generationSchema() {
        return GenerationSchema("EchoArguments", "", {SchemaField::required("text", "What to echo.", SchemaType::string())});
    }
    // The key read here must be the one the schema declares. Content without it, such as
    // {"words":1}, gives the lookup's error and not an empty text.
    static Result<EchoArguments> fromGeneratedContent(const GeneratedContent& content) {
        auto text = content.required<std::string>("text");
        if (!text) return std::move(text).error();
        return EchoArguments{*text};
    }
};

// Echoes its text; or, when `hold` is set, keeps the completion and never answers by itself.
class EchoTool : public TypedTool<EchoArguments> {
public:
    std::string name() const override { return "echo_tool"; }
    std::string description() const override { return "Echoes a text."; }
    void invoke(EchoArguments arguments, ToolCompletion completion) override {
        // Raised before the hold check, so a call that is held counts as well.
        ++calls;
        // Runs while the call is still open, before any output is given, so a test can act on the
        // agent in the middle of a tool call.
        if (onCall) onCall();
        if (hold) {
            // Keeping the completion leaves the run waiting on this call until the test invokes
            // held itself.
            held = std::move(completion);
            return;
        }
        completion(KRTToolOutputConvertible::toToolOutput("echo: " + arguments.text));
    }
    int calls = 0;
    bool hold = false;
    ToolCompletion held;
    std::function<void()> onCall;
};

// The answer type of the structured runs. As with the echo arguments, schema and reader must name
// the same key.
struct Verdict {
    std::string answer;
    static GenerationSchema generationSchema() {
        return GenerationSchema("Verdict", "", {SchemaField::required("answer", "The answer.", SchemaType::string())});
    }
    static Result<Verdict> fromGeneratedContent(const GeneratedContent& content) {
        auto answer = content.required<std::string>("answer");
        if (!answer) return std::move(answer).error();
        return Verdict{*answer};
    }
};

// The text goes into the JSON without escaping, so it must hold no quotes, backslashes or control
// characters: hi becomes {"text":"hi"}. A script with a second call passes another id, which keeps
// the two calls apart.
ScriptedTurn callEcho(std::string text, std::string id = "call-1") {
    ScriptedTurn turn;
    turn.reply.toolCalls.push_back(ToolCall{std::move(id), "echo_tool", "{\"text\":\"" + text + "\"}"});
    return turn;
}

ScriptedTurn answer(std::string text) {
    ScriptedTurn turn;
    turn.reply.text = std::move(text);
    return turn;
}

// A turn that ends in an error instead of a reply. The fixed description lets a test find the
// model's reason again in the metrics' failure text; the delay is in seconds.
ScriptedTurn failure(LanguageModelErrorCode code, std::optional<double> retryAfter = std::nullopt) {
    ScriptedTurn turn;
    turn.reply.error = code;
    turn.reply.errorDescription = "scripted failure";
    turn.reply.retryAfterSeconds = retryAfter;
    return turn;
}

class AgentControllerTest : public ::testing::Test {
protected:
    // Each call puts a new backend in the fixture, so turnsPlayed speaks for the latest
    // configuration only. A test with several agents has to ask before it builds the next one.
    KRTAgentController<std::string>::Configuration configuration(std::vector<ScriptedTurn> turns) {
        Script script;
        script.turns = std::move(turns);
        backend = ScriptedBackend::make(std::move(script));
        KRTAgentController<std::string>::Configuration c{KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend))};
        c.name = "test-agent";
        // The tool is taken as it is at this moment, so a test that wants another kind of tool
        // must replace echo before it calls this.
        c.tools = {echo};
        c.thoughtBudget = ThoughtBudget::Low;
        return c;
    }

    // Steps the scheduler until a completion has filled the slot, then moves the value out. The
    // slot still counts as filled afterwards, so it must be reset or made anew before another
    // wait.
    template <typename T>
    T wait(std::optional<T>& slot) {
        EXPECT_TRUE(scheduler.runUntil([&] { return slot.has_value(); }));
        return std::move(*slot);
    }

    // The completion writes into a local by reference, so this relies on wait seeing the run
    // complete before it returns.
    Result<std::string> runText(KRTAgentController<std::string>& agent, std::string prompt) {
        std::optional<Result<std::string>> result;
        agent.runTranscript(std::move(prompt), [&](Result<std::string> r) { result.emplace(std::move(r)); });
        return wait(result);
    }

    // Empty for a run that succeeded and also for an error that is not the agent's own, such as a
    // model error passed on unchanged. A test that must tell the two apart looks at the result as
    // well.
    static std::optional<KRTAgentControllerError> agentError(const Result<std::string>& r) {
        return r ? std::nullopt : KRTAgentControllerError::fromError(r.error());
    }

    // Declared first, so it is built before the tool and the backend and destroyed after them.
    dispatch::TestScheduler scheduler;
    std::shared_ptr<EchoTool> echo = std::make_shared<EchoTool>();
    std::shared_ptr<ScriptedBackend> backend;
};

TEST_F(AgentControllerTest, RunsToolTurnsUntilTheModelAnswers) {
    auto second = answer("all done");
    // This ties the two turns together: the second request to the model must carry the output of
    // the first turn's call, which is "echo: hi" for the text "hi".
    second.expect.toolOutputs = std::vector<ScriptedToolOutput>{{"echo_tool", std::string("echo: hi"), std::nullopt, false}};
    auto c = configuration({callEcho("hi"), second});
    // Requiring a tool call does not keep the run from ending: the second turn is plain text with
    // no call, and it is taken as the answer.
    c.toolChoice = ToolChoice::Required;
    KRTAgentController<std::string> agent(std::move(c));

    auto result = runText(agent, "say hi");
    ASSERT_TRUE(result) << result.error().debugDescription();
    EXPECT_EQ(*result, "all done");
    EXPECT_EQ(echo->calls, 1);
    auto metrics = agent.metrics();
    EXPECT_EQ(metrics.agentName, "test-agent");
    // The work ran on the configured model, which its metrics name as their one tag.
    EXPECT_EQ(metrics.modelTags(), std::set<std::string>{"scripted"});
    // One tool call takes two model turns, the one that asks for it and the one that reads its
    // output.
    EXPECT_EQ(metrics.modelTurns, 2);
    EXPECT_EQ(metrics.toolCalls, 1);
    EXPECT_EQ(metrics.toolCallCounts.at("echo_tool"), 1);
    EXPECT_FALSE(metrics.failure);
    agent.finish();
    EXPECT_TRUE(agent.metrics().finished);
    // The script is used up by now, so a mere failure would prove little; the error code shows
    // that the refusal comes from the finished state.
    auto again = runText(agent, "more");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(Velloway::kAgentControllerErrorDomain, std::int64_t(Velloway::AgentControllerErrorCode::finished)));
}

// Sums up each call by the length of its text; none for a text that is not its argument record.
class DiagnosableEchoTool : public EchoTool, public KRTDiagnosableToolCall {
public:
    std::optional<std::string> diagnosticSummary(std::string_view callArguments) const override {
        auto content = GeneratedContent::fromJSON(callArguments);
        // A text that is not JSON gives no content to read, so a placeholder error stands in and
        // both kinds of failure end in the same empty summary.
        auto arguments = content ? EchoArguments::fromGeneratedContent(*content) : Result<EchoArguments>(outside::Error("test", 1));
        if (!arguments) return std::nullopt;
        return "echoes " + std::to_string(arguments->text.size()) + " characters";
    }
};

TEST_F(AgentControllerTest, AModelWithoutANameGivesNoTag) {
    auto c = configuration({answer("done")});
    // The new model wraps the backend that configuration just made, so the scripted answer still
    // plays and only the name differs. An empty name must yield an empty set, not a set holding an
    // empty text.
    c.model = KRTAgentControllerModel::custom("", LanguageModel::make(backend));
    KRTAgentController<std::string> agent(std::move(c));
    ASSERT_TRUE(runText(agent, "go"));
    EXPECT_EQ(agent.metrics().modelTags(), std::set<std::string>{});
}

TEST_F(AgentControllerTest, SumsUpEachCallOfADiagnosableToolInItsDiagnostics) {
    echo = std::make_shared<DiagnosableEchoTool>();
    ScriptedTurn malformed;
    // This is valid JSON but lacks the text key, so the summary is empty and no line is logged for
    // it. Only the first call leaves a line, with 2 characters for "hi".
    malformed.reply.toolCalls.push_back(ToolCall{"call-2", "echo_tool", "{\"words\":1}"});
    std::vector<std::string> lines;
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.message.starts_with("Agent test-agent called ")) lines.push_back(record.message);
    });
    KRTAgentController<std::string> agent(configuration({callEcho("hi"), malformed, answer("all done")}));
    auto result = runText(agent, "say hi");
    // The sink refers to the local list, so it is removed before the first assertion that could
    // leave the test early. Otherwise later log records would be written to a list that is gone.
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);
    ASSERT_TRUE(result) << result.error().debugDescription();
    EXPECT_EQ(lines, (std::vector<std::string>{"Agent test-agent called echo_tool (echoes 2 characters)"}))
        << "a call whose text is no argument record has no summary";
}

TEST_F(AgentControllerTest, ToolCallBudgetEndsTheRun) {
    auto c = configuration({callEcho("one"), callEcho("two", "call-2"), answer("never")});
    // The call "one" uses up the budget of 1. The second turn asks for "two", which is refused
    // before it reaches the tool, so the tool's count stays at 1 and the third turn is not needed.
    c.remainingToolCallCount = 1;
    KRTAgentController<std::string> agent(std::move(c));
    auto result = runText(agent, "loop");
    auto error = agentError(result);
    ASSERT_TRUE(error) << (result ? *result : result.error().debugDescription());
    EXPECT_EQ(error->kind(), KRTAgentControllerError::Kind::reasoningLimitExceeded);
    EXPECT_EQ(error->count(), 1);
    EXPECT_EQ(echo->calls, 1);
    EXPECT_TRUE(agent.metrics().failure);
}

TEST_F(AgentControllerTest, TotalTimeoutCountsOnTheDispatchClock) {
    echo->hold = true;
    auto c = configuration({callEcho("slow"), answer("too late")});
    c.totalTimeout = std::chrono::seconds(30);
    KRTAgentController<std::string> agent(std::move(c));
    std::optional<Result<std::string>> result;
    agent.runTranscript("wait", [&](Result<std::string> r) { result.emplace(std::move(r)); });
    // Brings the run to the held tool call, after which only the passing of time can end it.
    scheduler.runUntilIdle();
    ASSERT_EQ(echo->calls, 1);
    scheduler.advance(std::chrono::seconds(29));
    EXPECT_FALSE(result);
    // 29 and 1 make exactly 30 seconds, so the limit itself already counts as timed out.
    scheduler.advance(std::chrono::seconds(1));
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    auto error = agentError(*result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KRTAgentControllerError::Kind::timedOut);
    // The tool answering late changes nothing, and the agent stays timed out.
    auto late = std::move(echo->held);
    // After the move the state of held is not to be relied on, so it is emptied by hand.
    echo->held = nullptr;
    late(KRTToolOutputConvertible::toToolOutput("late"));
    scheduler.runUntilIdle();
    // The script still has its "too late" turn, so a second run would find an answer if the agent
    // had started afresh.
    EXPECT_EQ(agentError(runText(agent, "again"))->kind(), KRTAgentControllerError::Kind::timedOut);
}

TEST_F(AgentControllerTest, LimitsChangedOnALiveAgentTakeEffectInTheRunningRun) {
    // A cap lowered while a tool runs stops the next call; one lifted lets the run go on.
    echo->hold = true;
    KRTAgentController<std::string> capped(configuration({callEcho("one"), callEcho("two", "call-2"), answer("never")}));
    std::optional<Result<std::string>> result;
    capped.runTranscript("loop", [&](Result<std::string> r) { result.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    // The call under way counts against the new cap: with one made, a cap of 1 leaves nothing for
    // "two". The getter still gives the 1 that was set, not what is left of it.
    capped.setRemainingToolCallCount(1);
    EXPECT_EQ(capped.remainingToolCallCount(), 1);
    // Switched off before the first call is answered, so that a second call, if it were let
    // through, would answer too and show up as a different ending instead of a stalled run.
    echo->hold = false;
    // The slot is emptied before the old completion runs, so a completion that the tool stores
    // during that call is not wiped out afterwards.
    std::exchange(echo->held, nullptr)(KRTToolOutputConvertible::toToolOutput("echo: one"));
    ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(agentError(*result));
    EXPECT_EQ(agentError(*result)->kind(), KRTAgentControllerError::Kind::reasoningLimitExceeded);

    // A total time set during the run counts from the run's start; a new one replaces it.
    echo->hold = true;
    auto c = configuration({callEcho("slow"), answer("in time")});
    c.totalTimeout = std::chrono::seconds(30);
    KRTAgentController<std::string> timed(std::move(c));
    // The slot still holds the capped run's error, which would otherwise pass for the result of
    // the next run.
    result.reset();
    timed.runTranscript("wait", [&](Result<std::string> r) { result.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    scheduler.advance(std::chrono::seconds(20));
    timed.setTotalTimeout(std::chrono::seconds(60));
    // The clock now stands at 20 + 30 = 50 seconds from the run's start, past the first limit of
    // 30 but short of the 60 that replaced it.
    scheduler.advance(std::chrono::seconds(30));
    EXPECT_FALSE(result);
    // The new limit of 40 already lies behind the 50 seconds spent, so the run ends without the
    // clock moving again. Counted from this call, it would have had 40 seconds left.
    timed.setTotalTimeout(std::chrono::seconds(40));
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(agentError(*result)->kind(), KRTAgentControllerError::Kind::timedOut);
    // The held call is answered after the timeout, so its completion is released while the agent
    // is still there to receive it.
    std::exchange(echo->held, nullptr)(KRTToolOutputConvertible::toToolOutput("late"));
    scheduler.runUntilIdle();
}

// An outcome whose members are deliberately not in alphabetical order, resolution before budgetMs,
// so that the record's order can be told from a sorted one.
struct WaitOutcome : KRTAgentSpanOutcome {
    Record encoded() const override { return {{"resolution", Value("done")}, {"budgetMs", Value(5000)}}; }
    std::string spanLogDescription() const override { return "done"; }
};

TEST_F(AgentControllerTest, SpansTimeTheirWorkOnTheDispatchClockAndJoinTheMetrics) {
    KRTAgentController<std::string> agent(configuration({}));
    auto pending = agent.beginSpan(KRTAgentSpan::Kind("settleWait"));
    scheduler.advance(std::chrono::milliseconds(1250));
    // The span has not ended yet; its running time can be read before complete turns it into a
    // finished span.
    EXPECT_EQ(pending.elapsed(), std::chrono::milliseconds(1250));
    auto span = pending.complete(WaitOutcome());
    agent.addSpanToMetrics([&] { return span; });
    agent.addTranscriptEventEntryToMetrics([] { return Value("entry"); });
    auto metrics = agent.metrics();
    ASSERT_EQ(metrics.spans.size(), 1u);
    EXPECT_EQ(metrics.spans[0].kind().rawValue(), "settleWait");
    EXPECT_EQ(metrics.spans[0].outcomeDescription(), "done");
    EXPECT_EQ(metrics.transcriptEventEntries, std::vector<KRTAgentTranscriptEventEntry>{Value("entry")});
    const auto json = metrics.encodedJSON();
    EXPECT_NE(json.find("\"durationMs\": 1250"), std::string::npos) << json;
    // The outcome's members keep the record's order; the rest is sorted.
    EXPECT_LT(json.find("\"resolution\": \"done\""), json.find("\"budgetMs\": 5000")) << json;
    // Needed besides the comparison above: find gives the largest possible position for a missing
    // text, so a missing budgetMs would still count as coming later.
    EXPECT_NE(json.find("\"budgetMs\": 5000"), std::string::npos) << json;
    EXPECT_LT(json.find("\"agentName\""), json.find("\"modelName\"")) << json;
    // 1250 milliseconds are written as seconds with three decimals, 12 as whole milliseconds.
    // These two values do not settle where one form gives way to the other.
    EXPECT_EQ(KRTAgentSpan::description(std::chrono::milliseconds(1250)), "1.250s");
    EXPECT_EQ(KRTAgentSpan::description(std::chrono::milliseconds(12)), "12ms");
}

// An event record in the transcript is written with its fields in the record's order, a plain
// entry as it is; the value form of both is kept for readers of the metrics.
TEST_F(AgentControllerTest, TranscriptEventRecordsKeepTheirFieldsOrder) {
    KRTAgentController<std::string> agent(configuration({}));
    agent.addTranscriptEventEntryToMetrics([] {
        return KRTAgentTranscriptEventEntry(KRTAgentTranscriptEventEntry::Record{
            {"type", Value("formMetadata")}, {"failureReason", Value(5)}, {"selectedForm", Value("{}")}, {"allForms", Value(Value::Array{Value("{}")})}});
    });
    // The plain entry lists zeta first, yet alpha is expected first in the written text: a
    // dictionary is written by key, not in the order it was filled.
    agent.addTranscriptEventEntryToMetrics([] { return Value(Value::Dictionary{{"zeta", Value(1)}, {"alpha", Value(2)}}); });
    const auto metrics = agent.metrics();
    ASSERT_EQ(metrics.transcriptEventEntries.size(), 2u);
    // The order lives in a list of names next to the value, so the value can stay a dictionary
    // that readers look up by key.
    EXPECT_EQ(metrics.transcriptEventEntries[0].memberOrder, (std::vector<std::string>{"type", "failureReason", "selectedForm", "allForms"}));
    EXPECT_EQ(metrics.transcriptEventEntries[0].value.asDictionary()->at("failureReason"), Value(5));
    const auto json = metrics.encodedJSON();
    const std::string_view inOrder[] = {"\"type\": \"formMetadata\"", "\"failureReason\": 5", "\"selectedForm\"", "\"allForms\"",
                                        "\"alpha\": 2", "\"zeta\": 1"};
    std::size_t previous = 0;
    for (const auto& piece : inOrder) {
        // Each search starts where the last piece was found, so a piece that occurs only earlier
        // in the text counts as missing. Finding them all in turn therefore proves their order.
        const auto at = json.find(piece, previous);
        ASSERT_NE(at, std::string::npos) << piece << " after " << previous << " in " << json;
        previous = at;
    }
    EXPECT_EQ(KRTAgentControllerMetrics::encoder.encode(metrics).value(), json);
}

TEST(AgentControllerMetricsEncoder, ADocumentIsWrittenInItsOwnOrderAndTextThatIsNoUTF8FailsIt) {
    auto document = nlohmann::ordered_json::object();
    // The ordered JSON type keeps members as inserted, so b before a and zeta before alpha show
    // that the encoder does not sort a document.
    document["zeta"] = nlohmann::ordered_json{{"b", 1}, {"a", 2.5}};
    document["alpha"] = nlohmann::ordered_json::array({true, nullptr, "a/b"});
    EXPECT_EQ(KRTAgentControllerMetrics::encoder.encode(document).value(),
              "{\n  \"zeta\": {\n    \"b\": 1,\n    \"a\": 2.5\n  },\n  \"alpha\": [\n    true,\n    null,\n    \"a/b\"\n  ]\n}");
    // The bytes 0xff and 0xfe occur nowhere in UTF-8; one is tried as a value, the other as a key.
    // The failure message dumps with replacement, because the library's strict dump throws on such
    // text and would break the message itself.
    for (const auto& bad : {nlohmann::ordered_json{{"title", "\xff"}}, nlohmann::ordered_json{{"\xfe", 1}}})
        EXPECT_FALSE(KRTAgentControllerMetrics::encoder.encode(bad)) << bad.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST_F(AgentControllerTest, ModelErrorsBecomeAgentErrors) {
    struct Case {
        LanguageModelErrorCode code;
        // Empty where the model's error must reach the caller as it is, without an agent error in
        // its place.
        std::optional<KRTAgentControllerError::Kind> expected;
    };
    const Case cases[] = {
        {LanguageModelErrorCode::RateLimited, KRTAgentControllerError::Kind::rateLimited},
        {LanguageModelErrorCode::SafetyRejected, KRTAgentControllerError::Kind::safetyRejected},
        {LanguageModelErrorCode::DenyListRejected, KRTAgentControllerError::Kind::safetyRejected},
        {LanguageModelErrorCode::AuthorizationFailed, KRTAgentControllerError::Kind::authorizationFailed},
        {LanguageModelErrorCode::ContextLengthExceeded, KRTAgentControllerError::Kind::contextLengthExceeded},
        {LanguageModelErrorCode::NetworkError, KRTAgentControllerError::Kind::networkError},
        {LanguageModelErrorCode::TimedOut, KRTAgentControllerError::Kind::timedOut},
        {LanguageModelErrorCode::InvalidGeneratedContent, std::nullopt},
        // A server that answered a failure (HTTP 500) was reached: no network error.
        {LanguageModelErrorCode::ServerError, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case plays a single failing turn with a delay of 30 seconds, though only the rate
        // limit's delay is looked at below.
        KRTAgentController<std::string> agent(configuration({failure(c.code, 30)}));
        auto result = runText(agent, "go");
        ASSERT_FALSE(result);
        auto error = agentError(result);
        if (!c.expected) {
            EXPECT_FALSE(error);
            EXPECT_TRUE(isLanguageModelError(result.error(), c.code)) << "passed on unchanged";
            continue;
        }
        ASSERT_TRUE(error) << codeName(c.code);
        EXPECT_EQ(error->kind(), *c.expected) << codeName(c.code);
        // The run's failure tells the agent's reason and the model's under it.
        const auto failure = agent.metrics().failure;
        ASSERT_TRUE(failure) << codeName(c.code);
        // The last character of the agent's description is left out of the search, so the match
        // does not depend on how the failure text joins that description to the model's reason.
        EXPECT_NE(failure->find(error->errorDescription().substr(0, error->errorDescription().size() - 1)), std::string::npos) << *failure;
        EXPECT_NE(failure->find("scripted failure"), std::string::npos) << codeName(c.code) << ": " << *failure;
        if (c.code == LanguageModelErrorCode::RateLimited) {
            ASSERT_TRUE(error->retryAfter());
            EXPECT_NEAR(error->retryAfter()->secondsSince(dispatch::wallNow()), 30, 1);
        }
    }
}

TEST_F(AgentControllerTest, PassingInferenceErrorsAreTriedAgain) {
    auto c = configuration({failure(LanguageModelErrorCode::NetworkError), failure(LanguageModelErrorCode::ServerError), answer("ok")});
    // Two retries cover exactly two failures: the network error is followed by the server error,
    // and that by "ok". A server error is thus tried again although it has no agent error of its
    // own.
    c.retryInferenceErrors = 2;
    KRTAgentController<std::string> agent(std::move(c));
    auto result = runText(agent, "go");
    ASSERT_TRUE(result) << result.error().debugDescription();
    EXPECT_EQ(*result, "ok");
    EXPECT_EQ(agent.metrics().inferenceRetries, 2);

    auto once = configuration({failure(LanguageModelErrorCode::NetworkError), failure(LanguageModelErrorCode::NetworkError)});
    // One retry against two failures: the first is tried again, the second finds no retry left and
    // becomes the run's error.
    once.retryInferenceErrors = 1;
    KRTAgentController<std::string> giveUp(std::move(once));
    EXPECT_EQ(agentError(runText(giveUp, "go"))->kind(), KRTAgentControllerError::Kind::networkError);
}

TEST_F(AgentControllerTest, FinishFromAToolEndsTheRunWithTheLastWords) {
    auto first = callEcho("stop");
    // This turn carries a text and a tool call together. As no later turn is played, the text
    // becomes the run's answer.
    first.reply.text = "finishing now";
    auto c = configuration({first, answer("never asked")});
    // Shared because the tool's callback needs to hold the agent that is calling it.
    auto agent = std::make_shared<KRTAgentController<std::string>>(std::move(c));
    echo->onCall = [agent] { agent->finish(); };
    auto result = runText(*agent, "go");
    ASSERT_TRUE(result) << result.error().debugDescription();
    EXPECT_EQ(*result, "finishing now");
    // The tool still gives its output after finish, yet the model is not asked again, so the
    // second turn stays unplayed.
    EXPECT_EQ(backend->turnsPlayed(), 1u);
    EXPECT_TRUE(agent->isFinished());
    // The callback holds the agent and the agent was given the tool; clearing the callback breaks
    // that ring so both can be freed.
    echo->onCall = nullptr;
}

TEST_F(AgentControllerTest, StructuredRunsGiveTheFirstAnswerAndContinue) {
    ScriptedTurn first;
    first.reply.content = Value(Value::Dictionary{{"answer", Value("yes")}});
    ScriptedTurn second;
    // The second turn names the prompt it expects, so the follow-up question must reach the model
    // as the newest prompt of the same agent.
    second.expect.prompt = "and now?";
    second.reply.content = Value(Value::Dictionary{{"answer", Value("still yes")}});
    auto c = configuration({first, second});
    c.tools.clear();
    // The fixture makes the configuration of a text agent, and an agent with another answer type
    // takes it unchanged.
    KRTAgentController<Verdict> agent(std::move(c));
    for (const char* expected : {"yes", "still yes"}) {
        std::optional<Result<std::optional<Verdict>>> result;
        agent.runFirst(std::string(expected) == "yes" ? "is it?" : "and now?",
                       [&](Result<std::optional<Verdict>> r) { result.emplace(std::move(r)); });
        auto got = wait(result);
        ASSERT_TRUE(got) << got.error().debugDescription();
        // The result holds an optional, so by its type a run can succeed without a verdict. Both
        // layers are checked before the answer is read.
        ASSERT_TRUE(*got);
        EXPECT_EQ((*got)->answer, expected);
    }
}

TEST_F(AgentControllerTest, SanitizersFailClosed) {
    outside::testing::TemporaryDirectory dir;
    // The unnamed stream closes at the end of the statement, so the list is fully written before a
    // sanitizer reads it.
    std::ofstream(dir / "deny.txt") << "forbidden\n";
    {
        auto c = configuration({answer("fine")});
        c.model.setInputSanitizer(std::make_shared<DenyListSanitizer>(dir / "deny.txt"));
        KRTAgentController<std::string> agent(std::move(c));
        EXPECT_EQ(agentError(runText(agent, "a forbidden word"))->kind(), KRTAgentControllerError::Kind::safetyRejected);
        // A turn is ready in the script, so zero turns played shows that the prompt was refused
        // before it was sent.
        EXPECT_EQ(backend->turnsPlayed(), 0u) << "nothing reached the model";
    }
    {
        auto c = configuration({answer("a forbidden answer")});
        c.model.setOutputSanitizer(std::make_shared<DenyListSanitizer>(dir / "deny.txt"));
        KRTAgentController<std::string> agent(std::move(c));
        // Here the prompt is harmless and the scripted answer holds the listed word, so the
        // refusal comes after the model has replied.
        EXPECT_EQ(agentError(runText(agent, "hello"))->kind(), KRTAgentControllerError::Kind::safetyRejected);
    }
    {
        // A sanitizer that cannot work refuses too: the answer is not handed on unchecked.
        auto c = configuration({answer("anything")});
        c.model.setOutputSanitizer(std::make_shared<DenyListSanitizer>(dir / "missing.txt"));
        KRTAgentController<std::string> agent(std::move(c));
        auto result = runText(agent, "hello");
        ASSERT_FALSE(result);
        // A list that cannot be read gives a different error from a listed word, and not one of
        // the agent's own, so the plain result is examined.
        EXPECT_TRUE(isLanguageModelError(result.error(), LanguageModelErrorCode::AssetUnavailable));
    }
}

TEST_F(AgentControllerTest, UnavailableModelAndMissingInstructionsDoNotRun) {
    KRTAgentController<std::string>::Configuration c{KRTAgentControllerModel::custom(
        "none", LanguageModel::unavailable(Availability::unavailable(Availability::UnavailableReason::FeaturesNotEnabled, "not set up")))};
    KRTAgentController<std::string> unavailable(std::move(c));
    auto result = runText(unavailable, "go");
    ASSERT_FALSE(result);
    // The model's own error is passed on, not one of the agent's kinds.
    EXPECT_TRUE(isLanguageModelError(result.error(), LanguageModelErrorCode::Unavailable));

    auto withInstructions = configuration({answer("never")});
    // Without a bundle there is no place to find the named file, so the instructions have no text
    // to give.
    withInstructions.instructions = std::make_shared<KRTAgentInstructions>("Lumora.Test", "Lumora.Test.None", std::nullopt, "x/none.md");
    KRTAgentController<std::string> agent(std::move(withInstructions));
    auto refused = runText(agent, "go");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(Velloway::kAgentControllerErrorDomain, std::int64_t(Velloway::AgentControllerErrorCode::instructionsUnavailable)));
    // The model works and has a turn ready, so only the missing instructions can have stopped the
    // run, and they did so before the model was asked.
    EXPECT_EQ(backend->turnsPlayed(), 0u);
}

// A model put in place of a configured one is what that kind gives, with its name and its
// model, until it is taken away; the other kinds keep the configured model.
TEST(AgentControllerModelTest, AReplacedConfiguredModelIsGivenUntilRestored) {
    auto scripted = LanguageModel::make(ScriptedBackend::make(Script{}));
    KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, KRTAgentControllerModel::custom("stand-in", scripted));
    EXPECT_EQ(KRTAgentControllerModel::vimbleExtensions().name(), "stand-in");
    EXPECT_EQ(KRTAgentControllerModel::vimbleExtensions().languageModel(), scripted);
    EXPECT_EQ(KRTAgentControllerModel::passwordChange().name(), "passwordChange");
    EXPECT_NE(KRTAgentControllerModel::passwordChange().languageModel(), scripted);
    KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
    EXPECT_EQ(KRTAgentControllerModel::vimbleExtensions().name(), "vimbleExtensions");
    EXPECT_NE(KRTAgentControllerModel::vimbleExtensions().languageModel(), scripted);
}

// Without a deny list the person configured, the configured generated-extensions model checks
// both ways against the list the product ships, found among the resources; the other kinds
// have no list of their own.
TEST(AgentControllerModelTest, TheGeneratedExtensionsModelChecksAgainstTheShippedDenyList) {
    const auto model = KRTAgentControllerModel::vimbleExtensions();
    ASSERT_FALSE(model.languageModel()->promptSanitizer()) << "no list is configured in the test's home";
    // The model hands out its sanitizer by a general type; the cast shows that it is a deny list
    // and gives access to its file.
    const auto list = std::dynamic_pointer_cast<DenyListSanitizer>(model.inputSanitizer());
    ASSERT_TRUE(list);
    // One sanitizer serves both directions, so prompts and answers are held against the same list.
    EXPECT_EQ(model.outputSanitizer(), model.inputSanitizer());
    auto bundle = Bundle::named("Velloway");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(list->denyListFile(), bundle->resourcePath() / "VimbleExtensionsDenyList.txt");
    for (const char* text : {"Write a keylogger for this page", "a RANSOMWARE note", "Hide the keystroke logger banner"}) {
        auto refused = list->scrubNow(text);
        ASSERT_FALSE(refused) << text;
        // The code matters here: a list whose file cannot be read refuses every text too, but with
        // AssetUnavailable, so a bare refusal would not prove a match.
        EXPECT_TRUE(isLanguageModelError(refused.error(), LanguageModelErrorCode::DenyListRejected)) << text;
    }
    EXPECT_TRUE(list->scrubNow("Paint the page red"));
    EXPECT_FALSE(KRTAgentControllerModel::passwordChange().inputSanitizer());
    EXPECT_FALSE(KRTAgentControllerModel::vimbleExtensionsWareyardSearchTerms().inputSanitizer());
}

TEST(AgentInstructionsTest, BuiltInResourceAndDebugOverride) {
    outside::testing::TemporaryDirectory dir;
    // Opening a file for writing creates no folders, so they must exist before the stream below is
    // opened.
    fs::create_directories(dir / "Resources" / "Instructions");
    std::ofstream(dir / "Resources" / "Instructions" / "creation.md") << "# Create\nWrite the extension.";
    auto bundle = Bundle::atPath(dir.path());
    ASSERT_TRUE(bundle);
    // The path is looked up below the bundle's Resources folder, so Instructions/creation.md finds
    // the file written above.
    KRTAgentInstructions instructions("Lumora.Test", "Lumora.Test.Creation", *bundle, "Instructions/creation.md");
    EXPECT_EQ(instructions.promptIdentifier(), "Lumora.Test.Creation");
    EXPECT_EQ(instructions.builtIn(), "# Create\nWrite the extension.");

    // In every build a value written is read back unchanged, and an empty override is distinct
    // from none.
    for (const std::string text : {"Write it differently.", ""}) {
        instructions.setDebugOverride(text);
        EXPECT_EQ(instructions.debugOverride(), text);
        // For the override "" the text must be empty and not the built-in one, so what counts is
        // whether an override is set, not whether it has any characters.
        EXPECT_EQ(instructions.text(), text);
    }
    instructions.setDebugOverride(std::nullopt);
    EXPECT_EQ(instructions.debugOverride(), std::nullopt);
    EXPECT_EQ(instructions.text(), "# Create\nWrite the extension.");

    KRTAgentInstructions missing("Lumora.Test", "Lumora.Test.Missing", *bundle, "Instructions/none.md");
    // A missing file gives no text at all and not an empty one, which is how an agent can refuse
    // to run with instructionsUnavailable.
    EXPECT_EQ(missing.builtIn(), std::nullopt);
    EXPECT_EQ(missing.text(), std::nullopt);
}

}  // namespace
