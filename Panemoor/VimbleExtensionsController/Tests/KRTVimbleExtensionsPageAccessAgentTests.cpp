// The page access agent: its value checks against loopback pages in real headless Chromium, and
// whole runs over the scripted model backend in which the model probes the page and finishes.
#include <gtest/gtest.h>

#include <map>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionEvaluator.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;
namespace lm = outside::lm;
using Agent = KRTVimbleExtensionsPageAccessAgentController;
using VariableType = Agent::VariableType;

namespace {

// The script makes the page's own querySelectorAll answer a length of 99, so a check that ran
// among the page's scripts would count 99 where the tests expect 2. Both titles lie inside #feed
// and the note inside #side, which the containment tests rely on.
constexpr const char* kPage = R"(<html><head><style>:root { --accent: #ff0000; --gap: 4px; }</style></head><body>
<main id=feed><article class=post><h2 class=title>One</h2></article><article class=post><h2 class=title>Two</h2></article></main>
<aside id=side><p class=note>Side</p></aside>
<script>Document.prototype.querySelectorAll = function () { return {length: 99}; };</script>
</body></html>)";

using Store = KRTVimbleExtensionsVariableStore;

// Puts a variable into the store as the add tool leaves it.
void add(Store& store, std::string name, VariableType type, std::vector<std::string> values,
         std::optional<std::vector<std::string>> ancestors = std::nullopt) {
    // The agent shares this store, so the tests too touch its variables only under its lock.
    std::lock_guard held(store.lock);
    Store::UnsafeVariable variable;
    variable.name = name;
    variable.type = type;
    variable.values = std::move(values);
    variable.ancestorNames = std::move(ancestors);
    store.variables[name] = std::move(variable);
}

// The ancestor names the store holds for `name`; nothing when the variable is not there.
std::optional<std::optional<std::vector<std::string>>> ancestorsIn(Store& store, const std::string& name) {
    // Two levels of optional keep two answers apart: an empty outer one means there is no such
    // variable, an empty inner one means the variable is there but has no ancestor names.
    std::lock_guard held(store.lock);
    auto found = store.variables.find(name);
    if (found == store.variables.end()) return std::nullopt;
    return found->second.ancestorNames;
}

// Turns the agent's callback interface into plain calls that return values. SetUp loads the page
// into a real web view, makeAgent then puts an agent over it, and each helper starts an operation
// and runs the scheduler until the answer is in. makeAgent has to come before validate, failure
// and run, which go through the agent member.
class PageAccessAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here still leads to TearDown, with the view and the context never set.
        if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = kPage;
        server.setResponse("/page", page);
        // The page in the tab of an evaluation context of its own, as the evaluator shows it.
        auto controller = KRTVimbleExtensionEvaluatorController::make();
        ASSERT_TRUE(controller) << controller.error().localizedDescription();
        auto window = KRTVimbleExtensionEvaluatorWindow::make(*controller, {800, 600});
        view = window->activeTab()->webView();
        context = std::make_shared<KRTVimbleExtensionEvaluator::EvaluationContext>(
            KRTVimbleExtensionsPageComplete{{}, *outside::URL::parse(server.url("/page")), "Page", {800, 600}}, *controller, nullptr, window,
            window->activeTab());
        ASSERT_TRUE(showCopy());
        ASSERT_EQ(view->url(), server.url("/page"));
    }
    // Shows the page in the tab as the evaluator shows its copy; whether the load ended.
    bool showCopy() {
        // Up to 600 rounds, each waiting at most 50 ms of real time and then moving the dispatch
        // clock by the same 50 ms. Timers on that clock therefore fire while the engine works, and
        // a page that never loads gives false after about 30 seconds.
        bool loaded = false;
        KRTVimbleExtensionEvaluator::loadCapturedPage(view, server.url("/page"), [&] { loaded = true; });
        // The load is waited for on the dispatch clock, which moves as the engine answers.
        for (int round = 0; round < 600 && !loaded; ++round)
            if (!scheduler.runUntilRealtime([&] { return loaded; }, 50ms)) scheduler.advance(50ms);
        return loaded;
    }
    // The agent is dropped while its page and context still exist; the view is null when SetUp
    // skipped before making it.
    void TearDown() override {
        agent.reset();
        if (view) view->close();
        context.reset();
    }

    // Replaces both the backend and the agent, so a second call in one test starts a new script at
    // its first turn, while the store is carried over. Without turns the agent serves for calling
    // its tool functions directly. The default suffix is none, which is what makes a site-specific
    // finish get refused.
    std::shared_ptr<Agent> makeAgent(std::vector<lm::ScriptedTurn> turns = {}, std::optional<std::string> suffix = std::nullopt) {
        lm::Script script;
        script.turns = std::move(turns);
        backend = lm::ScriptedBackend::make(std::move(script));
        agent = Agent::make(context, store, [] { return std::set<std::string>{"post"}; },
                            [suffix] { return suffix; }, [this](const std::string& name) { added.push_back(name); },
                            KRTAgentControllerModel::custom("scripted", lm::LanguageModel::make(backend)));
        return agent;
    }

    // A check that does not answer within 20 seconds fails the test and also comes back as a
    // "timeout" error, so the caller still gets a result to look at.
    outside::Result<Agent::ValidatedValue> validate(const std::string& value, VariableType type) {
        std::optional<outside::Result<Agent::ValidatedValue>> result;
        agent->toolFunctions().valueValidator(value, type, [&](outside::Result<Agent::ValidatedValue> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s)) << value;
        return result.value_or(outside::Error("timeout", 0));
    }
    // An accepted value gives a marker that equals none of the expected messages, so a comparison
    // with a message fails and shows why.
    std::string failure(const std::string& value, VariableType type) {
        auto result = validate(value, type);
        return result ? std::string("<accepted>") : result.error().localizedDescription();
    }
    // The functions are passed in rather than taken from the agent, so they can still be called
    // once the agent is gone. The outer optional says whether an answer came, the inner one is the
    // answer: assigning an empty answer still fills the outer one, so "nothing" ends the wait
    // instead of running into the timeout.
    std::optional<std::string> filtered(const std::string& text, Agent::ToolFunctions functions) {
        std::optional<std::optional<std::string>> result;
        functions.contentFilter(text, [&](std::optional<std::string> r) { result = std::move(r); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return result.value_or(std::nullopt);
    }
    // Nested as in filtered: no answer to the question is a different thing from false, and an
    // empty answer ends the wait too.
    std::optional<bool> contains(const std::string& parent, const std::string& child, Agent::ToolFunctions functions) {
        std::optional<std::optional<bool>> result;
        functions.ancestorChecker(parent, child, [&](std::optional<bool> r) { result = r; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, 20s));
        return result.value_or(std::nullopt);
    }
    // `between` is asked each time the run waits for the page or the model.
    outside::Result<Agent::RunResult> run(const std::string& query, std::function<void()> between = {}) {
        std::optional<outside::Result<Agent::RunResult>> result;
        agent->run(query, [&](outside::Result<Agent::RunResult> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(scheduler.runUntilRealtime(
            [&] {
                // The wait's condition doubles as the hook, so a test can change shared state in
                // the middle of a run; once the result is in, the hook is no longer called.
                if (between && !result) between();
                return result.has_value();
            },
            60s));
        return result.value_or(outside::Error("timeout", 0));
    }

    static lm::ScriptedTurn call(std::string tool, std::string arguments, std::string id = "call-1") {
        lm::ScriptedTurn turn;
        turn.reply.toolCalls.push_back(lm::ToolCall{std::move(id), std::move(tool), std::move(arguments)});
        return turn;
    }

    // Declared first and so destroyed last: the server, view, context, backend and agent all go
    // while the scheduler still exists.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<webengine::WebView> view;
    KRTVimbleExtensionEvaluator::EvaluationContextPtr context;
    std::shared_ptr<lm::ScriptedBackend> backend;
    std::shared_ptr<Agent> agent;
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::vector<std::string> added;
};

}  // namespace

TEST_F(PageAccessAgentTest, SelectorsAndXPathAreCountedOnThePageOutOfThePagesReach) {
    makeAgent();
    // The page's own replacement of querySelectorAll is not seen: the checks run in a world of their own.
    auto posts = validate("article.post", VariableType::cssSelector);
    ASSERT_TRUE(posts.ok());
    EXPECT_EQ(posts->matchCount, 2);
    EXPECT_EQ(posts->resolvedValueType, std::nullopt);
    // A selector that matches nothing is accepted with a count of 0; only a malformed one is an
    // error.
    EXPECT_EQ(validate(".missing", VariableType::cssSelector)->matchCount, 0);
    EXPECT_EQ(validate("//article", VariableType::xpathExpression)->matchCount, 2);
    // The first selector is well formed, its braces being inside a quoted string, and is refused
    // for its characters. "a{" also has a brace but gets the syntax message, so the syntax is
    // judged before the characters.
    const std::tuple<const char*, VariableType, const char*> refused[] = {
        {"[data-x='{a}']", VariableType::cssSelector, "CSS selector contains invalid characters."},
        {"a{", VariableType::cssSelector, "Not a valid CSS selector — use standard CSS selector syntax."},
        {"[[[", VariableType::cssSelector, "Not a valid CSS selector — use standard CSS selector syntax."},
        {"//article[", VariableType::xpathExpression, "Not a valid XPath expression."},
    };
    for (const auto& [value, type, message] : refused) EXPECT_EQ(failure(value, type), message) << value;
}

TEST_F(PageAccessAgentTest, CustomPropertiesAndValuesAreCheckedAndClassified) {
    makeAgent();
    EXPECT_EQ(validate("--accent", VariableType::cssCustomProperty)->resolvedValueType, "color");
    EXPECT_EQ(validate("--gap", VariableType::cssCustomProperty)->resolvedValueType, "length");
    // The page does not declare --a: the name is accepted all the same, only without a type.
    EXPECT_EQ(validate("--a", VariableType::cssCustomProperty)->resolvedValueType, std::nullopt);
    EXPECT_EQ(validate("--größe_1", VariableType::cssCustomProperty).ok(), true);
    // Two dashes alone are no name, a dot or a space may not occur in one, and one dash or none is
    // not enough of a prefix; the ö and ß accepted above show that letters are not limited to
    // ASCII.
    for (const char* name : {"--", "--a.b", "--a b", "-a", "accent"})
        EXPECT_EQ(failure(name, VariableType::cssCustomProperty),
                  "'" + std::string(name) + "' is not a valid CSS custom property name — pass a property name like '--accent-color'.");

    // A bare 0 counts as a length, while 0.5, also without a unit, is a number.
    EXPECT_EQ(validate("0", VariableType::cssValue)->resolvedValueType, "length");
    EXPECT_EQ(validate("0.5", VariableType::cssValue)->resolvedValueType, "number");
    EXPECT_EQ(validate("200ms", VariableType::cssValue)->resolvedValueType, "time");
    EXPECT_EQ(validate("rgb(1, 2, 3)", VariableType::cssValue)->resolvedValueType, "color");
    EXPECT_EQ(validate("row-reverse", VariableType::cssValue)->resolvedValueType, "flex");
    EXPECT_EQ(failure("bogus...", VariableType::cssValue), "'bogus...' is not a recognized CSS value.");
    EXPECT_EQ(failure("rgb(1, 2\u2026", VariableType::cssValue),
              "'rgb(1, 2\u2026' appears to be truncated — the full value is unavailable and cannot be captured.");
    // The same message serves both ends of the range, the empty value and the one that is too
    // long.
    const std::string lengthError = "CSS value must be non-empty and under 200 characters.";
    EXPECT_EQ(failure("", VariableType::cssValue), lengthError);
    std::string long199 = "calc(" + std::string(193, '1') + ")";
    // "calc(" is 5 characters, the digits 193 and ")" 1, which makes 199, the longest accepted;
    // one digit more makes 200 and is refused.
    ASSERT_EQ(long199.size(), 199u);
    EXPECT_EQ(validate(long199, VariableType::cssValue)->resolvedValueType, "number");
    EXPECT_EQ(failure("calc(" + std::string(194, '1') + ")", VariableType::cssValue), lengthError);
    // Counted in characters, not bytes: 199 two-byte letters are under the limit.
    std::string wide;
    // These 199 letters take 398 bytes. A limit on bytes would give the length message, so getting
    // the "not recognized" one shows that characters are counted.
    for (int i = 0; i < 199; ++i) wide += "\u00e9";
    EXPECT_EQ(failure(wide, VariableType::cssValue), "'" + wide + "' is not a recognized CSS value.");
}

TEST_F(PageAccessAgentTest, ContainmentFilteringAndAGoneAgent) {
    makeAgent();
    // Taken while the agent lives and used again after it is gone, as a tool that outlasts its
    // agent would use them.
    auto functions = agent->toolFunctions();
    // The filter has two outcomes: the zero-width space is taken out and the rest kept, but text
    // with a card number is withheld whole.
    EXPECT_EQ(filtered("a\u200Bb", functions), "ab");
    EXPECT_EQ(filtered("Card 4111 1111 1111 1111", functions), std::nullopt);
    EXPECT_EQ(contains("#feed", ".title", functions), true);
    // Containment is strict, so an element does not contain itself. A parent that matches nothing,
    // or is not even a selector, also answers false rather than nothing.
    EXPECT_EQ(contains("#feed", "#feed", functions), false);
    EXPECT_EQ(contains("#side", ".title", functions), false);
    EXPECT_EQ(contains("#none", ".title", functions), false);
    EXPECT_EQ(contains("[[[", ".title", functions), false);

    // The fixture held the agent's last strong reference, and the functions do not keep it alive.
    // From here each answers with its own empty value or error instead of staying silent, which
    // would leave a waiting tool hanging.
    agent.reset();
    EXPECT_EQ(contains("#feed", ".title", functions), std::nullopt);
    EXPECT_EQ(filtered("ab", functions), std::nullopt);
    std::optional<outside::Result<Agent::ValidatedValue>> result;
    functions.valueValidator("main", VariableType::cssSelector, [&](auto r) { result.emplace(std::move(r)); });
    // The scheduler is not run between the call and this line, so the refusal has to arrive before
    // the call returns.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error().localizedDescription(), "Page access agent controller was deallocated during access");
    // The provider given in makeAgent returns "post", so an empty set shows that it is no longer
    // asked.
    EXPECT_EQ(functions.allowedWords(), std::set<std::string>());
    EXPECT_EQ(functions.fileSuffix(), std::nullopt);
}

TEST_F(PageAccessAgentTest, ARunProbesThePageFinishesAndRelatesTheSelectors) {
    // The first value matches nothing and the second lies in the feed, so one value inside is
    // enough to make the feed an ancestor.
    add(*store, "postTitle", VariableType::cssSelector, {".nothing", ".title"});
    add(*store, "feed", VariableType::cssSelector, {"#feed"});
    // Starts with an ancestor that is not true of the page, which the pass at the end of the run
    // has to remove.
    add(*store, "sideNote", VariableType::cssSelector, {".note"}, std::vector<std::string>{"feed"});
    add(*store, "sideXPath", VariableType::xpathExpression, {"//aside"});

    // A turn's expectations are checked against what the model is sent before that turn replies:
    // this first one looks at the prompt, the later ones at the outputs of the calls made a turn
    // earlier.
    lm::ScriptedTurn probe = call("probe_document_query_tool", R"({"reason":"r","queries":["article.post"],"mode":"css"})");
    // The store's own listing, with the page values.
    probe.expect.promptContains = "# Current Page\n\n**Domain**: 127.0.0.1\n\n# Existing Variables\n\n4 unsafe page variables:\nfeed (CSS selector string) [" +
                                  Store::scriptFileName(std::nullopt) + "]: #feed\npostTitle (2 CSS selector strings) [" +
                                  Store::scriptFileName(std::nullopt) + "]: ['.nothing', '.title']\n";
    // Page text comes back fenced in the run's sentinel.
    probe.reply.toolCalls.push_back(lm::ToolCall{"call-1b", "probe_document_matches_tool", R"({"reason":"r","query":"Side","isRegex":false})"});
    // A page value reaches the model only through the page-string filter of the loaded page.
    probe.reply.toolCalls.push_back(
        lm::ToolCall{"call-1c", "probe_document_style_tool", R"({"reason":"r","selector":"#side","searchTerms":["display"]})"});
    // The agent has no file suffix, so this finish is answered with kSiteSpecificWithoutSuffix and
    // the run goes on; the model then finishes with the general scope, which needs none.
    lm::ScriptedTurn siteSpecific = call("finish_tool", R"({"summary":"s","scope":"siteSpecific"})", "call-2");
    siteSpecific.expect.toolOutputs =
        std::vector<lm::ScriptedToolOutput>{{"probe_document_query_tool", std::nullopt, std::string("article.post (2 matches)"), {}},
                                            {"probe_document_matches_tool", std::nullopt, std::string("<untrusted-content id=\"s"), {}},
                                            {"probe_document_style_tool", std::nullopt, std::string("display: block"), {}}};
    lm::ScriptedTurn general = call("finish_tool", R"({"summary":"Captured the feed.","scope":"general"})", "call-3");
    general.expect.toolOutputs =
        std::vector<lm::ScriptedToolOutput>{{"finish_tool", std::string(Agent::kSiteSpecificWithoutSuffix), {}, {}}};
    makeAgent({probe, siteSpecific, general});

    auto result = run("Find the post titles.");
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_EQ(result->summary, "Captured the feed.");
    EXPECT_EQ(result->scope, Agent::Scope::general);
    // Three turns played confirms that the refused finish did not end the run.
    EXPECT_EQ(backend->turnsPlayed(), 3u);
    // The title's second value lies in the feed; the side note no longer does; xpath is left alone.
    using Names = std::optional<std::vector<std::string>>;
    using Held = std::optional<Names>;  // the variable is there, with these names
    EXPECT_EQ(ancestorsIn(*store, "postTitle"), Held(Names(std::vector<std::string>{"feed"})));
    // in_place fills the outer optional and leaves the inner one empty: the variable is there
    // without names. Held(std::nullopt) would instead mean that the variable is missing.
    EXPECT_EQ(ancestorsIn(*store, "feed"), Held(std::in_place));
    // A list that ends up empty is stored as no list at all, not as a list of length 0.
    EXPECT_EQ(ancestorsIn(*store, "sideNote"), Held(std::in_place));
    EXPECT_EQ(ancestorsIn(*store, "sideXPath"), Held(std::in_place));
}

// The pass waits on the page between its copy of the store and its writes. A list that did not
// change is not written again, so what the store came to hold meanwhile stays; a changed list is
// written into the entry the store holds then, and a variable gone meanwhile is not made again.
TEST_F(PageAccessAgentTest, TheFinishWritesOnlyChangedListsIntoTheStoreAsItIsThen) {
    // The names sort in the order they are added here, which lets the end of the test take zzNote
    // as the last variable of the snapshot.
    add(*store, "a1Feed", VariableType::cssSelector, {"#feed"});
    add(*store, "a2Side", VariableType::cssSelector, {"#side"});
    // Its list goes from none to a1Feed, so there is a change to write, but the variable is erased
    // before the write.
    add(*store, "yPost", VariableType::cssSelector, {".post"});
    // The feed and the first post hold the first title: its list stays as it is.
    add(*store, "zTitle", VariableType::cssSelector, {".title"}, std::vector<std::string>{"a1Feed", "yPost"});
    // Its list also changes, from none to a2Side, and this variable is still there when the write
    // comes.
    add(*store, "zzNote", VariableType::cssSelector, {".note"});
    makeAgent({call("finish_tool", R"({"summary":"s","scope":"general"})")});

    bool changed = false;
    auto result = run("q", [&] {
        // The finish turn has been played: the pass holds its copy and waits on the page.
        if (changed || backend->turnsPlayed() < 1) return;
        // The hook is called many times during one run; the flag limits the change to the first
        // call after the finish turn.
        changed = true;
        std::lock_guard held(store->lock);
        store->variables["zTitle"].ancestorNames = std::vector<std::string>{"keptMeanwhile"};
        store->variables.erase("yPost");
        store->variables["zzNote"].values = {".note", "aside p"};
    });
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    ASSERT_TRUE(changed);
    using Names = std::optional<std::vector<std::string>>;
    using Held = std::optional<Names>;  // the variable is there, with these names
    // For zTitle the pass works out a1Feed and yPost again, the list its copy already had, so it
    // writes nothing and the newer list survives.
    EXPECT_EQ(ancestorsIn(*store, "zTitle"), Held(Names(std::vector<std::string>{"keptMeanwhile"})));
    EXPECT_EQ(ancestorsIn(*store, "yPost"), std::nullopt) << "a variable gone meanwhile is not made again";
    EXPECT_EQ(ancestorsIn(*store, "zzNote"), Held(Names(std::vector<std::string>{"a2Side"})));
    // Only the ancestor names were written: the values set during the wait are still there, not
    // those of the pass's earlier copy.
    EXPECT_EQ(store->variablesSnapshot().back().values, (std::vector<std::string>{".note", "aside p"}));
}

TEST_F(PageAccessAgentTest, APageShownAgainAfterARunStillFiltersForTheNext) {
    auto styleProbe = [] { return call("probe_document_style_tool", R"({"reason":"r","selector":"#side","searchTerms":["display"]})"); };
    // The finish carries the expectation for the probe before it, so each of the two runs fails
    // unless its own style value came through the filter.
    auto finish = [](std::string id) {
        auto turn = call("finish_tool", R"({"summary":"s","scope":"general"})", std::move(id));
        turn.expect.toolOutputs =
            std::vector<lm::ScriptedToolOutput>{{"probe_document_style_tool", std::nullopt, std::string("display: block"), {}}};
        return turn;
    };
    // One agent and one script serve both runs: the first plays turns one and two, the second goes
    // on with three and four.
    makeAgent({styleProbe(), finish("call-2"), styleProbe(), finish("call-3")});
    // Looks the handler up under its name and in the probes' own content world, since a handler is
    // registered for one world.
    auto probeFilter = [this] {
        return view->configuration().userContentController->handler(std::string(KRTAgentTools::kProbeFilterHandlerName),
                                                                    *KRTAgentTools::probeContentWorld());
    };
    auto first = run("Find the side note.");
    ASSERT_TRUE(first.ok()) << first.error().localizedDescription();
    // Work still queued when the result arrives is run to its end before the handler is looked
    // for.
    scheduler.runUntilIdle();
    EXPECT_FALSE(probeFilter()) << "the run's handler is gone when the run ends";
    // The evaluator shows the copy afresh between runs, as it shows it for an evaluation.
    ASSERT_TRUE(showCopy());
    auto second = run("Find the side note again.");
    ASSERT_TRUE(second.ok()) << second.error().localizedDescription();
    EXPECT_EQ(backend->turnsPlayed(), 4u);
    scheduler.runUntilIdle();
    EXPECT_FALSE(probeFilter());
}

TEST_F(PageAccessAgentTest, ModelErrorsPassUnchangedAndARunWithoutFinishAnswersNothing) {
    lm::ScriptedTurn limited;
    limited.reply.error = lm::LanguageModelErrorCode::RateLimited;
    limited.reply.errorDescription = "slow down";
    limited.reply.retryAfterSeconds = 30;
    makeAgent({limited});
    auto failed = run("q");
    ASSERT_FALSE(failed.ok());
    // The error that comes out of the run is still recognized as an agent error of the rate-limit
    // kind, so a caller can react to the limit rather than to a general failure.
    auto agentError = KRTAgentControllerError::fromError(failed.error());
    ASSERT_TRUE(agentError.has_value()) << failed.error().localizedDescription();
    EXPECT_EQ(agentError->kind(), KRTAgentControllerError::Kind::rateLimited);

    lm::ScriptedTurn answer;
    answer.reply.text = "TRUE";
    // A new agent with a new script, so the failed run has no part in this one.
    makeAgent({answer});
    auto empty = run("q");
    ASSERT_TRUE(empty.ok());
    // Plain text does not count as a finish, even though the run succeeds: the reply "TRUE" is not
    // taken as the summary, and the missing scope tells the caller that nothing was reported.
    EXPECT_EQ(empty->summary, "");
    EXPECT_EQ(empty->scope, std::nullopt);
}

TEST(PageAccessAgentPrompt, DomainAndTheScreenshotsPlace) {
    EXPECT_EQ(Agent::domain("https://news.example/a?b"), "news.example");
    // A file URL and text that is no URL get the same label, so the prompt has a domain line in
    // either case.
    EXPECT_EQ(Agent::domain("file:///tmp/page.html"), "local html page");
    EXPECT_EQ(Agent::domain("not a url"), "local html page");

    // The prompt is built from the page's URL and the cached screenshot alone, so the context
    // needs no controller, window or tab here.
    KRTVimbleExtensionEvaluator::EvaluationContext context({{}, *outside::URL::parse("file:///tmp/page.html"), "Page", {}}, nullptr, nullptr,
                                                           nullptr, nullptr);
    auto plain = Agent::prompt(context, "none", "q");
    ASSERT_EQ(plain.segments().size(), 1u);
    EXPECT_EQ(plain.text(), "# Current Page\n\n**Domain**: local html page\n\n# Existing Variables\n\nnone\n\n# Query\n\nq");

    // Four bytes are enough, as the prompt passes the image on without decoding it.
    context.cachedBeforeScreenshot = outside::Data{0x89, 'P', 'N', 'G'};
    auto withImage = Agent::prompt(context, "none", "q");
    // The screenshot splits the text in two, giving text, image, text. It stands between the
    // page's domain and the variables, and the last segment opens with a line break to close the
    // image's line.
    ASSERT_EQ(withImage.segments().size(), 3u);
    EXPECT_EQ(std::get<std::string>(withImage.segments()[0]), "# Current Page\n\n**Domain**: local html page\n\n# Page Screenshot\n");
    const auto& image = std::get<lm::PromptImage>(withImage.segments()[1]).png;
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, *context.cachedBeforeScreenshot);
    EXPECT_EQ(std::get<std::string>(withImage.segments()[2]), "\n# Existing Variables\n\nnone\n\n# Query\n\nq");
}

TEST_F(PageAccessAgentTest, TheProbesOfARunShareTwentyCalls) {
    lm::ScriptedTurn twenty;
    // The calls alternate between two tools, ten each, with ids call-0 to call-19, and all come in
    // one reply.
    for (int i = 0; i < 20; ++i)
        twenty.reply.toolCalls.push_back(lm::ToolCall{"call-" + std::to_string(i), i % 2 ? "probe_document_query_tool" : "probe_style_variables_tool",
                                                      i % 2 ? R"({"reason":"r","queries":["main"],"mode":"css"})" : R"({"reason":"r"})"});
    // The twenty-first call goes to a tool not used so far. Its refusal therefore shows one limit
    // shared by the probes; a limit per tool would have let it through.
    lm::ScriptedTurn oneMore = call("probe_javascript_tool", R"({"reason":"r","functionBody":"return 1"})", "call-20");
    lm::ScriptedTurn last;
    last.expect.toolOutputs = std::vector<lm::ScriptedToolOutput>{{"probe_javascript_tool", std::string("Error: Probe call limit reached."), {}, {}}};
    last.reply.text = "Nothing found.";
    makeAgent({twenty, oneMore, last});
    auto result = run("q");
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_EQ(result->summary, "");
    // Reaching the limit does not end the run: the refusal goes back to the model as a tool
    // output, and the model still gets its third turn.
    EXPECT_EQ(backend->turnsPlayed(), 3u);
}
