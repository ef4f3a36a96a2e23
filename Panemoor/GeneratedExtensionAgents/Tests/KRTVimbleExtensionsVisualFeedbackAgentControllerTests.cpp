// The visual feedback agent over recorded transcripts: its prompts, its one conversation until
// finish(), its failures; and one check of an extension the evaluator ran in the real engine on
// a page served on loopback.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Panemoor/AgentTools/Tests/CodeReviewVerdictsBackend.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"

namespace VisualFeedbackAgentTest {

using namespace outside::lm;
using namespace std::chrono_literals;
using outside::Result;
using Agent = KRTVimbleExtensionsVisualFeedbackAgentController;
using Reason = VisualFeedbackReason;

// For literals known to be valid: the decoded value is dereferenced unchecked.
outside::Value json(std::string_view text) { return *outside::json::decode(text); }
// Single letters serve as images, because the prompt tests look only at identity, equality and
// digests.
outside::Value::SharedData png(std::string_view bytes) { return std::make_shared<const outside::Data>(bytes.begin(), bytes.end()); }

// The labels and identifiers of the two after sections, for each way the screenshots can match.
TEST(VisualFeedbackPrompt, SectionsSayWhichScreenshotsAreIdentical) {
    const auto a = png("A"), b = png("B"), c = png("C");
    // An identifier is the section's prefix followed by the digest of the image, so different
    // images get different names and the model can tell turns apart.
    const std::string load = "after-load-" + Agent::screenshotDigest(*b);
    const std::string click = "after-click-" + Agent::screenshotDigest(*c);
    // The labels are given without "# " or "# NEW ", which the checks below add for a first or a
    // later turn.
    struct Case {
        outside::Value::SharedData afterLoad, afterClick;
        std::string loadLabel, loadIdentifier, clickLabel, clickIdentifier;
    } cases[] = {
        {b, c, "AFTER (load) Screenshot (page with extension loaded, no user interaction):", load,
         "AFTER (click) Screenshot (page after one click on the extension's action button):", click},
        {a, c, "AFTER (load) Screenshot (identical to BEFORE — no change on load):", "before",
         "AFTER (click) Screenshot (page after one click on the extension's action button):", click},
        {b, b, "AFTER (load) Screenshot (page with extension loaded, no user interaction):", load,
         "AFTER (click) Screenshot (identical to AFTER (load) — no further change on click; consider `appliedOnLoad`):", load},
        {b, a, "AFTER (load) Screenshot (page with extension loaded, no user interaction):", load,
         "AFTER (click) Screenshot (identical to BEFORE — clicking toggled the extension off; consider `toggledOnClick`):", "before"},
        // All three identical: the test against BEFORE comes first.
        {a, a, "AFTER (load) Screenshot (identical to BEFORE — no change on load):", "before",
         "AFTER (click) Screenshot (identical to BEFORE — clicking toggled the extension off; consider `toggledOnClick`):", "before"},
    };
    for (const auto& k : cases) {
        // A first turn has six parts, text and image in turn: page, request and BEFORE, then load,
        // then click.
        auto first = Agent::makePrompt(true, "Hide ads", "news.test", a, k.afterLoad, k.afterClick);
        ASSERT_EQ(first.size(), 6u);
        EXPECT_EQ(first[0].text, "# Current Page\n\n**Domain**: news.test\n\n# User's Request\n\nHide ads\n\n"
                                 "# BEFORE Screenshot (original page without extension):\n");
        EXPECT_EQ(first[1].imageIdentifier, "before");
        // Both sides are shared pointers, so the part must hold the very buffer that was passed
        // in.
        EXPECT_EQ(first[1].png, a);
        EXPECT_EQ(first[2].text, "\n# " + k.loadLabel + "\n");
        // A repeated screenshot takes the identifier of the one it equals. With {b, a} the load
        // image is "after-load-" plus the digest of B, and the click image is "before" again.
        EXPECT_EQ(first[3].imageIdentifier, k.loadIdentifier);
        EXPECT_EQ(first[4].text, "\n# " + k.clickLabel + "\n");
        EXPECT_EQ(first[5].imageIdentifier, k.clickIdentifier);
        EXPECT_EQ(first[5].png, k.afterClick);

        // A later turn has four parts, as the page, the request and BEFORE were sent already.
        // BEFORE is still passed in, since the labels depend on comparing with it; with {a, c} the
        // load image is called "before" here too.
        auto later = Agent::makePrompt(false, "Hide ads", "news.test", a, k.afterLoad, k.afterClick);
        ASSERT_EQ(later.size(), 4u);
        // The opening text has no leading newline, unlike the click section, which follows an
        // image.
        EXPECT_EQ(later[0].text, "# NEW " + k.loadLabel + "\n");
        EXPECT_EQ(later[1].imageIdentifier, k.loadIdentifier);
        EXPECT_EQ(later[2].text, "\n# NEW " + k.clickLabel + "\n");
        EXPECT_EQ(later[3].imageIdentifier, k.clickIdentifier);
    }
    // The same bytes in another order must give another digest, which a plain sum would not do.
    EXPECT_NE(Agent::screenshotDigest({1, 2}), Agent::screenshotDigest({2, 1}));
}

TEST(VisualFeedbackResult, ReadingTheVerdict) {
    struct Case {
        const char* answer;
        std::optional<VisualFeedbackResult> verdict;  // none: reading fails
    } cases[] = {
        {R"({"summary": "Ads gone.", "passed": true, "reason": "appliedOnLoad"})", VisualFeedbackResult{"Ads gone.", true, Reason::appliedOnLoad}},
        {R"({"summary": "Broken.", "passed": false, "reason": "layoutBroken"})", VisualFeedbackResult{"Broken.", false, Reason::layoutBroken}},
        {R"({"passed": false, "reason": "noVisibleChange"})", VisualFeedbackResult{"", false, Reason::noVisibleChange}},
        // A missing or unknown classification never turns the verdict around: it takes the
        // plain classification of what `passed` said.
        {R"({"summary": "Hm.", "passed": false, "reason": "somethingElse"})", VisualFeedbackResult{"Hm.", false, Reason::noVisibleChange}},
        {R"({"summary": "Hm.", "passed": false})", VisualFeedbackResult{"Hm.", false, Reason::noVisibleChange}},
        {R"({"summary": "x", "passed": false, "reason": null})", VisualFeedbackResult{"x", false, Reason::noVisibleChange}},
        {R"({"summary": "Hm.", "passed": true, "reason": 3})", VisualFeedbackResult{"Hm.", true, Reason::appliedOnLoad}},
        {R"({"summary": "Hm.", "reason": "appliedOnLoad"})", std::nullopt},
        {R"({"summary": "Hm.", "passed": "yes", "reason": "appliedOnLoad"})", std::nullopt},
    };
    for (const auto& k : cases) {
        // `passed` is the one field that must be there and be a boolean, because the fallback for
        // the reason is derived from it. A missing summary just becomes an empty string: the third
        // case reads as {"", false, noVisibleChange}.
        auto read = VisualFeedbackResult::fromGeneratedContent(GeneratedContent(json(k.answer)));
        if (!k.verdict) {
            EXPECT_FALSE(read) << k.answer;
            // Nothing more to compare once reading has failed as expected.
            continue;
        }
        ASSERT_TRUE(read) << k.answer;
        EXPECT_EQ(*read, *k.verdict) << k.answer;
    }
    EXPECT_EQ(rawValue(Reason::noVisibleChangeExpected), "noVisibleChangeExpected");
    EXPECT_EQ(visualFeedbackReasonFromRawValue("partiallyApplied"), Reason::partiallyApplied);
    // Raw values are matched with their exact case. An unknown name gives nothing here; the
    // fallback belongs to reading a whole verdict.
    EXPECT_FALSE(visualFeedbackReasonFromRawValue("PartiallyApplied"));
    const auto schema = VisualFeedbackResult::generationSchema();
    const auto& reason = *schema.field("reason");
    // The schema offers the model a closed list. Adding or removing a reason changes this count,
    // and the two checks below fix the ends of the list.
    EXPECT_EQ(reason.type.choices().size(), 8u);
    EXPECT_EQ(reason.type.choices().front(), "appliedOnLoad");
    EXPECT_EQ(reason.type.choices().back(), "layoutBroken");
}

// Runs the agent against a scripted model; start() has to come before evaluate(), which uses
// `agent` unchecked.
class VisualFeedbackAgentTest : public ::testing::Test {
protected:
    void start(std::string_view transcript) {
        auto script = Script::fromJSON(transcript);
        // Leaves only start(): with a script that cannot be parsed, `agent` stays null.
        ASSERT_TRUE(script) << script.error().localizedDescription();
        // The fixture keeps its own reference, so that tests can ask how many turns were played.
        backend = ScriptedBackend::make(std::move(*script));
        Agent::Environment environment;
        environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend));
        // Callbacks arrive on the main queue, which the scheduler runs in evaluate().
        environment.queue = outside::dispatch::Queue::main();
        agent = std::make_unique<Agent>(std::move(environment));
    }
    // Each string becomes a separate buffer, so screenshots given as the same letter can be
    // recognized as identical only by their content.
    Result<VisualFeedbackResult> evaluate(std::string_view before, std::string_view afterLoad, std::string_view afterClick) {
        std::optional<Result<VisualFeedbackResult>> result;
        agent->evaluate("Hide the ads", "news.test", outside::Data(before.begin(), before.end()), outside::Data(afterLoad.begin(), afterLoad.end()),
                        outside::Data(afterClick.begin(), afterClick.end()), [&](auto r) { result.emplace(std::move(r)); });
        // `result` is captured by reference, so the function waits here until the completion has
        // filled it.
        EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : Result<VisualFeedbackResult>(outside::Error("none", 0));
    }

    // Declared first so that it outlives the agent and the backend.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedBackend> backend;
    std::unique_ptr<Agent> agent;
};

// The first turn carries the page and the request; a later one only the new screenshots; after
// finish() a new conversation starts with the full prompt again.
constexpr std::string_view kConversation = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"promptContains": "# Current Page\n\n**Domain**: news.test\n\n# User's Request\n\nHide the ads", "structured": true, "tools": []},
   "reply": {"content": {"summary": "Nothing changed.", "passed": false, "reason": "noVisibleChange"}}},
  {"expect": {"prompt": "# NEW AFTER (load) Screenshot (page with extension loaded, no user interaction):\n\n\n# NEW AFTER (click) Screenshot (identical to AFTER (load) — no further change on click; consider `appliedOnLoad`):\n",
              "structured": true},
   "reply": {"content": {"summary": "The ads are gone.", "passed": true, "reason": "appliedOnLoad"}}},
  {"expect": {"promptContains": "# Current Page", "structured": true},
   "reply": {"content": {"passed": true, "reason": "appliedOnClick"}}}
]})";

// Follows modelTurns through two conversations: 1, then 2, still 2 after finish(), then 1 again.
TEST_F(VisualFeedbackAgentTest, OneConversationUntilFinish) {
    start(kConversation);
    EXPECT_FALSE(agent->metrics()) << "a fresh agent has none";
    // Finishing without a conversation must be harmless and must not produce empty metrics.
    agent->finish();
    EXPECT_FALSE(agent->metrics()) << "finishing an agent that never ran keeps none";

    // BEFORE and load are equal here, but the script only looks for the opening of the full
    // prompt.
    auto first = evaluate("B", "B", "C");
    ASSERT_TRUE(first) << first.error().localizedDescription();
    EXPECT_EQ(*first, (VisualFeedbackResult{"Nothing changed.", false, Reason::noVisibleChange}));
    EXPECT_TRUE(agent->hasSentInitialTurn());
    ASSERT_TRUE(agent->metrics());
    EXPECT_EQ(agent->metrics()->modelTurns, 1);

    // Load and click are equal, so the later prompt must match the script's second turn word for
    // word, including the hint about `appliedOnLoad`.
    auto second = evaluate("B", "L", "L");
    ASSERT_TRUE(second) << second.error().localizedDescription();
    EXPECT_EQ(*second, (VisualFeedbackResult{"The ads are gone.", true, Reason::appliedOnLoad}));
    EXPECT_EQ(agent->metrics()->modelTurns, 2) << "the running conversation's metrics";

    agent->finish();
    // Reset by finish(), and this is what makes the third evaluation send the page and the request
    // again.
    EXPECT_FALSE(agent->hasSentInitialTurn());
    ASSERT_TRUE(agent->metrics());
    EXPECT_EQ(agent->metrics()->modelTurns, 2) << "the copy kept by finish()";
    EXPECT_FALSE(agent->metrics()->finished) << "copied before the controller was finished";

    auto third = evaluate("B", "B", "K");
    ASSERT_TRUE(third) << third.error().localizedDescription();
    // The third reply has no summary, which reads as an empty one.
    EXPECT_EQ(*third, (VisualFeedbackResult{"", true, Reason::appliedOnClick}));
    EXPECT_EQ(agent->metrics()->modelTurns, 1) << "a new conversation";
    // The backend counts across conversations, so it has played 3 turns while the agent's new
    // metrics show 1.
    EXPECT_EQ(backend->turnsPlayed(), 3u);
    EXPECT_TRUE(backend->isFinished());
}

// Every turn expects the full prompt, also the second and third: a turn that failed does not count
// as the initial one.
constexpr std::string_view kFailures = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"promptContains": "# Current Page"}, "reply": {"error": {"code": "rateLimited", "description": "slow down", "retryAfterSeconds": 30}}},
  {"expect": {"promptContains": "# Current Page"}, "reply": {"error": {"code": "safetyRejected", "description": "refused"}}},
  {"expect": {"promptContains": "# Current Page"}, "reply": {"error": {"code": "authorizationFailed", "description": "bad key"}}}
]})";

TEST_F(VisualFeedbackAgentTest, RateLimitsAndRefusalsAreFailedVerdictsOtherErrorsPassThrough) {
    start(kFailures);
    // Both a rate limit and a refusal become this verdict. It has an empty summary, so the
    // descriptions "slow down" and "refused" are not passed off as the model's judgement.
    const VisualFeedbackResult declined{"", false, Reason::noVisibleChange};
    auto limited = evaluate("B", "L", "C");
    ASSERT_TRUE(limited) << limited.error().localizedDescription();
    EXPECT_EQ(*limited, declined);
    EXPECT_FALSE(agent->hasSentInitialTurn()) << "the next call sends the full prompt again, in the same conversation";

    // The rate limit before it does not block the agent: the next call goes to the model again.
    auto refused = evaluate("B", "L", "C");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, declined);

    auto broken = evaluate("B", "L", "C");
    ASSERT_FALSE(broken);
    // The error must be recognizable as one of the controller's own, and is asserted first because
    // the next line dereferences it.
    ASSERT_TRUE(KRTAgentControllerError::fromError(broken.error()));
    EXPECT_EQ(KRTAgentControllerError::fromError(broken.error())->kind(), KRTAgentControllerError::Kind::authorizationFailed);
    ASSERT_TRUE(agent->metrics()) << "no failure ends the conversation";
    // The failure stays readable in the metrics of the conversation, which is still open.
    EXPECT_TRUE(agent->metrics()->failure);
    EXPECT_TRUE(backend->isFinished());
}

// The model is told each screenshot's identifier: equal screenshots share one, in the first
// turn and in a later one.
TEST_F(VisualFeedbackAgentTest, TheScreenshotsReachTheModelWithTheirIdentifiers) {
    // Uses the agent's own digest, so the expectations hold whatever form the digest takes.
    const auto digest = [](std::string_view bytes) { return Agent::screenshotDigest(outside::Data(bytes.begin(), bytes.end())); };
    const std::string verdict = R"("reply": {"content": {"summary": "", "passed": true, "reason": "appliedOnLoad"}})";
    // The digests are spliced into the script. For B, B, C the images are "before", "before" and
    // the click name of C; for L, L both carry the load name of L, and BEFORE is not sent again.
    start(R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"imageIdentifiers": ["before", "before", "after-click-)" + digest("C") + R"("]}, )" + verdict + R"(},
  {"expect": {"imageIdentifiers": ["after-load-)" + digest("L") + R"(", "after-load-)" + digest("L") + R"("]}, )" + verdict + R"(}
]})");
    // The identifiers are compared by the script's expectations, so here it is enough that both
    // turns succeed and none is left.
    ASSERT_TRUE(evaluate("B", "B", "C"));
    ASSERT_TRUE(evaluate("B", "L", "L"));
    EXPECT_TRUE(backend->isFinished());
}

// Runs main-queue work as the engine answers, moving the clock for the evaluator's waits.
bool runWithEngine(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done) {
    // At most 1200 rounds of 50 ms: about 60 seconds of real time for the engine to answer, and as
    // much on the test clock for timers. Either one alone could stall, since the engine runs in
    // real time while the evaluator's waits follow the test clock.
    for (int round = 0; round < 1200; ++round) {
        if (scheduler.runUntilRealtime(done, 50ms)) return true;
        scheduler.advance(50ms);
    }
    // The last advance may have completed the work after the last check.
    return done();
}

// Creates the missing parent folders first, because opening a stream does not.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// validate_extension_tool has the evaluator run an extension on a page captured from loopback;
// its real screenshots go to the context's agent, and the check's metrics land in the context.
constexpr std::string_view kEngineTranscript = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "# Current Page\n\n**Domain**: 127.0.0.1\n\n# User's Request\n\nPaint the page red\n\n# BEFORE Screenshot (original page without extension):\n\n\n# AFTER (load) Screenshot (page with extension loaded, no user interaction):\n\n\n# AFTER (click) Screenshot (identical to AFTER (load) — no further change on click; consider `appliedOnLoad`):\n",
              "structured": true},
   "reply": {"content": {"summary": "The page turned red.", "passed": true, "reason": "appliedOnLoad"}}}
]})";

// The whole path with a real browser: capture, evaluation of the extension, screenshots, the
// agent's verdict and the tool's answer. Only the two models are replaced.
TEST(VisualFeedbackAgentEngine, JudgesTheEvaluatorsScreenshots) {
    // Skipped where no browser is found, as the screenshots have to come from real rendering.
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    namespace we = outside::webengine;
    namespace ev = KRTVimbleExtensionEvaluator;
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    writeText(dir / "page" / "index.html",
              "<!doctype html><html><head><title>Captured</title></head><body style=\"background:#fff;margin:0\"><p>Captured page</p></body></html>");
    // The match pattern names no port, so it covers whichever port the loopback server uses.
    writeText(dir / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "Painter", "version": "1.0",
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})");
    // Paints on load and ignores clicks. This is why the transcript expects the load image to
    // differ from BEFORE and the click image to equal the load image.
    writeText(dir / "ext" / "content.js", "document.body.style.background = 'rgb(200, 0, 0)';");

    // A process-wide switch, turned on before the context is made and off again only after the
    // context is gone.
    we::setChromiumExtensionsEnabled(true);
    // The optional says whether an answer came, the result inside it whether that answer was a
    // success.
    std::optional<Result<ev::EvaluationContextPtr>> made;
    ev::makeContext({dir / "page", *outside::URL::parse(server.url("/article")), "Captured", {400, 300}},
                    [&](auto result) { made = std::move(result); });
    ASSERT_TRUE(runWithEngine(scheduler, [&] { return made.has_value(); }));
    ASSERT_TRUE(*made) << made->error().debugDescription();
    // Copies the shared pointer, so `made` goes on holding a reference until it is reset at the
    // end.
    auto context = **made;

    auto script = Script::fromJSON(kEngineTranscript);
    ASSERT_TRUE(script) << script.error().localizedDescription();
    auto backend = ScriptedBackend::make(std::move(*script));
    Agent::Environment environment;
    environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend));
    auto agent = std::make_shared<Agent>(std::move(environment));
    // From here on `context` is the one returned with the agent attached; the weak pointer below
    // must be taken after this line to refer to it.
    context = KRTVimbleExtensionsAgentBindings::withVisualFeedbackAgent(context, agent);

    KRTVimbleExtensionsTools::ValidateExtension::Parts parts;
    parts.extensionURLProvider = [&]() -> std::optional<std::filesystem::path> { return dir / "ext"; };
    parts.extensionPromptProvider = [] { return std::optional<std::string>("Paint the page red"); };
    // A weak pointer keeps the tool from holding the context alive; once that is gone, the
    // provider gives null.
    parts.contextProvider = [weak = std::weak_ptr(context)] { return weak.lock(); };
    // The code review gets a model of its own, so it does not use up the single scripted turn
    // meant for the visual check.
    parts.codeReview.model = CodeReviewVerdictsBackend::model(std::make_shared<CodeReviewVerdictsBackend>());
    KRTVimbleExtensionsTools::ValidateExtension tool(std::move(parts));
    std::optional<std::string> answer;
    tool.call(GeneratedContent(outside::Value(outside::Value::Dictionary{{"reason", outside::Value("check")}})),
              [&](Result<ToolOutput> output) { answer = output ? *output->textContent() : output.error().localizedDescription(); });
    ASSERT_TRUE(runWithEngine(scheduler, [&] { return answer.has_value(); }));
    // The last sentence comes from the reason `appliedOnLoad`; the model's summary, "The page
    // turned red.", does not appear in the answer.
    EXPECT_EQ(*answer, "Extension validation passed successfully! No errors found and code review approved.\n\nVisual check passed: The "
                       "requested change is visible as soon as the extension loads.");
    ASSERT_TRUE(context->cachedEvaluationResult);
    ASSERT_NE(context->cachedEvaluationResult->afterLoadScreenshot, context->cachedEvaluationResult->beforeScreenshot) << "the real page turned red";
    // The BEFORE image is also kept on the context itself, apart from the result of this
    // evaluation.
    EXPECT_EQ(context->cachedBeforeScreenshot, context->cachedEvaluationResult->beforeScreenshot);
    // One validation with a visual check leaves one entry, holding the single turn that was
    // played.
    ASSERT_EQ(context->visualFeedbackAgentMetrics().size(), 1u);
    EXPECT_EQ(context->visualFeedbackAgentMetrics()[0].modelTurns, 1);
    EXPECT_TRUE(backend->isFinished());

    // The order matters: the conversation ends, the context cleans up, and both references to
    // contexts are dropped before extensions are switched off.
    agent->finish();
    context->cleanUp();
    context.reset();
    made.reset();
    we::setChromiumExtensionsEnabled(false);
}

}  // namespace VisualFeedbackAgentTest
