/*
 * Ties an evaluation context to its visual feedback agent and checks how long the agent's
 * conversation lasts, using a scripted model and a fake web engine. Asynchronous answers are
 * stored in an optional, and a TestScheduler runs the queued work until that optional is filled.
 * One test assembles the context by hand and drops its pointers one at a time; another takes the
 * context that prepareContext() delivers. The remaining test needs no scheduler, as it reads only
 * a page's address and domain.
 */
#include <gtest/gtest.h>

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
    // A file URL carries no host, so domain() answers with a fixed text instead of a host name.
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
    // The turns are played in order, one for each check below: the first replies with a structured
    // verdict, the second with an error. The first prompt must hold the domain and the request,
    // the second the heading of a new image.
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
    auto context = bindings::withVisualFeedbackAgent(plain, agent);
    EXPECT_EQ(context.get(), plain.get()) << "the same context";
    // The first pointer is dropped here so that `context` and `copy` are the ones left; otherwise
    // resetting those two below would not release the context.
    plain.reset();
    auto copy = context;
    EXPECT_EQ(bindings::visualFeedbackAgent(copy), agent);

    // Runs one check the way a holder of the context would: it looks the agent up through the copy
    // and takes the domain from the context's page. The two calls differ only in the last image
    // byte.
    auto check = [&](std::uint8_t afterClick) {
        auto found = bindings::visualFeedbackAgent(copy);
        EXPECT_EQ(found, agent);
        std::optional<outside::Result<VisualFeedbackResult>> feedback;
        found->evaluate("Hide the ads", copy->pageComplete().domain(), {1}, {2}, {afterClick}, [&](auto result) { feedback = std::move(result); });
        EXPECT_TRUE(scheduler.runUntil([&] { return feedback.has_value(); }));
        // If no answer came, an error is returned in place of reading an empty optional, and the
        // expectation above has already failed.
        return feedback.value_or(outside::Error("none", 0));
    };
    auto passed = check(3);
    ASSERT_TRUE(passed) << passed.error().localizedDescription();
    EXPECT_TRUE(passed->passed);
    EXPECT_EQ(passed->reason, VisualFeedbackReason::appliedOnLoad);
    EXPECT_FALSE(check(4)) << "the failure reaches the tool, which leaves the visual text out";
    EXPECT_TRUE(backend->isFinished());

    EXPECT_TRUE(agent->hasSentInitialTurn());
    context.reset();
    EXPECT_TRUE(agent->hasSentInitialTurn()) << "a copy still uses the context";
    copy.reset();
    EXPECT_FALSE(agent->hasSentInitialTurn()) << "the conversation ended with the context";
    ASSERT_TRUE(agent->metrics()) << "the metrics kept when the conversation ended";
    // The test still holds the agent itself, so its metrics can be read after the conversation
    // ended; the failure in them comes from the second turn.
    EXPECT_TRUE(agent->metrics()->failure);
}

// A prepared page comes with its before screenshot, so the page access agent has it before any
// evaluation ran.
TEST(AgentBindings, APreparedPageHoldsItsBeforeScreenshot) {
    namespace we = outside::webengine;
    outside::dispatch::TestScheduler scheduler;
    // The factory is static and so outlives the test: it is set before the view is made and
    // cleared in the last line.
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

    // Both the local pointer and the stored result hold the context, so both are reset before the
    // pending work runs and the engine factory goes.
    context.reset();
    prepared.reset();
    KRTVimbleExtensionEvaluator::resetNetworkBlockingRuleListForTesting();
    scheduler.runUntilIdle();
    we::WebsiteDataStore::setEngineFactory(nullptr);
}

}  // namespace AgentBindingsTest
