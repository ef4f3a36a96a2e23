/*
 * Checks the in-process replay of scripts: how a request that departs from its turn is refused,
 * how scripted errors come out, which scripts are rejected on reading, and that a recorded
 * conversation can be played again. Tests with a session go through the fixture's respond, which
 * starts a response and then runs the test scheduler until it is idle, so answers arrive without
 * real waiting. Turns are consumed in order, across the responses of a session.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/LanguageModel/Tests/Helpers/LanguageModelTestTools.h"
#include "Outside/LanguageModel/TranscriptRecorder.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside;
using namespace outside::lm;
using outside::lm::testing::EchoTool;

namespace {

// Wraps turn objects, already separated by commas, in a valid header, so a case can fail only for
// what its turns hold.
std::string scriptWith(std::string_view turns) {
    return R"({"format": "lumora.language-model.script", "version": 1, "turns": [)" + std::string(turns) + "]}";
}

class ScriptedBackendTest : public ::testing::Test {
protected:
    // The callback writes to a local by reference, so it has to fire during runUntilIdle. If it
    // does not, the Cancelled error takes the place of an answer and the caller's checks on the
    // result decide.
    Result<Response> respond(LanguageModelSession& s, Prompt prompt) {
        std::optional<Result<Response>> out;
        s.respond(std::move(prompt), {}, [&](Result<Response> r) { out.emplace(std::move(r)); });
        scheduler.runUntilIdle();
        return out ? std::move(*out) : Result<Response>(makeError(LanguageModelErrorCode::Cancelled, "no answer"));
    }
    std::shared_ptr<LanguageModelSession> session(std::shared_ptr<LanguageModelBackend> backend) {
        LanguageModelSession::Configuration configuration;
        configuration.model = LanguageModel::make(std::move(backend));
        configuration.tools = {echo};
        return *LanguageModelSession::make(std::move(configuration));
    }

    dispatch::TestScheduler scheduler;
    // Shared by the sessions of a test, so in the recording test the recorded and the replayed run
    // call the same tool.
    std::shared_ptr<EchoTool> echo = std::make_shared<EchoTool>();
};

}  // namespace

TEST_F(ScriptedBackendTest, AMismatchNamesTheTurnAndWhatDifferedAndEndsTheReplay) {
    struct Case {
        std::string turns;
        std::string words;
    };
    // The last two cases need a first turn that calls echo, so that the mismatch comes on the
    // follow-up request: echo returns "a" where turn 2 wants "b", or tool outputs arrive where it
    // wants a prompt.
    const Case cases[] = {
        {R"({"expect": {"prompt": "hello"}, "reply": {"text": "hi"}})", "turn 1: expected the prompt \"hello\", the program sent \"good day\""},
        {R"({"expect": {"promptContains": "night"}, "reply": {"text": "hi"}})", "turn 1: expected a prompt containing \"night\""},
        {R"({"expect": {"tools": ["read"]}, "reply": {"text": "hi"}})", "turn 1: expected other tools, the program offered [echo]"},
        {R"({"expect": {"toolChoice": "required"}, "reply": {"text": "hi"}})", "turn 1: expected tool choice \"required\", the program asked for \"automatic\""},
        {R"({"expect": {"structured": true}, "reply": {"text": "hi"}})", "turn 1: expected a structured answer"},
        {R"({"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "a"}}]}},
            {"expect": {"toolOutputs": [{"tool": "echo", "output": "b"}]}, "reply": {"text": "hi"}})",
         "turn 2: tool output 1 (echo): expected \"b\", the program sent \"a\""},
        {R"({"reply": {"toolCalls": [{"tool": "echo", "arguments": {"text": "a"}}]}},
            {"expect": {"prompt": "x"}, "reply": {"text": "hi"}})",
         "turn 2: expected a prompt, the program sent tool outputs"},
    };
    for (const auto& c : cases) {
        auto backend = ScriptedBackend::make(*Script::fromJSON(scriptWith(c.turns)));
        auto s = session(backend);
        auto r = respond(*s, "good day");
        ASSERT_FALSE(r) << c.turns;
        EXPECT_TRUE(isLanguageModelError(r.error(), LanguageModelErrorCode::TranscriptMismatch)) << r.error().debugDescription();
        // rfind from position 0 can match only at the start, so 0 means the message begins with
        // words; extra text after it is allowed.
        EXPECT_EQ(r.error().localizedDescription().rfind(c.words, 0), 0u) << r.error().localizedDescription();
        // The replay has ended: the next request fails the same way.
        auto again = respond(*s, "good day");
        ASSERT_FALSE(again);
        // A replay that carried on would report a later turn or run out, so equality with the
        // first error shows that the position is frozen.
        EXPECT_EQ(again.error(), r.error());
    }
}

TEST_F(ScriptedBackendTest, RepliesWithErrorsAndRunsOutOfTurns) {
    auto backend = ScriptedBackend::make(*Script::fromJSON(scriptWith(
        R"({"reply": {"error": {"code": "rateLimited", "description": "slow down", "retryAfterSeconds": 30}}},
           {"reply": {"error": {"code": "contextLengthExceeded"}}})")));
    auto s = session(backend);
    auto limited = respond(*s, "a");
    ASSERT_FALSE(limited);
    EXPECT_TRUE(isLanguageModelError(limited.error(), LanguageModelErrorCode::RateLimited));
    EXPECT_EQ(limited.error().localizedDescription(), "slow down");
    // The comparison is exact, so the clock must not move between the reply and this line.
    EXPECT_EQ(retryAfterDate(limited.error()), dispatch::wallNow().addingSeconds(30));
    auto overflow = respond(*s, "b");
    ASSERT_FALSE(overflow);
    EXPECT_TRUE(isLanguageModelError(overflow.error(), LanguageModelErrorCode::ContextLengthExceeded));
    auto exhausted = respond(*s, "c");
    ASSERT_FALSE(exhausted);
    EXPECT_TRUE(isLanguageModelError(exhausted.error(), LanguageModelErrorCode::TranscriptExhausted));
    // Two turns were played, so the request that finds none is numbered 3, counting from 1.
    EXPECT_EQ(exhausted.error().userInfo.at(std::string(kTurnNumberKey)).asInt64(), 3);
}

TEST_F(ScriptedBackendTest, RefusesMalformedScriptsSayingWhere) {
    struct Case {
        std::string json;
        // May stand anywhere in the message. Places count turns from 1 but tool calls from 0, as
        // in turn 1.reply.toolCalls[0].
        std::string words;
    };
    const Case cases[] = {
        {"{", "script: file: not JSON"},
        {R"({"format": "other", "version": 1, "turns": []})", "\"format\" should be"},
        {R"({"format": "lumora.language-model.script", "version": 2, "turns": []})", "\"version\" should be 1"},
        {R"({"format": "lumora.language-model.script", "version": 1})", "\"turns\" is missing"},
        {scriptWith(R"({"expect": {"promt": "x"}, "reply": {"text": ""}})"), "turn 1.expect: unknown key \"promt\""},
        {scriptWith(R"({"reply": {"text": ""}}, {"expect": {}})"), "turn 2: \"reply\" is missing"},
        {scriptWith(R"({"reply": {"error": {"code": "teapot"}}})"), "turn 1.reply.error: \"code\" should name"},
        {scriptWith(R"({"reply": {"toolCalls": [{"arguments": {}}]}})"), "turn 1.reply.toolCalls[0]: \"tool\" is missing"},
        {scriptWith(R"({"expect": {"toolChoice": "sometimes"}, "reply": {}})"), "\"toolChoice\" should be"},
    };
    for (const auto& c : cases) {
        auto script = Script::fromJSON(c.json);
        ASSERT_FALSE(script) << c.json;
        EXPECT_TRUE(isLanguageModelError(script.error(), LanguageModelErrorCode::InvalidTranscript));
        EXPECT_NE(script.error().localizedDescription().find(c.words), std::string::npos) << script.error().localizedDescription();
    }
    outside::testing::TemporaryDirectory directory;
    auto missing = Script::fromFile(directory / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(isLanguageModelError(missing.error(), LanguageModelErrorCode::InvalidTranscript));
}

TEST_F(ScriptedBackendTest, ARecordedConversationReplaysFromItsFile) {
    // Three turns serve two responses: "go" uses the tool calls and then "done", and "more" gets
    // the error. The second call's arguments are given as a string, since broken JSON could not be
    // written as an object.
    const auto original = *Script::fromJSON(scriptWith(
        R"({"reply": {"text": "let me see", "toolCalls": [{"id": "c1", "tool": "echo", "arguments": {"text": "x"}},
                                                        {"id": "c2", "tool": "echo", "arguments": "{broken"}]}},
           {"reply": {"text": "done", "usage": {"promptTokens": 5, "completionTokens": 1}}},
           {"reply": {"error": {"code": "rateLimited", "description": "wait", "retryAfterSeconds": 12}}})"));
    auto recorder = TranscriptRecorder::make(ScriptedBackend::make(original));
    auto first = session(recorder);
    ASSERT_TRUE(respond(*first, "go"));
    ASSERT_FALSE(respond(*first, "more"));
    const Script recorded = recorder->script();
    ASSERT_EQ(recorded.turns.size(), 3u);
    EXPECT_EQ(recorded.turns[0].expect.prompt, "go");
    ASSERT_TRUE(recorded.turns[1].expect.toolOutputs);
    EXPECT_EQ((*recorded.turns[1].expect.toolOutputs)[0].output, "x");
    // echo cannot run on "{broken", so the error sent back to the model is recorded as that call's
    // output.
    EXPECT_EQ((*recorded.turns[1].expect.toolOutputs)[1].isError, true);
    EXPECT_EQ(recorded.turns[1].reply.usage, (TokenUsage{5, 1}));
    EXPECT_EQ(recorded.turns[2].reply.retryAfterSeconds, 12);
    // The recording keeps what the model sent, not a repaired form; with valid arguments the
    // replay would take another path.
    EXPECT_EQ(recorded.turns[0].reply.toolCalls[1].arguments, "{broken");

    outside::testing::TemporaryDirectory directory;
    ASSERT_TRUE(recorded.writeToFile(directory / "run.json"));
    auto reread = Script::fromFile(directory / "run.json");
    ASSERT_TRUE(reread) << reread.error().debugDescription();
    EXPECT_EQ(*reread, recorded);

    // The same program against the recording: every turn matches.
    auto backend = ScriptedBackend::make(*reread);
    auto second = session(backend);
    auto r = respond(*second, "go");
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(r->text, "done");
    // The scripted error is the third turn, so this failing response is what finishes the replay.
    EXPECT_FALSE(respond(*second, "more"));
    EXPECT_TRUE(backend->isFinished());
}
