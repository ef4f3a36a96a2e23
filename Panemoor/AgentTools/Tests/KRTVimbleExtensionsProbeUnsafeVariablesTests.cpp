/*
 * Drives the probe tool with a fake web engine and a scripted model, and checks the text it
 * answers and what it leaves in the variable store. A test plays the model's runs into the
 * backend, calls the tool and turns the scheduler until the answer arrives. A request that finds
 * no played run is parked, which lets a test look at the state between two calls. The fixture sets
 * an engine factory and a configured model through static calls and takes both back afterwards.
 * Runs are used up in the order played, so each has to be played before the request it should
 * answer is made or released.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace {

using namespace KRTVimbleExtensionsTools;
namespace lm = outside::lm;
namespace we = outside::webengine;
using Store = KRTVimbleExtensionsVariableStore;
using Type = Store::VariableType;
using PageAccess = KRTVimbleExtensionsPageAccessAgentController;
using outside::Result;
using outside::Value;

// The page access agent's model. Each run the test plays is a scripted conversation: its
// capture calls (one turn), then finish_tool. A request with no played run left to answer it
// waits in `held` until the test plays one and lets it go (or never does).
class RunsBackend : public lm::LanguageModelBackend, public std::enable_shared_from_this<RunsBackend> {
    // A cancelled request stops waiting; its completion is let go unanswered.
    struct Waiting : lm::ModelRequestHandle {
        std::weak_ptr<RunsBackend> backend;
        // The address of the stored completion serves as the request's identity and is compared,
        // not called. Adding at the back of the deque and popping at the front leave the addresses
        // of the other entries as they are.
        const lm::ModelTurnCompletion* completion;
        void cancel() override {
            auto strong = backend.lock();
            if (!strong) return;
            std::lock_guard held_(strong->lock);
            std::erase_if(strong->held, [&](const auto& entry) { return &entry.second == completion; });
        }
    };

public:
    std::string modelName() const override { return "scripted"; }
    lm::Availability availability() const override { return lm::Availability::available(); }
    // Answers from the oldest played run with a turn left, or parks the request and returns a
    // handle that can withdraw it. The lock is not held while a run completes the request, so a
    // completion that asks for another turn at once can come back in here; the mutex is not
    // recursive.
    std::shared_ptr<lm::ModelRequestHandle> complete(lm::ModelRequest request, lm::ModelTurnCompletion completion) override {
        auto run = next();
        if (!run) {
            std::lock_guard held_(lock);
            held.emplace_back(std::move(request), std::move(completion));
            auto waiting = std::make_shared<Waiting>();
            waiting->backend = weak_from_this();
            // Taken after the pair is stored, because the handle needs the completion's address
            // inside the list, not that of the argument.
            waiting->completion = &held.back().second;
            return waiting;
        }
        return run->complete(std::move(request), std::move(completion));
    }
    // Scripts one run: with captures it has two turns, the captures and then finish_tool; without
    // them finish_tool is its one turn. `promptContains` is expected of the first of these, the
    // request that opens the run.
    void play(std::vector<lm::ToolCall> captures, std::string scope, std::optional<std::string> promptContains = std::nullopt) {
        lm::Script script;
        if (!captures.empty()) {
            lm::ScriptedTurn turn;
            turn.reply.toolCalls = std::move(captures);
            script.turns.push_back(std::move(turn));
        }
        lm::ScriptedTurn finish;
        finish.reply.toolCalls.push_back(lm::ToolCall{"finish", "finish_tool", R"({"summary":"s","scope":")" + scope + "\"}"});
        script.turns.push_back(std::move(finish));
        if (promptContains) script.turns.front().expect.promptContains = std::move(promptContains);
        play(std::move(script));
    }
    void play(lm::Script script) {
        std::lock_guard held_(lock);
        auto turns = script.turns.size();
        runs.emplace_back(lm::ScriptedBackend::make(std::move(script)), turns);
    }
    // Lets the first waiting request go to the runs played.
    void release() {
        std::pair<lm::ModelRequest, lm::ModelTurnCompletion> first;
        {
            std::lock_guard held_(lock);
            first = std::move(held.front());
            held.pop_front();
        }
        // Called with the lock let go, since complete() takes it again. If no played run has a
        // turn left, the request is parked once more, at the back.
        complete(std::move(first.first), std::move(first.second));
    }
    std::size_t waiting() {
        std::lock_guard held_(lock);
        return held.size();
    }

    // Guards both `held` and `runs`. The methods here that touch either take it, and none calls
    // another of them while holding it.
    std::mutex lock;
    std::deque<std::pair<lm::ModelRequest, lm::ModelTurnCompletion>> held;

private:
    // The played run with turns left, dropping those that are over.
    std::shared_ptr<lm::ScriptedBackend> next() {
        // A run with two turns is kept for its first and second request and dropped on the third,
        // so a whole conversation is served from one play() without a release between its turns.
        std::lock_guard held_(lock);
        while (!runs.empty() && runs.front().first->turnsPlayed() >= runs.front().second) runs.pop_front();
        return runs.empty() ? nullptr : runs.front().first;
    }
    std::deque<std::pair<std::shared_ptr<lm::ScriptedBackend>, std::size_t>> runs;
};

// The tool over the evaluator's context of a page shown in the fake engine, which counts one
// match for every selector and reads every custom property and value as a colour. The page
// access agent is the product's, on the model above in place of the configured one.
class ProbeUnsafeVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the data store and the web view are made, so that they get the fake engine.
        // The factory is a static setting and captures this fixture, which is why TearDown()
        // clears it.
        we::WebsiteDataStore::setEngineFactory([this](const we::WebsiteDataStore&) { return engine; });
        engine->setEvaluator([](const we::Evaluation& evaluation, const std::string&) -> Result<Value> {
            // Scripts are recognised by finding their text within the evaluated source, so more
            // code may surround them. A source with none of them gives a default Value.
            auto runs = [&](const std::string& script) { return evaluation.source.find(script) != std::string::npos; };
            if (runs(PageAccess::selectorCountScript()) || runs(PageAccess::xpathCountScript())) return Value(std::int64_t{1});
            if (runs(PageAccess::customPropertyKindScript()) || runs(PageAccess::valueKindScript())) return Value("color");
            if (runs(PageAccess::containmentScript())) return Value(false);
            return Value();
        });
        KRTVimbleExtensionEvaluator::resetNetworkBlockingRuleListForTesting();
        we::WebViewConfiguration configuration;
        configuration.websiteDataStore = we::WebsiteDataStore::nonPersistentDataStore();
        std::optional<Result<KRTVimbleExtensionEvaluator::EvaluationContextPtr>> prepared;
        KRTVimbleExtensionEvaluator::prepareContext(we::WebView::make({0, 0, 320, 240}, configuration),
                                                    [&](auto result) { prepared = std::move(result); }, directory.path());
        ASSERT_TRUE(scheduler.runUntil([&] { return prepared.has_value(); }));
        ASSERT_TRUE(*prepared) << (*prepared).error().debugDescription();
        context = **prepared;
        // Replaces the model for the whole agent kind, not for one tool, so the product's own
        // agent code runs on scripted replies. TearDown() takes the setting back with nullopt.
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions,
                                                   KRTAgentControllerModel::custom("scripted", lm::LanguageModel::make(backend)));
    }
    void TearDown() override {
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
        // The context goes before the engine factory does, and the scheduler is run dry in
        // between, so that work still queued finishes while the fake engine is installed.
        context.reset();
        KRTVimbleExtensionEvaluator::resetNetworkBlockingRuleListForTesting();
        scheduler.runUntilIdle();
        we::WebsiteDataStore::setEngineFactory(nullptr);
    }

    ProbeUnsafeVariables tool() {
        return ProbeUnsafeVariables(store, [this]() -> KRTVimbleExtensionEvaluator::EvaluationContextPtr {
            ++asked;
            return pageAvailable ? context : nullptr;
        });
    }
    // Starts a call without waiting for it. The answer is written through `text`, which must
    // outlive the call. The tool's failures are read the same way, as text that starts with
    // "Error:".
    void invoke(ProbeUnsafeVariables& probe, std::string query, std::vector<std::string> words, std::string suffix, std::optional<std::string>& text) {
        probe.invoke({"why", std::move(query), std::move(words), std::move(suffix)},
                     [&text](Result<lm::ToolOutput> output) { text = *output->textContent(); });
    }
    std::string run(ProbeUnsafeVariables& probe, std::string suffix, std::vector<std::string> words = {"Cookie"}) {
        std::optional<std::string> text;
        invoke(probe, "find the cookie banner to hide it", std::move(words), std::move(suffix), text);
        EXPECT_TRUE(scheduler.runUntil([&] { return text.has_value(); }));
        return text.value_or("");
    }
    // An add_unsafe_variable_tool call of the page access agent's model (plain values only).
    static lm::ToolCall capture(const std::string& name, Type type, const std::vector<std::string>& values, bool withFact = false) {
        std::string list;
        for (const auto& value : values) list += (list.empty() ? "\"" : ",\"") + value + "\"";
        std::string arguments = R"({"reason":"r","name":")" + name + R"(","type":")" +
                                (type == Type::cssSelector ? "cssSelector" : "cssCustomProperty") + R"(","values":[)" + list + "]";
        if (withFact) arguments += R"(,"facts":[{"name":"isSticky","booleanValue":true}])";
        return lm::ToolCall{"add-" + name, "add_unsafe_variable_tool", arguments + "}"};
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<we::FakeEngine> engine = std::make_shared<we::FakeEngine>();
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context;
    std::shared_ptr<RunsBackend> backend = std::make_shared<RunsBackend>();
    std::shared_ptr<Store> store = std::make_shared<Store>();
    bool pageAvailable = true;
    int asked = 0;
};

// Follows one tool through a refused suffix, an empty run, a site-specific run, a general run and
// a failed run. The order matters: later steps count on the agent made and the variable captured
// by earlier ones.
TEST_F(ProbeUnsafeVariablesTest, AnswersNamesKindsFactsAndFilesButNoValues) {
    auto probe = tool();
    EXPECT_EQ(run(probe, "a.b"), "Error: Invalid fileSuffix 'a.b'. Use lowercase letters, digits, and hyphens only (e.g. 'reddit').");
    EXPECT_EQ(asked, 0);
    backend->play({}, "siteSpecific");
    ASSERT_EQ(run(probe, "reddit"), "No variables were captured.") << "also with a scope";
    // Three captures of two names: cookieBanner is given twice and counted once. The names are
    // answered in their final form, cookieBanner as unsafeCookieBanner and the custom property
    // brandColor as --unsafe-brand-color. The match count and the colour come from the fixture's
    // evaluator.
    backend->play({capture("cookieBanner", Type::cssSelector, {"#consent"}, true), capture("brandColor", Type::cssCustomProperty, {"--b"}),
                   capture("cookieBanner", Type::cssSelector, {"#consent"}, true)},
                  "siteSpecific",
                  "find the cookie banner to hide it\n\nName variables using only these words (combined with common structural terms): Cookie, brand.");
    EXPECT_EQ(run(probe, "reddit", {"Cookie", "brand"}),
              "Captured 2 variables:\n--unsafe-brand-color (CSS custom property, color)\nunsafeCookieBanner (CSS selector string, 1 match)\n"
              "\tIs Sticky: true\n\nScope: site-specific (tied to this site)\nFiles: unsafe-variables-reddit.js, unsafe-variables-reddit.css");
    EXPECT_EQ(store->variables["unsafeCookieBanner"].fileSuffix, "reddit");
    EXPECT_EQ(asked, 1) << "the page access agent controller is made once and reused";

    // The same name captured again under the general scope replaces the site-specific entry: the
    // suffix passed in is not used for the file name, and the fact sent along is neither answered
    // nor stored. The answer lists this run's captures, so the earlier brand colour is absent.
    backend->play({capture("cookieBanner", Type::cssSelector, {"#consent"}, true)}, "general");
    EXPECT_EQ(run(probe, "reddit"),
              "Captured 1 variable:\nunsafeCookieBanner (CSS selector string, 1 match)\n\nScope: general (likely to work across sites)\n"
              "File: unsafe-variables.js");
    EXPECT_FALSE(store->variables["unsafeCookieBanner"].fileSuffix);
    EXPECT_FALSE(store->variables["unsafeCookieBanner"].facts);

    lm::Script failing;
    failing.turns.emplace_back();
    failing.turns.back().reply.error = lm::LanguageModelErrorCode::AuthorizationFailed;
    backend->play(std::move(failing));
    EXPECT_EQ(run(probe, ""), "Error: Page inspection failed: The model service refused the credentials.");
    EXPECT_TRUE(store->variables.count("unsafeCookieBanner")) << "what was captured stays";
}

// The agents run a turn's tool calls at once. Two probe calls of one turn take turns, so each
// runs its own page access with its own words and answers with its own captures; at once, the
// second would replace the first's words (refusing its names) and empty its list of captures.
TEST_F(ProbeUnsafeVariablesTest, ParallelCallsRunOneAfterAnotherEachWithItsOwnWordsAndCaptures) {
    auto probe = tool();
    std::optional<std::string> first, second;
    invoke(probe, "find the cookie banner", {"cookie"}, "", first);
    // The second call is made on a copy, so the waiting seen below shows that copies share their
    // turns.
    auto copy = probe;
    invoke(copy, "find the brand color", {"brand"}, "", second);
    // Nothing is played yet, so the first call stops at its first model request. A second request
    // would show up here had the other call started too.
    scheduler.runUntilIdle();
    EXPECT_EQ(backend->waiting(), 1u) << "the second call waits for the first";

    backend->play({capture("cookieBanner", Type::cssSelector, {"#consent"})}, "general", "find the cookie banner");
    // One release is enough for both turns: the request that follows the captures finds the same
    // run with a turn left. The second call's request then finds that run used up and is parked.
    backend->release();
    ASSERT_TRUE(scheduler.runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, "Captured 1 variable:\nunsafeCookieBanner (CSS selector string, 1 match)\n\nScope: general (likely to work across sites)\n"
                     "File: unsafe-variables.js");
    EXPECT_FALSE(second);
    scheduler.runUntilIdle();
    ASSERT_EQ(backend->waiting(), 1u) << "the second call has its turn";

    backend->play({capture("brandColor", Type::cssCustomProperty, {"--b"})}, "general",
                  "find the brand color\n\nName variables using only these words (combined with common structural terms): brand.");
    backend->release();
    ASSERT_TRUE(scheduler.runUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, "Captured 1 variable:\n--unsafe-brand-color (CSS custom property, color)\n\nScope: general (likely to work across sites)\n"
                      "File: unsafe-variables.css");
    backend->play({}, "general");
    EXPECT_EQ(run(probe, ""), "No variables were captured.") << "the turn is free again";
}

// A page access run whose model never answers ends at the agent's own time limit, and the next
// call has its turn.
TEST_F(ProbeUnsafeVariablesTest, ARunWhoseModelNeverAnswersEndsAndHandsTheTurnOn) {
    auto probe = tool();
    std::optional<std::string> first, second;
    invoke(probe, "find the cookie banner", {"cookie"}, "", first);
    invoke(probe, "find the brand color", {"brand"}, "", second);
    ASSERT_TRUE(scheduler.runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, "Error: Page inspection failed: The agent did not finish in time.");
    EXPECT_FALSE(second);
    scheduler.runUntilIdle();
    // One request and not two: the timed-out run's request has been withdrawn through its handle,
    // since nothing here released it.
    ASSERT_EQ(backend->waiting(), 1u) << "the second call has its turn";
    backend->play({}, "general");
    backend->release();
    ASSERT_TRUE(scheduler.runUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, "No variables were captured.");
    scheduler.runUntilIdle();
    EXPECT_EQ(backend->waiting(), 0u) << "nothing is left waiting";
}

// Without a page the first call answers so and makes no page access agent; once one is made,
// later calls keep it even when the context provider would now give nothing.
TEST_F(ProbeUnsafeVariablesTest, WithoutAPageNothingRunsAndAMadeAgentIsKept) {
    pageAvailable = false;
    auto probe = tool();
    EXPECT_EQ(run(probe, ""), "Error: No page available for inspection.");
    pageAvailable = true;
    backend->play({}, "general");
    EXPECT_EQ(run(probe, ""), "No variables were captured.");
    pageAvailable = false;
    backend->play({}, "general");
    EXPECT_EQ(run(probe, ""), "No variables were captured.");
    // Three calls but two questions: the first finds no page, the second gets one and keeps the
    // agent, and the third does not ask.
    EXPECT_EQ(asked, 2);
}

}  // namespace
