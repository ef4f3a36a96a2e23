#include <gtest/gtest.h>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace {

using namespace KRTVimbleExtensionsTools;
using Store = KRTVimbleExtensionsVariableStore;
using Type = Store::VariableType;
using Outcome = PageAccessAgent::Outcome;
using outside::Result;

// A page access agent whose model turns are the calls of `script`, made with the real
// add_unsafe_variable_tool over checks that accept every value with one match.
class ScriptedPageAccessAgent : public PageAccessAgent {
public:
    ScriptedPageAccessAgent(std::shared_ptr<Store> store, Providers providers)
        : tool_({std::move(store), providers.allowedWordsProvider, providers.fileSuffixProvider,
                 [](std::string value, Type type, std::function<void(Result<AddUnsafeVariable::ValidatedValue>)> done) {
                     bool counted = Store::isScriptKind(type);
                     done(AddUnsafeVariable::ValidatedValue{value, counted ? std::optional<std::int64_t>(1) : std::nullopt,
                                                            counted ? std::nullopt : std::optional<std::string>("color")});
                 },
                 nullptr, nullptr, providers.onAdded}) {}

    void run(std::string prompt, std::function<void(Result<Outcome>)> completion) override {
        prompts.push_back(prompt);
        auto turns = [this, completion] {
            for (auto& arguments : script)
                tool_.invoke(arguments, [this](Result<outside::lm::ToolOutput> output) { answers.push_back(*output->textContent()); });
            if (failure) return completion(outside::Error::withDescription("Test", 1, "Failed to initialize page access agent"));
            completion(Outcome{"summary", scope});
        };
        if (deferred) pending = std::move(turns);
        else turns();
    }

    std::vector<AddUnsafeVariableArguments> script;
    std::optional<Scope> scope;
    bool failure = false;
    // When set, the run's model turns wait in `pending` until the test lets them go.
    bool deferred = false;
    std::function<void()> pending;
    std::vector<std::string> prompts, answers;

private:
    AddUnsafeVariable tool_;
};

class ProbeUnsafeVariablesTest : public ::testing::Test {
protected:
    ProbeUnsafeVariables tool() {
        return ProbeUnsafeVariables(store, [this](std::shared_ptr<Store> shared, PageAccessAgent::Providers providers) -> std::shared_ptr<PageAccessAgent> {
            ++made;
            if (!pageAvailable) return nullptr;
            agent = std::make_shared<ScriptedPageAccessAgent>(std::move(shared), std::move(providers));
            return agent;
        });
    }
    std::string run(ProbeUnsafeVariables& probe, std::string suffix, std::vector<std::string> words = {"Cookie"}) {
        std::optional<std::string> text;
        probe.invoke({"why", "find the cookie banner to hide it", std::move(words), std::move(suffix)},
                     [&](Result<outside::lm::ToolOutput> output) { text = *output->textContent(); });
        EXPECT_TRUE(text);
        return text.value_or("");
    }
    static AddUnsafeVariableArguments capture(std::string name, Type type, std::vector<std::string> values, bool withFact = false) {
        std::optional<std::vector<AddUnsafeVariableArguments::Fact>> facts;
        if (withFact) facts = std::vector<AddUnsafeVariableArguments::Fact>{{"isSticky", std::nullopt, true, std::nullopt, std::nullopt}};
        return {"r", std::move(name), type, std::move(values), std::move(facts)};
    }

    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::shared_ptr<ScriptedPageAccessAgent> agent;
    bool pageAvailable = true;
    int made = 0;
};

TEST_F(ProbeUnsafeVariablesTest, AnswersNamesKindsFactsAndFilesButNoValues) {
    auto probe = tool();
    EXPECT_EQ(run(probe, "a.b"), "Error: Invalid fileSuffix 'a.b'. Use lowercase letters, digits, and hyphens only (e.g. 'reddit').");
    EXPECT_EQ(made, 0);
    ASSERT_EQ(run(probe, "reddit"), "No variables were captured.");
    agent->script = {capture("cookieBanner", Type::cssSelector, {"#consent"}, true), capture("brandColor", Type::cssCustomProperty, {"--b"}),
                     capture("cookieBanner", Type::cssSelector, {"#consent"}, true)};
    agent->scope = PageAccessAgent::Scope::siteSpecific;
    EXPECT_EQ(run(probe, "reddit", {"Cookie", "brand"}),
              "Captured 2 variables:\n--unsafe-brand-color (CSS custom property, color)\nunsafeCookieBanner (CSS selector string, 1 match)\n"
              "\tIs Sticky: true\n\nScope: site-specific (tied to this site)\nFiles: unsafe-variables-reddit.js, unsafe-variables-reddit.css");
    EXPECT_EQ(agent->prompts.back(),
              "find the cookie banner to hide it\n\nName variables using only these words (combined with common structural terms): Cookie, brand.");
    EXPECT_EQ(store->variables["unsafeCookieBanner"].fileSuffix, "reddit");
    EXPECT_EQ(made, 1) << "the agent is made once and reused";

    agent->script = {capture("cookieBanner", Type::cssSelector, {"#consent"}, true)};
    agent->scope = PageAccessAgent::Scope::general;
    EXPECT_EQ(run(probe, "reddit"),
              "Captured 1 variable:\nunsafeCookieBanner (CSS selector string, 1 match)\n\nScope: general (likely to work across sites)\n"
              "File: unsafe-variables.js");
    EXPECT_FALSE(store->variables["unsafeCookieBanner"].fileSuffix);
    EXPECT_FALSE(store->variables["unsafeCookieBanner"].facts);

    agent->failure = true;
    EXPECT_EQ(run(probe, ""), "Error: Page inspection failed: Failed to initialize page access agent");
    EXPECT_TRUE(store->variables.count("unsafeCookieBanner")) << "what was captured stays";
}

TEST_F(ProbeUnsafeVariablesTest, ParallelCallsRunOneAfterAnotherEachWithItsOwnWordsAndCaptures) {
    auto probe = tool();
    ASSERT_EQ(run(probe, ""), "No variables were captured.");
    agent->deferred = true;
    std::optional<std::string> first, second;
    probe.invoke({"why", "find the cookie banner", {"cookie"}, ""}, [&](Result<outside::lm::ToolOutput> o) { first = *o->textContent(); });
    auto copy = probe;
    copy.invoke({"why", "find the brand color", {"brand"}, ""}, [&](Result<outside::lm::ToolOutput> o) { second = *o->textContent(); });
    EXPECT_EQ(agent->prompts.size(), 2u) << "the second call waits for the first";

    agent->script = {capture("cookieBanner", Type::cssSelector, {"#consent"})};
    auto go = std::move(agent->pending);
    go();
    EXPECT_EQ(first, "Captured 1 variable:\nunsafeCookieBanner (CSS selector string, 1 match)");
    EXPECT_FALSE(second);
    ASSERT_EQ(agent->prompts.size(), 3u);
    EXPECT_EQ(agent->prompts.back(), "find the brand color\n\nName variables using only these words (combined with common structural terms): brand.");

    agent->script = {capture("brandColor", Type::cssCustomProperty, {"--b"})};
    go = std::move(agent->pending);
    go();
    EXPECT_EQ(second, "Captured 1 variable:\n--unsafe-brand-color (CSS custom property, color)");
    agent->deferred = false;
    agent->script.clear();
    EXPECT_EQ(run(probe, ""), "No variables were captured.") << "the turn is free again";
}

// A page access run that never ends, whether it keeps its completion or drops it, holds the
// next call back only for a while: the turn passes on, and the late answer still arrives.
TEST_F(ProbeUnsafeVariablesTest, ARunThatNeverAnswersDoesNotHoldTheNextCallForGood) {
    using KRTAgentTools::InvocationTurns;
    struct Case {
        const char* name;
        bool dropsItsCompletion;
    };
    for (const Case& c : {Case{"keeps its completion", false}, Case{"drops its completion", true}}) {
        SCOPED_TRACE(c.name);
        outside::dispatch::TestScheduler scheduler;
        auto probe = tool();
        ASSERT_EQ(run(probe, ""), "No variables were captured.");
        agent->deferred = true;
        std::optional<std::string> first, second;
        probe.invoke({"why", "find the cookie banner", {"cookie"}, ""}, [&](Result<outside::lm::ToolOutput> o) { first = *o->textContent(); });
        probe.invoke({"why", "find the brand color", {"brand"}, ""}, [&](Result<outside::lm::ToolOutput> o) { second = *o->textContent(); });
        ASSERT_EQ(agent->prompts.size(), 2u);
        auto stuck = std::move(agent->pending);
        agent->pending = nullptr;
        if (c.dropsItsCompletion) {
            stuck = nullptr;
            scheduler.runUntilIdle();
        } else {
            scheduler.advance(InvocationTurns::kPatience - std::chrono::seconds(1));
            EXPECT_EQ(agent->prompts.size(), 2u) << "the second call still waits its turn";
            scheduler.advance(std::chrono::seconds(1));
        }
        ASSERT_EQ(agent->prompts.size(), 3u) << "the second call has its turn";
        auto go = std::move(agent->pending);
        agent->pending = nullptr;
        go();
        EXPECT_EQ(second, "No variables were captured.");
        if (stuck) {
            stuck();
            EXPECT_EQ(first, "No variables were captured.") << "the late answer reaches its caller";
        }
        agent->deferred = false;
        EXPECT_EQ(run(probe, ""), "No variables were captured.") << "the turn is free again";
    }
}

TEST_F(ProbeUnsafeVariablesTest, WithoutAPageNothingRuns) {
    pageAvailable = false;
    auto probe = tool();
    EXPECT_EQ(run(probe, ""), "Error: No page available for inspection.");
    pageAvailable = true;
    EXPECT_EQ(run(probe, ""), "No variables were captured.");
    EXPECT_EQ(agent->answers.size(), 0u);
}

}  // namespace
