#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"

namespace AgentBindingsTest {

namespace bindings = KRTVimbleExtensionsAgentBindings;
using Store = KRTVimbleExtensionsVariableStore;

// A captured page as the evaluator holds it.
KRTVimbleExtensionsPageComplete newsPage() {
    return {"/tmp/capture/", *outside::URL::parse("https://news.example.test/a"), "News", {400, 300}};
}

TEST(AgentBindings, ACaptureWithoutAnAddressHasThePlaceholder) {
    KRTVimbleExtensionsPageComplete page;
    EXPECT_EQ(page.pageURL.absoluteString(), KRTVimbleExtensionsPageComplete::kPlaceholderPageURL);
    EXPECT_EQ(page.domain(), "example.com");
    EXPECT_EQ(newsPage().domain(), "news.example.test");
    page.pageURL = *outside::URL::parse("file:///tmp/page.html");
    EXPECT_EQ(page.domain(), "local html page");
}

// A context shared with its visual feedback agent: every copy finds the agent, the validation
// tool's checks go to it (a failing one too, with its metrics), and the conversation ends when
// the last copy lets the context go.
TEST(AgentBindings, TheContextOwnsItsVisualFeedbackAgent) {
    using namespace outside::lm;
    using Agent = KRTVimbleExtensionsVisualFeedbackAgentController;
    outside::dispatch::TestScheduler scheduler;
    auto script = Script::fromJSON(R"json({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
      {"expect": {"promptContains": "**Domain**: news.example.test\n\n# User's Request\n\nHide the ads", "structured": true},
       "reply": {"content": {"summary": "Gone.", "passed": true, "reason": "appliedOnLoad"}}},
      {"expect": {"promptContains": "# NEW AFTER (load)"}, "reply": {"error": {"code": "authorizationFailed", "description": "bad key"}}}
    ]})json");
    ASSERT_TRUE(script) << script.error().localizedDescription();
    auto backend = ScriptedBackend::make(std::move(*script));
    Agent::Environment environment;
    environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend));
    environment.queue = outside::dispatch::Queue::main();
    auto agent = std::make_shared<Agent>(std::move(environment));

    auto plain = std::make_shared<KRTVimbleExtensionEvaluator::EvaluationContext>(
        newsPage(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bindings::visualFeedbackAgent(plain));
    EXPECT_FALSE(bindings::validationContext(plain).visualFeedback) << "no agent, no visual check";
    auto context = bindings::withVisualFeedbackAgent(plain, agent);
    EXPECT_EQ(context.get(), plain.get()) << "the same context";
    plain.reset();
    auto copy = context;
    EXPECT_EQ(bindings::visualFeedbackAgent(copy), agent);

    auto check = [&](std::uint8_t afterClick) {
        auto bound = bindings::validationContext(copy);
        EXPECT_TRUE(bound.visualFeedback);
        EXPECT_EQ(bound.pageHost, "news.example.test");
        std::optional<outside::Result<VisualFeedbackResult>> feedback;
        bound.visualFeedback("Hide the ads", bound.pageHost, {{1}, {2}, {afterClick}, {}}, [&](auto result) { feedback = std::move(result); });
        EXPECT_TRUE(scheduler.runUntil([&] { return feedback.has_value(); }));
        return feedback.value_or(outside::Error("none", 0));
    };
    auto passed = check(3);
    ASSERT_TRUE(passed) << passed.error().localizedDescription();
    EXPECT_TRUE(passed->passed);
    EXPECT_EQ(passed->reason, VisualFeedbackReason::appliedOnLoad);
    ASSERT_EQ(context->visualFeedbackAgentMetrics().size(), 1u);
    EXPECT_EQ(context->visualFeedbackAgentMetrics()[0].modelTurns, 1);
    EXPECT_FALSE(check(4)) << "the failure reaches the tool, which leaves the visual text out";
    ASSERT_EQ(context->visualFeedbackAgentMetrics().size(), 2u) << "a failed check still adds its metrics";
    EXPECT_TRUE(context->visualFeedbackAgentMetrics()[1].failure);
    EXPECT_TRUE(backend->isFinished());

    EXPECT_TRUE(agent->hasSentInitialTurn());
    context.reset();
    EXPECT_TRUE(agent->hasSentInitialTurn()) << "a copy still uses the context";
    copy.reset();
    EXPECT_FALSE(agent->hasSentInitialTurn()) << "the conversation ended with the context";
    ASSERT_TRUE(agent->metrics()) << "the metrics kept when the conversation ended";
    EXPECT_TRUE(agent->metrics()->failure);
}

// The visual checks' metrics are written on the main queue as verdicts arrive, and the agents
// that own the context read them from any thread (their metrics()): a reader on another thread
// sees a consistent list the whole time.
TEST(AgentBindings, VisualFeedbackMetricsCanBeReadWhileVerdictsArrive) {
    using namespace outside::lm;
    using Agent = KRTVimbleExtensionsVisualFeedbackAgentController;
    constexpr int kChecks = 48;
    outside::dispatch::TestScheduler scheduler;
    std::string turns;
    for (int i = 0; i < kChecks; ++i)
        turns += std::string(i ? "," : "") + R"({"reply": {"content": {"summary": "Gone.", "passed": true, "reason": "appliedOnLoad"}}})";
    auto script = Script::fromJSON(R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [)" + turns + "]}");
    ASSERT_TRUE(script) << script.error().localizedDescription();
    Agent::Environment environment;
    environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(ScriptedBackend::make(std::move(*script))));
    environment.queue = outside::dispatch::Queue::main();
    auto context = bindings::withVisualFeedbackAgent(
        std::make_shared<KRTVimbleExtensionEvaluator::EvaluationContext>(
            newsPage(), nullptr, nullptr, nullptr, nullptr),
        std::make_shared<Agent>(std::move(environment)));
    auto bound = bindings::validationContext(context);

    std::atomic<bool> stop{false};
    std::atomic<bool> consistent{true};
    std::thread reader([&] {
        std::size_t last = 0;
        while (!stop.load()) {
            auto metrics = context->visualFeedbackAgentMetrics();
            for (const auto& one : metrics)
                if (one.modelTurns < 1) consistent = false;
            if (metrics.size() < last) consistent = false;
            last = metrics.size();
        }
    });
    int answered = 0;
    for (int i = 0; i < kChecks; ++i) {
        bound.visualFeedback("Hide the ads", bound.pageHost, {{1}, {2}, {std::uint8_t(i)}, {}},
                             [&](outside::Result<VisualFeedbackResult> result) { answered += result && result->passed; });
        scheduler.runUntil([&] { return answered == i + 1; });
    }
    stop = true;
    reader.join();
    EXPECT_EQ(answered, kChecks);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(context->visualFeedbackAgentMetrics().size(), std::size_t(kChecks));
}

// A prepared page comes with its before screenshot, so the page access agent has it before any
// evaluation ran.
TEST(AgentBindings, APreparedPageHoldsItsBeforeScreenshot) {
    namespace we = outside::webengine;
    outside::dispatch::TestScheduler scheduler;
    we::WebsiteDataStore::setEngineFactory([](const we::WebsiteDataStore&) { return std::make_shared<we::FakeEngine>(); });
    KRTVimbleExtensionEvaluator::resetNetworkBlockingRuleListForTesting();
    outside::testing::TemporaryDirectory dir;
    we::WebViewConfiguration configuration;
    configuration.websiteDataStore = we::WebsiteDataStore::nonPersistentDataStore();
    auto view = we::WebView::make({0, 0, 320, 240}, configuration);
    std::optional<outside::Result<KRTVimbleExtensionEvaluator::EvaluationContextPtr>> prepared;
    KRTVimbleExtensionEvaluator::prepareContext(view, [&](auto result) { prepared = std::move(result); }, dir.path());
    ASSERT_TRUE(scheduler.runUntil([&] { return prepared.has_value(); }));
    ASSERT_TRUE(*prepared) << (*prepared).error().debugDescription();
    auto context = **prepared;
    EXPECT_TRUE(bindings::visualFeedbackAgent(context)) << "with a visual feedback agent of its own";
    ASSERT_TRUE(context->cachedBeforeScreenshot);
    EXPECT_FALSE(context->cachedBeforeScreenshot->empty());

    context.reset();
    prepared.reset();
    KRTVimbleExtensionEvaluator::resetNetworkBlockingRuleListForTesting();
    scheduler.runUntilIdle();
    we::WebsiteDataStore::setEngineFactory(nullptr);
}

}  // namespace AgentBindingsTest
