/*
 * Runs the validation tool over a small extension folder and checks its answers, the results it
 * reports and what it leaves on disk. A call loads the extension, checks its manifest and files,
 * has a scripted model review the code and, when a captured page is given, evaluates the extension
 * on it and then compares the screenshots. A call that fails in loading, review or evaluation
 * stops there, while a poor visual verdict is added to a passing answer. The evaluator and the
 * models are faked, and the handlers count their calls, which shows how far a call came.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/AgentTools/Tests/CodeReviewVerdictsBackend.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace {

namespace fs = std::filesystem;
using KRTVimbleExtensionsTools::ValidateExtension;
using outside::Result;
using Verdict = CodeReviewVerdictsBackend::Verdict;

class ValidateExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base());
        // The evaluator's run on the captured page: the screenshots and errors of `evaluation`.
        KRTVimbleExtensionEvaluator::setEvaluateForTesting([this](auto, auto, auto before, auto done) {
            manifestDuringEvaluation = read("manifest.json");
            evaluatedFrom = before;
            auto result = evaluation;
            if (before) result.beforeScreenshot = *before;
            done(result);
        });
    }
    void TearDown() override { KRTVimbleExtensionEvaluator::setEvaluateForTesting(nullptr); }
    fs::path base() const { return dir / "ext"; }
    void put(const std::string& path, const std::string& text) { std::ofstream(base() / path) << text; }
    std::string read(const std::string& path) {
        std::ifstream in(base() / path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Runs the manifest and file checks alone, without the tool, its turns or a review. No value
    // means that no problem was found.
    std::optional<std::string> problems(const std::string& manifest) {
        put("manifest.json", manifest);
        auto extension = outside::webengine::WebExtension::make(base());
        EXPECT_TRUE(extension);
        return KRTVimbleExtensionsTools::manifestAndFileProblems(**extension, base());
    }

    // Builds a set of parts with which a sound extension passes, for tests to change piece by
    // piece. The handlers call done() at once, which lets the tool go on. There is no context
    // provider here, so the evaluation and the visual check are left out until a test sets one.
    ValidateExtension::Parts parts() {
        ValidateExtension::Parts p;
        p.usageDescription = "Validate.";
        p.extensionURLProvider = [this]() -> std::optional<fs::path> { return base(); };
        p.extensionPromptProvider = [] { return std::optional<std::string>("make it dark"); };
        p.accessedDocumentsProvider = [](auto done) { done({"css", "content-scripts"}); };
        p.preValidationHandler = [this](const fs::path&, ValidateExtension::Done done) { ++preValidations, done(); };
        p.preCodeReviewHandler = [this](const fs::path&, ValidateExtension::Done done) { ++preReviews, done(); };
        p.codeReviewAgentMetricsHandler = [this](auto) { ++metricsCalls; };
        p.validationResultHandler = [this](bool passed, std::optional<std::string> failure, bool reviewCouldRun) {
            results.push_back({passed, failure.value_or(""), reviewCouldRun});
        };
        // The product's review agent, on a model that gives the verdicts of `reviews`.
        p.codeReview.model = CodeReviewVerdictsBackend::model(reviews);
        return p;
    }
    // A documentation page the library ships, as a review prompt quotes it.
    static std::string shippedPage(const std::string& name) {
        auto bundle = outside::Bundle::named("Panemoor");
        EXPECT_TRUE(bundle);
        if (!bundle) return "";
        auto folder = bundle->pathForResource(KRTVimbleExtensionsTools::LookupDocumentation::kDocumentationFolder);
        EXPECT_TRUE(folder);
        if (!folder) return "";
        std::ifstream in(*folder / (name + ".md"));
        // Line ends are then trimmed from both sides, one per step and the end first: "\nA\n\n"
        // loses index 3, then 2, then 0, and leaves A. Otherwise the line ends around the page
        // would have to match the prompt as well.
        std::string page((std::istreambuf_iterator<char>(in)), {});
        while (!page.empty() && (page.back() == '\n' || page.front() == '\n')) page.erase(page.back() == '\n' ? page.size() - 1 : 0, 1);
        return page;
    }
    // Makes a new tool for each call, so calls made through here share state through what the
    // parts capture, such as a context, and not through the tool. The parts are taken by value, so
    // a caller can pass the same ones again.
    std::string run(ValidateExtension::Parts p) {
        ValidateExtension tool(std::move(p));
        std::optional<std::string> text;
        tool.call(outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{{"reason", outside::Value("check")}})),
                  [&](Result<outside::lm::ToolOutput> output) { text = output ? *output->textContent() : "thrown"; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(text);
        return text.value_or("");
    }
    // Calls `tool` twice at once, as a model turn with two calls does; the answers go to `answers`.
    void callTwice(ValidateExtension& tool, std::vector<std::string>& answers) {
        auto arguments = outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{{"reason", outside::Value("check")}}));
        for (int i = 0; i < 2; ++i)
            tool.call(arguments, [&answers](Result<outside::lm::ToolOutput> output) { answers.push_back(*output->textContent()); });
        scheduler.runUntilIdle();
    }
    // A captured page of `host` (a local page without one) whose evaluation gives `result`.
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context(ValidateExtension::EvaluationResult result, std::string host = "") {
        evaluation = std::move(result);
        KRTVimbleExtensionsPageComplete page{dir / "page", *outside::URL::parse(host.empty() ? "file:///saved/page.html" : "https://" + host + "/a"),
                                             "Page", {400, 300}};
        return std::make_shared<KRTVimbleExtensionEvaluator::EvaluationContext>(std::move(page), nullptr, nullptr, nullptr, nullptr);
    }
    // A visual feedback agent whose model gives `replies` in turn.
    static std::shared_ptr<KRTVimbleExtensionsVisualFeedbackAgentController> feedbackAgent(const std::string& replies) {
        auto script = outside::lm::Script::fromJSON(R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [)" +
                                                    replies + "]}");
        EXPECT_TRUE(script) << script.error().localizedDescription();
        KRTVimbleExtensionsVisualFeedbackAgentController::Environment environment;
        environment.model = KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(outside::lm::ScriptedBackend::make(std::move(*script))));
        environment.queue = outside::dispatch::Queue::main();
        return std::make_shared<KRTVimbleExtensionsVisualFeedbackAgentController>(std::move(environment));
    }

    struct Reported {
        bool passed;
        std::string failure;
        bool reviewCouldRun;
        bool operator==(const Reported&) const = default;
    };
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    int preValidations = 0, preReviews = 0, metricsCalls = 0;
    std::vector<Reported> results;
    std::string manifestDuringEvaluation;
    ValidateExtension::EvaluationResult evaluation;
    // The before screenshot the tool handed to the latest evaluation, or empty when it handed over
    // none.
    std::optional<outside::Data> evaluatedFrom;
    std::shared_ptr<CodeReviewVerdictsBackend> reviews = std::make_shared<CodeReviewVerdictsBackend>();
};

TEST_F(ValidateExtensionTest, ManifestAndFileChecks) {
    const std::string kGenerated =
        "unsafe-variables and unsafe-styles files are generated automatically from captured page variables, and only when your scripts "
        "reference them. Reference the captured unsafe variables in your code, or remove the entry from manifest.json — these files "
        "cannot be created manually.\n";
    put("content.js", "");
    // Files are reported as often as the manifest lists them: gone.js twice gives entries 1 and 2,
    // while content.js exists and is left out.
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>"],"js":["gone.js","gone.js","content.js"]}]})"),
              "Extension validation found 2 missing file(s) referenced in manifest.json:\n\n1. gone.js - file does not exist\n"
              "2. gone.js - file does not exist\n\nThese files must be created before finishing.\n");
    // A generated file is told apart by its name and gets other advice, since creating it by hand
    // is no way out. The closing sentence about creating files is dropped when no ordinary file is
    // missing.
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>"],"js":["unsafe-variables.js","content.js"]}]})"),
              "Extension validation found 1 missing file(s) referenced in manifest.json:\n\n1. unsafe-variables.js - file not generated\n\n" +
                  kGenerated);
    // With both kinds missing, the closing sentence speaks of the remaining files. The generated
    // name is recognised in capitals too, and the content script comes before the popup although
    // the manifest has them the other way round.
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","action":{"default_popup":"popup.html"},"content_scripts":[{"matches":["<all_urls>"],"css":["UNSAFE-styles.css"]}]})"),
              "Extension validation found 2 missing file(s) referenced in manifest.json:\n\n1. UNSAFE-styles.css - file not generated\n"
              "2. popup.html - file does not exist\n\n" + kGenerated + "The remaining file(s) must be created before finishing.\n");
    // A path that leaves the folder is never looked up outside it.
    std::ofstream(dir / "outside.js") << "";
    // The file does exist at that path, one level above the extension folder, so this check fails
    // as soon as the path is followed.
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","action":{"default_popup":"../outside.js"}})"),
              "Extension validation found 1 missing file(s) referenced in manifest.json:\n\n1. ../outside.js - file does not exist\n\n"
              "These files must be created before finishing.\n");
    // A list given as a single text is skipped; no background.js and no "background" passes.
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","background":{"scripts":"gone.js"}})"), std::nullopt);

    put("background.js", "");
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","background":{"service_worker":"background.js"}})"), std::nullopt);
    EXPECT_EQ(problems(R"({"manifest_version":3,"name":"x","version":"1","background":{}})"),
              "Extension validation found that background.js is not referenced in manifest.json. Add a \"background\" entry (see "
              "`background` doc) or delete the file.");
    // What the engine finds wrong besides missing scripts is listed as its errors.
    auto iconProblem = problems(R"({"manifest_version":3,"name":"x","version":"1","background":{"scripts":["background.js"]},"icons":{"48":"icon.png"}})");
    ASSERT_TRUE(iconProblem);
    EXPECT_EQ(iconProblem->rfind("Extension validation found 1 error(s):\n\n1. ", 0), 0u) << *iconProblem;
    EXPECT_TRUE(iconProblem->ends_with("\n\nThese errors must be fixed before finishing."));
}

TEST_F(ValidateExtensionTest, NothingToValidateAndUnloadableFolder) {
    auto p = parts();
    p.extensionURLProvider = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(run(p), "Error: Extension not initialized");
    EXPECT_EQ(preValidations + preReviews, 0);
    EXPECT_TRUE(results.empty());

    // Valid JSON but not an object, so the extension cannot be loaded. By then the first handler
    // has run and the review has not been reached. The last reported field is still true: it turns
    // false for a review that was tried and could not run, not for one that was never started.
    put("manifest.json", "[1]");
    auto text = run(parts());
    EXPECT_EQ(text.rfind("Validation failed: ", 0), 0u) << text;
    EXPECT_EQ(results, (std::vector<Reported>{{false, text, true}}));
    EXPECT_EQ(preValidations, 1);
    EXPECT_EQ(preReviews, 0);
}

TEST_F(ValidateExtensionTest, CallsAtOnceTakeTurnsSoAReviewNeverMeetsAnotherCallsRealValues) {
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1"})");
    std::vector<std::string> steps;
    // The review is held so that the first call stops while the stubs are in place, the moment at
    // which another call could change the folder under the review.
    reviews = std::make_shared<CodeReviewVerdictsBackend>(std::vector<Verdict>{CodeReviewVerdictsBackend::hold()});
    auto p = parts();
    p.preValidationHandler = [&](const fs::path&, ValidateExtension::Done done) { steps.push_back("real"), done(); };
    p.preCodeReviewHandler = [&](const fs::path&, ValidateExtension::Done done) { steps.push_back("stubs"), done(); };
    ValidateExtension tool(std::move(p));
    std::vector<std::string> answers;
    callTwice(tool, answers);
    EXPECT_EQ(steps, (std::vector<std::string>{"real", "stubs"})) << "the second call waits while the first is reviewed";
    ASSERT_EQ(reviews->reviews(), 1u);
    reviews->answerHeld();
    scheduler.runUntilIdle();
    // After the approval the first call puts the real files back and ends, which is the third
    // step. The second call then starts from the beginning with real and stubs, and stops in turn
    // at its own review.
    EXPECT_EQ(steps, (std::vector<std::string>{"real", "stubs", "real", "real", "stubs"}));
    ASSERT_EQ(reviews->reviews(), 2u);
    reviews->answerHeld();
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::string>(2, "Extension validation passed successfully! No errors found and code review approved."));
}

// A review that does not answer holds the next call back only for a while: the turn passes on,
// and the late answer still reaches its caller.
TEST_F(ValidateExtensionTest, AReviewThatNeverAnswersDoesNotHoldTheNextCallForGood) {
    using KRTAgentTools::InvocationTurns;
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1"})");
    reviews = std::make_shared<CodeReviewVerdictsBackend>(std::vector<Verdict>{CodeReviewVerdictsBackend::hold(),
                                                                                CodeReviewVerdictsBackend::approve()});
    ValidateExtension tool(parts());
    std::vector<std::string> answers;
    callTwice(tool, answers);
    EXPECT_EQ(reviews->reviews(), 1u) << "the second call waits its turn";
    scheduler.advance(InvocationTurns::kPatience - std::chrono::seconds(1));
    EXPECT_EQ(reviews->reviews(), 1u) << "the second call still waits its turn";
    scheduler.advance(std::chrono::seconds(1));
    scheduler.runUntilIdle();
    EXPECT_EQ(reviews->reviews(), 2u) << "the second call has its turn";
    const std::string passed = "Extension validation passed successfully! No errors found and code review approved.";
    // The second call, approved at once, answers while the first is still in review. Both answers
    // have the same text, so it is their number that shows one is still to come.
    EXPECT_EQ(answers, std::vector<std::string>{passed});
    reviews->answerHeld();
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, std::vector<std::string>(2, passed)) << "the late answer reaches its caller";
}

TEST_F(ValidateExtensionTest, PassesThroughReviewAndRuntimeOnTheCapturedPage) {
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>"],"js":["content.js"]}]})");
    put("content.js", "document.body.style.background = 'black';");

    // The review is shown the person's request, then (next call) the pages the run read.
    Verdict request = CodeReviewVerdictsBackend::approve(), pages = CodeReviewVerdictsBackend::approve();
    request.promptContains = "# User's Request\n\nmake it dark";
    pages.promptContains = shippedPage("css");
    reviews = std::make_shared<CodeReviewVerdictsBackend>(std::vector<Verdict>{request, pages, CodeReviewVerdictsBackend::approve()});

    // Without a captured page: no runtime stage and no visual text.
    EXPECT_EQ(run(parts()), "Extension validation passed successfully! No errors found and code review approved.");
    // Two validations for one review: the handler for the real files runs before the first checks
    // and again after the approval.
    EXPECT_EQ(preValidations, 2);
    EXPECT_EQ(preReviews, 1);
    EXPECT_EQ(metricsCalls, 1);
    EXPECT_EQ(results, (std::vector<Reported>{{true, "", true}}));

    // Equal screenshots: the success text says nothing changed; the file match is there only
    // while the extension runs.
    auto p = parts();
    auto unchanged = context({{1, 2}, {1, 2}, {1, 2}, {}});
    unchanged->visualFeedbackAgent = feedbackAgent("");  // never asked: its model has no turn to give
    p.contextProvider = [unchanged] { return unchanged; };
    EXPECT_EQ(run(p), "Extension validation passed successfully! No errors found and code review approved.\n\nVisual check: No visible change "
                      "detected. If your extension is intended to modify the page, verify the selectors and CSS target the right elements.");
    // The run's context keeps the result, and the first before screenshot for later evaluations.
    ASSERT_TRUE(unchanged->cachedEvaluationResult);
    EXPECT_EQ(unchanged->cachedEvaluationResult->afterClickScreenshot, (outside::Data{1, 2}));
    EXPECT_EQ(unchanged->cachedBeforeScreenshot, (outside::Data{1, 2}));
    EXPECT_TRUE(unchanged->visualFeedbackAgentMetrics().empty());
    EXPECT_EQ(reviews->reviews(), 2u);
    // The file match is in the manifest the evaluation saw and gone afterwards, while the
    // manifest's own match is still there. The last check also rules out an empty or missing file,
    // which would pass the one before it.
    EXPECT_NE(manifestDuringEvaluation.find("file:///*"), std::string::npos);
    EXPECT_EQ(read("manifest.json").find("file:///*"), std::string::npos);
    EXPECT_NE(read("manifest.json").find("<all_urls>"), std::string::npos);

    // A change the context's feedback agent judges, on the captured page's host or, for a local
    // page, "local html page"; each check adds the agent's metrics to the context, a failed one
    // too, which leaves no visual part.
    const std::string kOnLoad = "approved.\n\nVisual check passed: The requested change is visible as soon as the extension loads.";
    struct Case {
        std::string host, replies;
        std::vector<std::string> endings;  // of one call each
    };
    // The \n in these raw literals reaches the JSON parser as two characters and becomes a line
    // end there. The second case shows that a failed visual check does not fail the validation:
    // the answer still says approved. The third has two replies for two calls, the second of them
    // an error.
    const std::vector<Case> cases = {
        {"example.test", R"({"expect": {"promptContains": "**Domain**: example.test\n\n# User's Request\n\nmake it dark"}, "reply": {"content": {"summary": "", "passed": true, "reason": "appliedOnLoad"}}})",
         {kOnLoad}},
        {"", R"({"expect": {"promptContains": "**Domain**: local html page\n"}, "reply": {"content": {"summary": "", "passed": false, "reason": "layoutBroken"}}})",
         {"approved.\n\nVisual check: The change broke page layout. If the change should be visible, fix the CSS/JS and call "
          "validate_extension_tool again."}},
        {"example.test", R"({"reply": {"content": {"summary": "", "passed": true, "reason": "appliedOnLoad"}}}, {"reply": {"error": {"code": "authorizationFailed", "description": "bad key"}}})",
         {kOnLoad, "Extension validation passed successfully! No errors found and code review approved."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies);
        auto changed = context({{1}, {2}, {3}, {}}, c.host);
        changed->visualFeedbackAgent = feedbackAgent(c.replies);
        auto q = parts();
        q.contextProvider = [changed] { return changed; };
        for (const auto& ending : c.endings) {
            const std::string answer = run(q);
            EXPECT_TRUE(answer.ends_with(ending)) << answer;
        }
        ASSERT_EQ(changed->visualFeedbackAgentMetrics().size(), c.endings.size());
        // The third case is the one with two endings, and its last reply is the error, so a
        // failure is expected there and none in the other two.
        EXPECT_EQ(changed->visualFeedbackAgentMetrics().back().failure.has_value(), c.endings.size() == 2) << "a failed check adds its metrics too";
    }
}

TEST_F(ValidateExtensionTest, SavesScreenshotsWhenAskedTo) {
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1"})");
    // getenv() gives a pointer into the environment, whose text setenv() may change, so the value
    // is copied. Later on `previous` serves as a flag for whether the variable was set at all.
    const char* previous = std::getenv("TMPDIR");
    std::string saved = previous ? previous : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    auto defaults = outside::Defaults::makeUnshared("com.zantic.test.validate", dir / "defaults");
    ASSERT_TRUE(defaults);
    (*defaults)->setBool(true, KRTDebugSaveAgentMetricsKey);
    auto c = context({});
    auto runWith = [&](ValidateExtension::EvaluationResult result) {
        evaluation = std::move(result);
        auto p = parts();
        p.defaults = *defaults;
        p.contextProvider = [c] { return c; };
        return run(p);
    };
    runWith({{1}, {2}, {3}, {}});
    // The context still holds {1} from the first run, so the tool hands that to the evaluator,
    // which puts it in place of {4}. That is why before.png keeps 1, while the two after files now
    // hold 5 and 6.
    runWith({{4}, {5}, {6}, {}});
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(c->screenshotDirectory);
    const fs::path told = *c->screenshotDirectory;
    EXPECT_EQ(told, dir / "VimbleExtensionValidation" / "ext");
    EXPECT_EQ(evaluatedFrom, outside::Data{1}) << "the second evaluation starts from the first before screenshot";
    auto bytes = [&](const char* name) { return outside::readFile(told / name, 16).valueOr(outside::Data{}); };
    EXPECT_EQ(bytes("before.png"), outside::Data{1}) << "the first before screenshot is kept";
    EXPECT_EQ(bytes("after-load.png"), outside::Data{5});
    EXPECT_EQ(bytes("after-click.png"), outside::Data{6});
}

TEST_F(ValidateExtensionTest, ReviewAndRuntimeFailures) {
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>","file:///*"],"js":["content.js"]}]})");
    put("content.js", "");
    // A rejection is the review's finding; a model that fails is a review that could not run.
    reviews = std::make_shared<CodeReviewVerdictsBackend>(std::vector<Verdict>{CodeReviewVerdictsBackend::reject("Uses eval."),
                                                                                CodeReviewVerdictsBackend::fail(),
                                                                                CodeReviewVerdictsBackend::approve()});
    const std::string kReview = "Extension code review found these error(s):\n\nUses eval.\n\nEither fix these errors, or if they cannot be "
                                "fixed, finish generation with a failure reason.";
    EXPECT_EQ(run(parts()), kReview);
    EXPECT_EQ(preValidations, 1) << "the real files are not put back after a failed review";
    EXPECT_EQ(metricsCalls, 1) << "the review's metrics are handed on after a rejection";
    const std::string couldNotRun = run(parts());
    EXPECT_EQ(couldNotRun.rfind("Extension code review found these error(s):\n\n", 0), 0u) << couldNotRun;
    EXPECT_NE(couldNotRun, kReview);
    // Both answers open with the same words, and the last field tells them apart: true for a
    // finding about the code, false for a review that gave no verdict.
    EXPECT_EQ(results, (std::vector<Reported>{{false, kReview, true}, {false, couldNotRun, false}}));

    results.clear();
    auto p = parts();
    // The screenshots differ, but the errors end the call before the visual check: the answer is
    // the list of errors and nothing more.
    auto failing = context({{1}, {2}, {3}, {outside::Error::withDescription("js", 1, "x is not defined"), outside::Error::withDescription("js", 2, "y is null")}});
    p.contextProvider = [failing] { return failing; };
    const std::string kRuntime = "Extension runtime evaluation found 2 error(s):\n\n1. x is not defined\n2. y is null\n\nThese runtime errors "
                                 "must be fixed before finishing.";
    EXPECT_EQ(run(p), kRuntime);
    EXPECT_EQ(results, (std::vector<Reported>{{false, kRuntime, true}}));
    // The match the manifest had of its own is gone too: only the evaluation may run on files.
    EXPECT_EQ(read("manifest.json").find("file:///*"), std::string::npos);
}

TEST_F(ValidateExtensionTest, AnEvaluationThatCannotStartStillHandsOnTheReviewMetrics) {
    // The files put back before the evaluation break it: first the match cannot be added, then the
    // extension cannot be loaded again.
    for (const std::string broken : {"{not json", "[]"}) {
        SCOPED_TRACE(broken);
        put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>"],"js":["content.js"]}]})");
        put("content.js", "");
        results.clear(), metricsCalls = 0, preValidations = 0;
        auto p = parts();
        // The handler runs a second time after the approval, so the manifest is good for the first
        // checks and the review, and broken for the evaluation. Breaking it on the first call
        // would make the call fail earlier, before there were review metrics to hand on.
        p.preValidationHandler = [this, broken](const fs::path&, ValidateExtension::Done done) {
            if (++preValidations == 2) put("manifest.json", broken);
            done();
        };
        auto c = context({{1}, {2}, {3}, {}});
        p.contextProvider = [c] { return c; };
        const std::string answer = run(p);
        EXPECT_EQ(answer.rfind("Evaluation failed: ", 0), 0u) << answer;
        EXPECT_EQ(results, (std::vector<Reported>{{false, answer, true}}));
        EXPECT_EQ(metricsCalls, 1) << "the review ran, so its metrics are handed on";
    }
}

TEST_F(ValidateExtensionTest, TheVisualCheckAsksForTheContextAgain) {
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1","content_scripts":[{"matches":["<all_urls>"],"js":["content.js"]}]})");
    put("content.js", "");
    int asked = 0;
    auto p = parts();
    // The context is there for the evaluation and gone by the visual check.
    auto c = context({{1}, {1}, {1}, {}});
    // The first question comes from the evaluation, the second from the visual check. Equal
    // screenshots would have given the text about no visible change, so its absence shows that the
    // lost context ended the check, without failing the validation.
    p.contextProvider = [c, &asked]() -> KRTVimbleExtensionEvaluator::EvaluationContextPtr {
        if (++asked > 1) return nullptr;
        return c;
    };
    EXPECT_EQ(run(p), "Extension validation passed successfully! No errors found and code review approved.");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(results, (std::vector<Reported>{{true, "", true}}));
}

// The visual checks' metrics are added on the main queue as verdicts arrive, and the agents that
// own the context read them from any thread (their metrics()): a reader on another thread sees
// a consistent list the whole time.
TEST_F(ValidateExtensionTest, VisualFeedbackMetricsCanBeReadWhileVerdictsArrive) {
    constexpr int kChecks = 48;
    put("manifest.json", R"({"manifest_version":3,"name":"x","version":"1"})");
    std::string turns;
    for (int i = 0; i < kChecks; ++i)
        turns += std::string(i ? "," : "") + R"({"reply": {"content": {"summary": "Gone.", "passed": true, "reason": "appliedOnLoad"}}})";
    auto c = context({{1}, {2}, {3}, {}}, "news.example.test");
    c->visualFeedbackAgent = feedbackAgent(turns);
    auto p = parts();
    p.contextProvider = [c] { return c; };
    ValidateExtension tool(std::move(p));

    // Both flags are atomic because two threads use them. The reader notes a problem in
    // `consistent`, and the test thread checks it after the join.
    std::atomic<bool> stop{false};
    std::atomic<bool> consistent{true};
    std::thread reader([&] {
        std::size_t last = 0;
        while (!stop.load()) {
            // Each round looks at a list of its own. It may have grown since the last round but
            // not shrunk, and an entry must have counted at least one model turn, so a half-filled
            // one would be noticed.
            auto metrics = c->visualFeedbackAgentMetrics();
            for (const auto& one : metrics)
                if (one.modelTurns < 1) consistent = false;
            if (metrics.size() < last) consistent = false;
            last = metrics.size();
        }
    });
    int answered = 0;
    for (int i = 0; i < kChecks; ++i) {
        // An answer is counted when it ends with the visual verdict, and the next call waits for
        // that count, so the 48 verdicts come one after another while the reader keeps reading.
        tool.call(outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{{"reason", outside::Value("check")}})),
                  [&](Result<outside::lm::ToolOutput> output) { answered += output && output->textContent()->ends_with("as soon as the extension loads."); });
        scheduler.runUntil([&] { return answered == i + 1; });
    }
    // Set before join(), or the reader would loop for ever. Destroying a std::thread that has not
    // been joined ends the program, hence no ASSERT, which would return early, between its start
    // and here.
    stop = true;
    reader.join();
    EXPECT_EQ(answered, kChecks);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(c->visualFeedbackAgentMetrics().size(), std::size_t(kChecks));
}

}  // namespace
