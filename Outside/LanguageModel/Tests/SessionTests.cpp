/*
 * Tests how a session drives a model: it sends a request, runs the tools the reply asks for, sends
 * their outputs back, and repeats until the model answers in words, a limit is hit, or the
 * response is stopped, cancelled or timed out. The model is played by a script, by a backend that
 * keeps asking for tools, or by one that records its requests. Tests move time and queued work
 * through the scheduler, so those with held tools or a silent model can look at a response half
 * way.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"

using namespace outside;
using namespace outside::lm;
using outside::lm::testing::EchoTool;

namespace {

// The type asked for by respond<Verdict>: the schema declares the fields and fromGeneratedContent
// builds the value from a reply. The field names in the two must stay the same, since the second
// looks up what the first declares.
struct Verdict {
    bool relevant = false;
    std::string reason;
    static GenerationSchema generationSchema() {
        return GenerationSchema("Verdict", "", {
            SchemaField::required("relevant", "", SchemaType::boolean()),
            SchemaField::required("reason", "", SchemaType::string()),
        });
    }
    static Result<Verdict> fromGeneratedContent(const GeneratedContent& content) {
        auto relevant = content.required<bool>("relevant");
        // Stops at the first field that cannot be read and hands that error on; the dereferences
        // at the end are reached only when both fields are present.
        if (!relevant) return std::move(relevant).error();
        auto reason = content.required<std::string>("reason");
        if (!reason) return std::move(reason).error();
        return Verdict{*relevant, *reason};
    }
};

class SessionTest : public ::testing::Test {
protected:
    // A script that does not parse is reported here, and an empty one takes its place, so the test
    // goes on without dereferencing an error.
    std::shared_ptr<ScriptedBackend> script(std::string_view json) {
        auto parsed = Script::fromJSON(json);
        EXPECT_TRUE(parsed) << parsed.error().debugDescription();
        return ScriptedBackend::make(parsed ? *parsed : Script{});
    }

    // Overwrites the model and tools in the configuration, so callers set only the other fields
    // there.
    std::shared_ptr<LanguageModelSession> session(std::shared_ptr<LanguageModelBackend> backend,
                                                  std::vector<std::shared_ptr<Tool>> tools,
                                                  LanguageModelSession::Configuration configuration = {}) {
        configuration.model = LanguageModel::make(std::move(backend));
        configuration.tools = std::move(tools);
        auto made = LanguageModelSession::make(std::move(configuration));
        EXPECT_TRUE(made) << made.error().debugDescription();
        return *made;
    }

    // For responses that finish without outside help. out is a local captured by reference, so a
    // test that holds a tool call, advances the clock or silences the model calls the session's
    // respond itself and keeps its own out alive.
    Result<Response> respond(LanguageModelSession& s, Prompt prompt, GenerationOptions options = {}) {
        std::optional<Result<Response>> out;
        s.respond(std::move(prompt), options, [&](Result<Response> r) { out.emplace(std::move(r)); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(out) << "no answer";
        return out ? std::move(*out) : Result<Response>(makeError(LanguageModelErrorCode::Cancelled, "no answer"));
    }

    dispatch::TestScheduler scheduler;
    std::shared_ptr<EchoTool> echo = std::make_shared<EchoTool>();
};

// A model that never answers in words: every turn asks for `callsPerTurn` calls of `tool`, up
// to `turnsBeforeAnswering` turns (then it answers), or, with `silent`, never answers at all.
class RunawayBackend : public LanguageModelBackend {
public:
    RunawayBackend(std::string tool, std::size_t callsPerTurn, bool silent = false)
        : tool_(std::move(tool)), callsPerTurn_(callsPerTurn), silent_(silent) {}
    std::string modelName() const override { return "runaway"; }
    Availability availability() const override { return Availability::available(); }
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override {
        requests.push_back(request);
        // The completion is stored uncalled: the turn stays in flight, and the response has to be
        // ended from elsewhere, as by its deadline.
        if (silent_) {
            held = std::move(completion);
            return handle;
        }
        ModelTurn turn;
        // The current request is already counted, so the 1000th gets the text. A session that
        // keeps its turn cap stops long before; without a cap the loop would still end.
        if (requests.size() >= kTurnsBeforeAnswering) {
            turn.text = "done at last";
        } else {
            // Identifiers start at c0 in every turn, so they repeat between turns and the session
            // has to cope with that.
            for (std::size_t i = 0; i < callsPerTurn_; ++i)
                turn.toolCalls.push_back({"c" + std::to_string(i), tool_, R"({"text":"again"})"});
        }
        // Answers before complete returns, so the session must accept a completion that runs
        // inside its own call.
        completion(std::move(turn));
        return handle;
    }

    static constexpr std::size_t kTurnsBeforeAnswering = 1000;
    // One handle serves all requests of the backend, so cancels counts across them.
    struct Handle : ModelRequestHandle {
        int cancels = 0;
        void cancel() override { ++cancels; }
    };
    std::vector<ModelRequest> requests;
    ModelTurnCompletion held;
    std::shared_ptr<Handle> handle = std::make_shared<Handle>();

private:
    std::string tool_;
    std::size_t callsPerTurn_;
    bool silent_;
};

// The tool choice is required for turn 1 and automatic for turn 2: a forced choice that carried
// over would ask the model for tools again when it should answer. With loud set, echo replies with
// a JSON object holding the text in capitals.
constexpr std::string_view kEchoScript = R"({
  "format": "lumora.language-model.script", "version": 1, "model": "m",
  "turns": [
    {"expect": {"prompt": "say hi", "tools": ["echo"], "toolChoice": "required"},
     "reply": {"text": "calling", "toolCalls": [{"id": "c1", "tool": "echo", "arguments": {"text": "hi", "loud": true}}],
               "usage": {"promptTokens": 10, "completionTokens": 3}}},
    {"expect": {"toolOutputs": [{"tool": "echo", "output": "{\"said\":\"HI\"}"}], "toolChoice": "automatic"},
     "reply": {"text": "It said HI.", "usage": {"promptTokens": 20, "completionTokens": 4}}}
  ]})";

}  // namespace

TEST_F(SessionTest, RunsToolCallTurnsAndHandsTheOutputsBackUntilTheModelAnswers) {
    auto backend = script(kEchoScript);
    std::vector<ToolCallEvent> events;
    LanguageModelSession::Configuration configuration;
    configuration.instructions = "Be brief.";
    configuration.toolCallObserver = [&](const ToolCallEvent& e) { events.push_back(e); };
    auto s = session(backend, {echo}, configuration);
    GenerationOptions options;
    options.toolChoice = ToolChoice::Required;
    auto r = respond(*s, "say hi", options);
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->text, "It said HI.");
    EXPECT_FALSE(r->stopped);
    EXPECT_TRUE(backend->isFinished());
    EXPECT_EQ(echo->seen(), std::vector<std::string>{"hi"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].call.id, "c1");
    EXPECT_FALSE(events[0].isError);

    auto transcript = s->transcript();
    // Instructions, prompt, tool calls, tool output and response: with a single call there is one
    // entry of each kind.
    ASSERT_EQ(transcript.size(), 5u);
    EXPECT_EQ(std::get<InstructionsEntry>(transcript.entries()[0]).text, "Be brief.");
    EXPECT_EQ(std::get<PromptEntry>(transcript.entries()[1]).prompt.text(), "say hi");
    EXPECT_EQ(std::get<ToolCallsEntry>(transcript.entries()[2]).calls[0].toolName, "echo");
    EXPECT_EQ(std::get<ToolOutputEntry>(transcript.entries()[3]).callID, "c1");
    EXPECT_EQ(std::get<ResponseEntry>(transcript.entries()[4]).text, "It said HI.");
    EXPECT_EQ(r->entries.size(), 5u);
    // The conversation can be saved as JSON to look at.
    auto saved = json::encode(transcript.toValue());
    ASSERT_TRUE(saved) << saved.error().debugDescription();
    // In the saved form the arguments are a string of JSON with sorted keys, so loud comes before
    // text although the script wrote text first.
    EXPECT_NE(saved->find(R"({"calls":[{"arguments":"{\"loud\":true,\"text\":\"hi\"}","id":"c1","tool":"echo"}],"kind":"toolCalls","text":"calling"})"),
              std::string::npos)
        << *saved;
    EXPECT_NE(saved->find(R"("kind":"toolOutput","output":"{\"said\":\"HI\"}")"), std::string::npos) << *saved;

    auto m = s->metrics();
    EXPECT_EQ(m.modelTurns, 2);
    EXPECT_EQ(m.toolCalls, 1);
    EXPECT_EQ(m.failedToolCalls, 0);
    EXPECT_EQ(m.usage, (TokenUsage{30, 7}));
}

TEST_F(SessionTest, CallsTheModelGotWrongAndToolErrorsGoBackToTheModel) {
    // Five calls fail in five ways: unknown tool, unparsable arguments, missing field, extra
    // field, and an error from the tool itself. All stay inside the conversation: turn 2 expects
    // them in call order, and the response still succeeds.
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "nosuch", "arguments": {}},
                               {"tool": "echo", "arguments": "{\"text\": "},
                               {"tool": "echo", "arguments": {"loud": true}},
                               {"tool": "echo", "arguments": {"text": "x", "extra": 1}},
                               {"tool": "echo", "arguments": {"text": "fail"}}]}},
      {"expect": {"toolOutputs": [
          {"tool": "nosuch", "outputContains": "no tool named \"nosuch\"", "isError": true},
          {"tool": "echo", "outputContains": "not valid JSON", "isError": true},
          {"tool": "echo", "outputContains": "\"text\" is missing", "isError": true},
          {"tool": "echo", "outputContains": "\"extra\" is not a field", "isError": true},
          {"tool": "echo", "output": "Error: the echo failed", "isError": true}]},
       "reply": {"text": "sorry"}}]})");
    auto s = session(backend, {echo});
    auto r = respond(*s, "go");
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->text, "sorry");
    EXPECT_EQ(echo->seen(), std::vector<std::string>{"fail"});  // only well-formed calls reach the tool
    EXPECT_EQ(s->metrics().failedToolCalls, 5);
}

TEST_F(SessionTest, StopOnToolErrorFailsTheResponseWithTheToolsError) {
    // No second turn is scripted: a session that sent the error back to the model would run out of
    // turns and fail with another code.
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "fail"}}]}}]})");
    LanguageModelSession::Configuration configuration;
    configuration.stopOnToolError = true;
    auto s = session(backend, {echo}, configuration);
    auto r = respond(*s, "go");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::ToolCallFailed));
    ASSERT_TRUE(r.error().underlyingError());
    EXPECT_EQ(r.error().underlyingError()->localizedDescription(), "the echo failed");
    EXPECT_EQ(*r.error().userInfo.at(std::string(kToolNameKey)).asString(), "echo");
}

TEST_F(SessionTest, StructuredResponsesAreCheckedAgainstTheSchemaAndBuilt) {
    // The first reply fits; the second has a string where relevant needs a boolean; the third is
    // not JSON at all. The last two give the same code.
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"expect": {"structured": true}, "reply": {"content": {"relevant": true, "reason": "it matches"}}},
      {"expect": {"structured": true}, "reply": {"content": {"relevant": "yes", "reason": "?"}}},
      {"expect": {"structured": true}, "reply": {"text": "not json"}}]})");
    auto s = session(backend, {});
    std::vector<Result<Verdict>> answers;
    for (int i = 0; i < 3; ++i) {
        s->respond<Verdict>("judge", {}, [&](Result<Verdict> v) { answers.push_back(std::move(v)); });
        scheduler.runUntilIdle();
    }
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(answers[0]) << answers[0].error().debugDescription();
    EXPECT_TRUE(answers[0]->relevant);
    EXPECT_EQ(answers[0]->reason, "it matches");
    ASSERT_FALSE(answers[1]);
    EXPECT_TRUE(isLanguageModelError(answers[1].error(), LanguageModelErrorCode::InvalidGeneratedContent));
    ASSERT_FALSE(answers[2]);
    EXPECT_TRUE(isLanguageModelError(answers[2].error(), LanguageModelErrorCode::InvalidGeneratedContent));
    // A later response continues the same conversation.
    const auto transcript = s->transcript();
    // Three prompts in one transcript show that a response with unusable content neither ends the
    // session nor removes its prompt.
    EXPECT_EQ(std::count_if(transcript.entries().begin(), transcript.entries().end(),
                            [](const TranscriptEntry& e) { return std::holds_alternative<PromptEntry>(e); }),
              3);
}

TEST_F(SessionTest, TheCallPastTheToolCallCapIsNotRun) {
    // The cap is on the whole response, not on a turn: "one" and "two" use it up, so "three" is
    // refused although it came in the same reply as "two".
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "one"}}]}},
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "two"}}, {"tool": "echo", "arguments": {"text": "three"}}]}}]})");
    LanguageModelSession::Configuration configuration;
    configuration.maximumToolCalls = 2;
    auto s = session(backend, {echo}, configuration);
    auto r = respond(*s, "go");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::ToolCallLimitExceeded));
    // The count is of calls already run, without the refused one.
    EXPECT_EQ(r.error().userInfo.at(std::string(kToolCallCountKey)).asInt64(), 2);
    EXPECT_EQ(echo->seen(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SessionTest, AModelThatKeepsCallingAnUnknownToolIsStoppedAtTheTurnCap) {
    // The tool is never found, so echo does not run, and what ends the loop is the limit on model
    // turns: 150 requests by default, far below the 1000 at which the backend would answer.
    auto backend = std::make_shared<RunawayBackend>("no_such_tool", 1);
    auto s = session(backend, {echo});
    auto r = respond(*s, "go");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::ToolCallLimitExceeded)) << r.error().debugDescription();
    EXPECT_EQ(backend->requests.size(), 150u);
    EXPECT_FALSE(s->isResponding());
}

TEST_F(SessionTest, AResponseRunsNoMoreToolCallsThanItsCap) {
    auto backend = std::make_shared<RunawayBackend>("echo", 40);
    LanguageModelSession::Configuration configuration;
    configuration.parallelToolCalls = true;
    auto s = session(backend, {echo}, configuration);
    auto r = respond(*s, "go");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::ToolCallLimitExceeded)) << r.error().debugDescription();
    // Seven turns of 40 make 280 calls, so only 20 of the eighth turn's 40 run before the default
    // cap of 300.
    EXPECT_EQ(echo->seen().size(), 300u);
    EXPECT_NE(r.error().localizedDescription().find("300 tool calls"), std::string::npos) << r.error().localizedDescription();
}

TEST_F(SessionTest, AResponsePastItsDeadlineTimesOutAndCancelsTheTurnInFlight) {
    // The tool name and the count of 0 play no part: a silent backend never gets as far as
    // building calls.
    auto backend = std::make_shared<RunawayBackend>("echo", 0, true);
    LanguageModelSession::Configuration configuration;
    configuration.responseTimeout = std::chrono::minutes(2);
    auto s = session(backend, {echo}, configuration);
    std::optional<Result<Response>> out;
    const auto started = scheduler.now();
    s->respond("go", {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(backend->requests.size(), 1u);
    // The backend is told the same absolute deadline, measured from the start of the response.
    EXPECT_EQ(backend->requests[0].deadline, started + std::chrono::minutes(2));
    // 119 s plus 1 s make exactly the two minutes: the first step must not end the response and
    // the second must, so reaching the deadline counts as past it.
    scheduler.advance(std::chrono::seconds(119));
    EXPECT_FALSE(out);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(out);
    ASSERT_FALSE(*out);
    EXPECT_TRUE(isLanguageModelError(out->error(), LanguageModelErrorCode::TimedOut)) << out->error().debugDescription();
    EXPECT_EQ(backend->handle->cancels, 1);
    // Drops the completion without calling it, now that the response has been answered.
    backend->held = nullptr;
}

// Past the deadline the tools' calls still running are cancelled, and so is every call of a
// parallel batch; one that answered first is not.
TEST_F(SessionTest, AResponsePastItsDeadlineCancelsTheToolCallsStillRunning) {
    auto held = std::make_shared<EchoTool>("echo", true);
    auto quick = std::make_shared<EchoTool>("quick");
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "quick", "arguments": {"text": "a"}}, {"tool": "echo", "arguments": {"text": "b"}},
                               {"tool": "echo", "arguments": {"text": "c"}}]}}]})");
    LanguageModelSession::Configuration configuration;
    configuration.parallelToolCalls = true;
    configuration.responseTimeout = std::chrono::minutes(1);
    auto s = session(backend, {quick, held}, configuration);
    std::optional<Result<Response>> out;
    s->respond("go", {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    // Three calls were made, but quick has already answered, so only the two echo calls are open
    // when time runs out.
    ASSERT_EQ(held->heldCount(), 2u);
    EXPECT_EQ(held->cancelled(), (std::vector<bool>{false, false}));
    scheduler.advance(std::chrono::minutes(1));
    ASSERT_TRUE(out && !*out);
    EXPECT_TRUE(isLanguageModelError(out->error(), LanguageModelErrorCode::TimedOut));
    EXPECT_EQ(held->cancelled(), (std::vector<bool>{true, true}));
    EXPECT_EQ(quick->cancelled(), std::vector<bool>{false});
    held->release();
    scheduler.runUntilIdle();
}

TEST_F(SessionTest, ParallelCallsRunTogetherAndTheirOutputsKeepTheCallOrder) {
    auto held = std::make_shared<EchoTool>("echo", true);
    // Turn 2 accepts the outputs only as "a", then "b"; any other order is a mismatch and fails
    // the response.
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "a"}}, {"tool": "echo", "arguments": {"text": "b"}}]}},
      {"expect": {"toolOutputs": [{"tool": "echo", "output": "a"}, {"tool": "echo", "output": "b"}]}, "reply": {"text": "ok"}}]})");
    LanguageModelSession::Configuration configuration;
    configuration.parallelToolCalls = true;
    auto s = session(backend, {held}, configuration);
    std::optional<Result<Response>> out;
    s->respond("go", {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    EXPECT_EQ(held->heldCount(), 2u);  // both started before either answered
    held->release();
    scheduler.runUntilIdle();
    ASSERT_TRUE(out && *out) << (out ? out->error().debugDescription() : "no answer");
    EXPECT_EQ((*out)->text, "ok");
}

TEST_F(SessionTest, StopEndsAfterTheRunningToolAndCancelEndsAtOnce) {
    auto held = std::make_shared<EchoTool>("echo", true);
    auto backend = script(R"({"format": "lumora.language-model.script", "version": 1, "turns": [
      {"reply": {"text": "working on it", "toolCalls": [{"tool": "echo", "arguments": {"text": "a"}}]}},
      {"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "b"}}]}}]})");
    auto s = session(backend, {held});
    std::optional<Result<Response>> out;
    s->respond("go", {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(held->heldCount(), 1u);

    std::optional<Result<Response>> concurrent;
    // A second response while the first is open is refused by itself; the first goes on
    // undisturbed.
    s->respond("again", {}, [&](Result<Response> r) { concurrent.emplace(std::move(r)); });
    // Takes effect once the running call has answered: its output enters the transcript, but no
    // further turn is requested, which the turnsPlayed count of 1 shows.
    s->stop();
    scheduler.runUntilIdle();
    ASSERT_TRUE(concurrent && !*concurrent);
    EXPECT_TRUE(isLanguageModelError(concurrent->error(), LanguageModelErrorCode::ConcurrentRequest));
    EXPECT_FALSE(out);  // the running tool answers first
    EXPECT_EQ(held->cancelled(), std::vector<bool>{false}) << "stopping lets the running call finish";

    held->release();
    scheduler.runUntilIdle();
    ASSERT_TRUE(out && *out) << (out ? out->error().debugDescription() : "no answer");
    EXPECT_TRUE((*out)->stopped);
    // The text that came with the tool call becomes the answer, since the model was not asked for
    // a later one.
    EXPECT_EQ((*out)->text, "working on it");
    EXPECT_EQ(backend->turnsPlayed(), 1u);
    // The transcript ends with the output, so the call is not left without its answer when the
    // conversation goes on.
    EXPECT_TRUE(std::holds_alternative<ToolOutputEntry>(s->transcript().entries().back()));

    // Cancel: the next response ends at once; the tool's late answer changes nothing.
    out.reset();
    // The stopped response left turn 2 unplayed, so this one receives it and waits on "b".
    s->respond("more", {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(held->heldCount(), 1u);
    s->cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(out && !*out);
    EXPECT_TRUE(isLanguageModelError(out->error(), LanguageModelErrorCode::Cancelled));
    // The list covers both calls so far: "a" finished normally, "b" was cancelled.
    EXPECT_EQ(held->cancelled(), (std::vector<bool>{false, true})) << "cancelling the response cancels the running call";
    // Taken after the cancel has settled; the late output must not add an entry.
    const auto entries = s->transcript().size();
    held->release();
    scheduler.runUntilIdle();
    EXPECT_EQ(s->transcript().size(), entries);
    EXPECT_FALSE(s->isResponding());
}

TEST_F(SessionTest, AnUnavailableModelSaysWhy) {
    LanguageModelSession::Configuration configuration;
    configuration.model = LanguageModel::unavailable(
        Availability::unavailable(Availability::UnavailableReason::FeaturesNotEnabled, "nothing is configured"));
    // Making the session succeeds even with an unavailable model; the reason comes out only when a
    // response is asked for.
    auto s = *LanguageModelSession::make(configuration);
    auto r = respond(*s, "hello");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::Unavailable));
    EXPECT_EQ(r.error().localizedDescription(), "the language model is unavailable (featuresNotEnabled): nothing is configured");
}

TEST_F(SessionTest, RefusesToolsWithBadOrDuplicateNames) {
    LanguageModelSession::Configuration configuration;
    // Two tools with one name would leave a call by name ambiguous, and a name with a space is not
    // accepted; both are refused in make, before any request.
    configuration.tools = {echo, std::make_shared<EchoTool>("echo")};
    EXPECT_FALSE(LanguageModelSession::make(configuration));
    configuration.tools = {std::make_shared<EchoTool>("has space")};
    EXPECT_FALSE(LanguageModelSession::make(configuration));
}

namespace {

// Answers with its turns in order and keeps every request it was sent.
class RecordingBackend : public LanguageModelBackend {
public:
    explicit RecordingBackend(std::vector<ModelTurn> turns) : turns_(std::move(turns)) {}
    std::string modelName() const override { return "recording"; }
    Availability availability() const override { return Availability::available(); }
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest request, ModelTurnCompletion completion) override {
        requests.push_back(request);
        ModelTurn turn;
        // Past its last turn the backend gives a plain "done", which ends the session's loop.
        if (next_ < turns_.size()) turn = turns_[next_++];
        else turn.text = "done";
        completion(std::move(turn));
        // The turn is already complete here, so there is nothing left to cancel and no handle to
        // give.
        return nullptr;
    }
    std::vector<ModelRequest> requests;

private:
    std::vector<ModelTurn> turns_;
    std::size_t next_ = 0;
};

}  // namespace

// What goes back to the model is valid to send: unique call identifiers (the outputs answer to
// the renamed ones), arguments that are a JSON object, and no oversized arguments kept.
TEST_F(SessionTest, TheCallsSentBackHaveUniqueIdentifiersAndJSONObjectArguments) {
    ModelTurn first;
    // Two calls share c1, and the second of them has cut-off JSON; c2 holds an array, and c3 holds
    // 9 + 300 + 2 = 311 bytes against the limit of 200. Only the first can run.
    first.toolCalls = {{"c1", "echo", R"({"text":"a"})"}, {"c1", "echo", R"({"text": )"}, {"c2", "echo", "[1, 2]"},
                       {"c3", "echo", R"({"text":")" + std::string(300, 'x') + R"("})"}};
    ModelTurn second;
    second.toolCalls = {{"c1", "echo", R"({"text":"b"})"}};
    auto backend = std::make_shared<RecordingBackend>(std::vector<ModelTurn>{first, second});
    LanguageModelSession::Configuration configuration;
    configuration.maximumToolCallArgumentBytes = 200;
    auto s = session(backend, {echo}, configuration);
    auto r = respond(*s, "go");
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(echo->seen(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(backend->requests.size(), 3u);

    std::vector<std::string> ids, outputIDs, outputs;
    // The third request carries the whole conversation, so it shows what is sent back from both
    // turns.
    for (const auto& entry : backend->requests[2].transcript.entries()) {
        if (const auto* calls = std::get_if<ToolCallsEntry>(&entry)) {
            for (const auto& call : calls->calls) {
                ids.push_back(call.id);
                auto parsed = json::decode(call.arguments);
                ASSERT_TRUE(parsed && parsed->isDictionary()) << call.arguments;
                EXPECT_LE(call.arguments.size(), 200u);
            }
        } else if (const auto* output = std::get_if<ToolOutputEntry>(&entry)) {
            outputIDs.push_back(output->callID);
            outputs.push_back(output->text);
        }
    }
    // The second c1 becomes c1_2; the c1 of the next turn finds both taken and becomes c1_3.
    // Uniqueness covers the whole transcript, not one turn.
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c1_2", "c2", "c3", "c1_3"}));
    // Outputs must carry the renamed identifiers, or they could not be matched with their calls.
    EXPECT_EQ(outputIDs, ids);
    ASSERT_EQ(outputs.size(), 5u);
    EXPECT_NE(outputs[1].find("not valid JSON"), std::string::npos) << outputs[1];
    EXPECT_NE(outputs[3].find("hold 311 bytes, more than the 200 a tool call may hold"), std::string::npos) << outputs[3];
    // Entry 0 is the prompt, as no instructions were set, so entry 1 holds the first turn's calls.
    const auto& kept = std::get<ToolCallsEntry>(backend->requests[2].transcript.entries()[1]).calls;
    EXPECT_EQ(kept[1].arguments, R"({"error":"the arguments were not a JSON object"})");
    EXPECT_EQ(kept[3].arguments.find(std::string(300, 'x')), std::string::npos);
}

TEST_F(SessionTest, AConversationPastItsSizeIsNotSent) {
    ModelTurn call;
    // The arguments take 9 + 150 + 2 = 161 bytes and the echoed output another 150, so after one
    // call the conversation is over 300, while the first request, with just "go", is not.
    call.toolCalls = {{"c1", "echo", R"({"text":")" + std::string(150, 'y') + R"("})"}};
    auto backend = std::make_shared<RecordingBackend>(std::vector<ModelTurn>{call, call});
    LanguageModelSession::Configuration configuration;
    configuration.maximumTranscriptBytes = 300;
    auto s = session(backend, {echo}, configuration);
    auto r = respond(*s, "go");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::ContextLengthExceeded)) << r.error().debugDescription();
    EXPECT_NE(r.error().localizedDescription().find("more than the 300 it may hold"), std::string::npos) << r.error().localizedDescription();
    // The size is checked before sending, so the second request never reaches the backend.
    EXPECT_EQ(backend->requests.size(), 1u);
}
