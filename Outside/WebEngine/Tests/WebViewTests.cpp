// The engine-independent half of web views, on the fake engine: routing and checking of
// script messages, user script guards, match patterns, cookie properties.
#include <gtest/gtest.h>

#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/TextManipulation.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/_PageScripts.h"

namespace outside::webengine {
namespace {

// A handler with three behaviours, chosen in this order: answer at once when replyWith is set,
// keep the reply for the test when keep is set, otherwise let it go unanswered. The body is
// recorded in each case, so the size of bodies counts the messages delivered.
class CountingHandler : public ScriptMessageHandlerWithReply {
public:
    // The reply is taken by value, so in the last case it is destroyed uncalled when the method
    // returns; the test of single replies depends on that. In the keep case a later message
    // replaces the reply kept before.
    void didReceiveScriptMessage(const ScriptMessage& message, ScriptReply reply) override {
        bodies.push_back(message.body);
        if (replyWith) reply(*replyWith);
        else if (keep) kept = std::move(reply);
        // otherwise dropped uncalled
    }
    std::vector<Value> bodies;
    std::optional<Value> replyWith;
    bool keep = false;
    ScriptReply kept;
};

// Every view made through this fixture gets its page from one FakeEngine, so a test acts as the
// user or host through the view and as the web page through engine_->pages(). Work is queued on
// the test scheduler, and a test runs it before looking at results that come later.
class FakeWebViewTest : public ::testing::Test {
protected:
    // The engine has to exist before the factory is set, since the lambda copies the pointer as it
    // is at that moment; with a null engine_ the factory would go on returning null.
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([engine = engine_](const WebsiteDataStore&) { return engine; });
    }
    // Clears the factory, which is static and would otherwise hand this engine to later tests, and
    // then runs what is left in the queue before the fixture's members are destroyed.
    void TearDown() override {
        WebsiteDataStore::setEngineFactory(nullptr);
        scheduler_.runUntilIdle();
    }
    // The default argument is evaluated anew at each call that leaves the store out; a test that
    // wants to look into the store passes its own. The starting frame of 100 by 100 is the first
    // old frame the frame observer test expects.
    WebViewPtr makeView(std::shared_ptr<UserContentController> controller, WebsiteDataStorePtr store = WebsiteDataStore::nonPersistentDataStore()) {
        WebViewConfiguration c;
        c.userContentController = std::move(controller);
        c.websiteDataStore = std::move(store);
        return WebView::make({0, 0, 100, 100}, c);
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
};

// The watch for text a page gains goes on only on its own script's answers: a page that answers
// every script with the same plain value (here, as a fuzzed or hostile page may) is walked once
// and watched no further, however it answers.
TEST_F(FakeWebViewTest, TheWatchForNewTextEndsOnAnAnswerThatIsNotItsOwn) {
    // The third answer is nearest to a genuine one: a dictionary with the keys watching and
    // changed, but with the text "1" under watching. Having the right keys is not enough to keep
    // the watch going.
    for (const Value& answer : {Value(false), Value(true), Value(Value::Dictionary{{"watching", Value("1")}, {"changed", Value(false)}})}) {
        int watches = 0;
        // Each script is given the same answer, and just those whose source mentions
        // MutationObserver are counted. The scripts that walk the page are answered too, without
        // adding to the count.
        engine_->setEvaluator([&](const Evaluation& e, const std::string&) -> Result<Value> {
            if (e.source.find("MutationObserver") != std::string::npos) ++watches;
            return answer;
        });
        auto view = makeView(UserContentController::make());
        bool finished = false;
        TextManipulationConfiguration configuration;
        configuration.includeSubframes = false;
        // No text is asked for beyond the page as it stands, and the last argument is called when
        // the work ends. If a watch were renewed on each of these immediate answers, watches would
        // climb past 1 and finished would stay false.
        startTextManipulation(*view, configuration, {}, [&] { finished = true; });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(finished);
        EXPECT_EQ(watches, 1) << "answered " << answer.debugDescription();
        view->close();
    }
}

TEST_F(FakeWebViewTest, PageMessagesAreCheckedAndRoutedOnlyToTheirWorld) {
    auto world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    auto controller = UserContentController::make();
    auto handler = std::make_shared<CountingHandler>();
    // A message that gets as far as the handler is therefore answered with success, so in the
    // table a successful reply and a delivery go together.
    handler->replyWith = Value("ok");
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(handler, world, "probe"));
    auto view = makeView(controller);
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    auto page = engine_->pages().at(0);
    // The world of the one handler is the only one that gets the means to post. The page world,
    // whose name is the empty string, is not in the list, and the loop below posts from it all the
    // same to show that the receiving side checks too.
    ASSERT_EQ(page->content().messageWorlds, std::vector<std::string>{"Panemoor"});

    // The body alone is kMaxScriptMessageBytes long, so the JSON around it takes the message over
    // the limit. Apart from its size it is well formed, with a known handler and a valid id.
    std::string oversized = R"({"h":"probe","i":9,"b":")" + std::string(kMaxScriptMessageBytes, 'x') + "\"}";
    // A hundred arrays, each inside the last, in a message that is small and otherwise valid, so
    // it is the depth that has it refused.
    std::string deep = R"({"h":"probe","i":10,"b":)" + std::string(100, '[') + std::string(100, ']') + "}";
    struct Case {
        const char* name;
        std::string world;
        std::string payload;
        bool delivered;
        // Three outcomes: true for the handler's answer, false for a reply that reports an error,
        // none when the page hears nothing.
        std::optional<bool> replyOK;  // none: no reply at all
    };
    // Just one undelivered row gets a reply. The unknown handler's message is well formed and
    // comes from a world with handlers, so its promise under id 4 can be rejected. The malformed
    // rows and those from other worlds are dropped in silence, even where an id could be read.
    const Case cases[] = {
        {"well formed", "Panemoor", R"({"h":"probe","i":1,"b":{"n":1}})", true, true},
        {"page world posts to a world's handler", "", R"({"h":"probe","i":2,"b":1})", false, std::nullopt},
        {"another world", "Other", R"({"h":"probe","i":3,"b":1})", false, std::nullopt},
        {"unknown handler", "Panemoor", R"({"h":"nope","i":4,"b":1})", false, false},
        {"not JSON", "Panemoor", "alert(1)", false, std::nullopt},
        {"handler name not a string", "Panemoor", R"({"h":7,"i":5,"b":1})", false, std::nullopt},
        {"reply id missing", "Panemoor", R"({"h":"probe","b":1})", false, std::nullopt},
        {"reply id negative", "Panemoor", R"({"h":"probe","i":-1,"b":1})", false, std::nullopt},
        {"body missing", "Panemoor", R"({"h":"probe","i":6})", false, std::nullopt},
        {"too large", "Panemoor", oversized, false, std::nullopt},
        {"too deep", "Panemoor", deep, false, std::nullopt},
    };
    // The handler and the page are shared by all rows, so each row is judged by how much the
    // counts grew, not by their totals.
    for (const auto& c : cases) {
        auto before = handler->bodies.size();
        auto repliesBefore = page->replies().size();
        page->post(c.world, c.payload);
        scheduler_.runUntilIdle();
        EXPECT_EQ(handler->bodies.size() - before, c.delivered ? 1u : 0u) << c.name;
        // The replies are looked at after the scheduler has run, so that a reply sent late would
        // still be noticed in the rows that expect none.
        auto replies = page->replies();
        if (c.replyOK) {
            ASSERT_EQ(replies.size() - repliesBefore, 1u) << c.name;
            EXPECT_EQ(replies.back().second.ok(), *c.replyOK) << c.name;
        } else {
            EXPECT_EQ(replies.size(), repliesBefore) << c.name;
        }
    }
}

TEST_F(FakeWebViewTest, RepliesReachThePageExactlyOnce) {
    auto world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    auto controller = UserContentController::make();
    auto handler = std::make_shared<CountingHandler>();
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(handler, world, "probe"));
    auto view = makeView(controller);
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    auto page = engine_->pages().at(0);

    // Dropped uncalled: the page's promise is rejected rather than left pending.
    page->post("Panemoor", R"({"h":"probe","i":1,"b":null})");
    scheduler_.runUntilIdle();
    // The handler has neither replyWith nor keep set here, so it let the reply go. That alone has
    // to produce one failed reply for id 1.
    ASSERT_EQ(page->replies().size(), 1u);
    EXPECT_FALSE(page->replies()[0].second.ok());

    // From here on the handler moves the reply into kept, so it outlives the call and the test
    // decides when it is answered.
    handler->keep = true;
    page->post("Panemoor", R"({"h":"probe","i":2,"b":null})");
    scheduler_.runUntilIdle();
    ASSERT_TRUE(handler->kept);
    // Two answers and then the release of the reply: the page must hear 5 and nothing more. The 6
    // is ignored, and letting go of a reply that was already called must not add the rejection
    // that an uncalled one gets.
    handler->kept(Value(std::int64_t{5}));
    handler->kept(Value(std::int64_t{6}));
    handler->kept = nullptr;
    // Two in all: the rejection of id 1 from above and the single answer to id 2.
    ASSERT_EQ(page->replies().size(), 2u);
    EXPECT_EQ(page->replies()[1].first, 2);
    EXPECT_EQ(*page->replies()[1].second, Value(std::int64_t{5}));
}

TEST_F(FakeWebViewTest, ProcessTerminationFailsThePendingLoadAndTellsTheDelegate) {
    struct Delegate : NavigationDelegate {
        int terminations = 0;
        void webContentProcessDidTerminate(WebView&) override { ++terminations; }
    };
    // The test holds the delegate in a variable of its own to read its count after the view has
    // called it.
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView(UserContentController::make());
    view->setNavigationDelegate(delegate);
    auto page = engine_->pages().at(0);
    // The page reports its crash twice before any queued work runs, and the delegate is still told
    // once.
    page->crash();
    page->crash();
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->terminations, 1);
    // The optional tells a script that was never answered from one that failed: the callback must
    // come even though there is no process left to run the script.
    std::optional<Result<Value>> evaluated;
    view->evaluateJavaScript("1", std::nullopt, nullptr, [&](Result<Value> r) { evaluated = std::move(r); });
    scheduler_.runUntilIdle();
    ASSERT_TRUE(evaluated);
    EXPECT_TRUE(isWebEngineError(evaluated->error(), WebEngineError::ProcessTerminated));
}

TEST_F(FakeWebViewTest, NavigationsTellTheirPolicyBeforeLeavingTheCurrentBackForwardItem) {
    struct Delegate : NavigationDelegate {
        std::vector<std::string> events;
        // Called once the policy is known. The current item is read inside the call, because its
        // value at that moment is what the test is about: it must still be the page being left,
        // not the one being opened.
        void didDecidePolicyForNavigationAction(WebView& v, const NavigationAction& action, std::int64_t policy) override {
            auto item = v.backForwardListCurrentItem();
            events.push_back("decide " + std::to_string(static_cast<int>(action.navigationType)) + " " + action.requestURL + " " +
                             std::to_string(policy) + " from " + (item ? item->url() : "none") +
                             (action.targetFrame && action.targetFrame->isMainFrame ? " in the main frame" : ""));
        }
        void didCommitNavigation(WebView& v) override { events.push_back("commit " + v.backForwardListCurrentItem()->url()); }
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView(UserContentController::make());
    view->setNavigationDelegate(delegate);
    // A list item comes with a commit, so a new view has none; that is why the first decision
    // below says "from none".
    EXPECT_FALSE(view->backForwardListCurrentItem());
    view->load("https://a.test/");
    scheduler_.runUntilIdle();
    auto first = view->backForwardListCurrentItem();
    ASSERT_TRUE(first);
    // The value hangs on the first item itself. The test holds that item across the next
    // navigation to see that the value neither moves to the new item nor is lost.
    first->setAssociatedValue("note", std::make_shared<std::string>("kept"));

    engine_->pages().at(0)->requestNavigation("https://a.test/next", NavigationType::LinkActivated);
    scheduler_.runUntilIdle();
    // The delegate does not override the method that asks for a decision, so both navigations go
    // ahead under the default, and each decision comes directly before its commit.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{
                                    "decide -1 https://a.test/ 1 from none in the main frame",
                                    "commit https://a.test/",
                                    "decide 0 https://a.test/next 1 from https://a.test/ in the main frame",
                                    "commit https://a.test/next",
                                }));
    auto second = view->backForwardListCurrentItem();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "each commit adds an item";
    EXPECT_FALSE(second->associatedValue("note"));
    ASSERT_TRUE(first->associatedValue("note")) << "an item keeps its values after it is left";
    // Values are stored without their type, so the reader has to cast back to the type that was
    // put in, here std::string.
    EXPECT_EQ(*std::static_pointer_cast<std::string>(first->associatedValue("note")), "kept");
    // Storing null under a key takes the value away.
    first->setAssociatedValue("note", nullptr);
    EXPECT_FALSE(first->associatedValue("note"));
}

// The delegate decides every navigation before it loads, now or later: a cancelled load of the
// host's fails and loads nothing, a cancelled navigation of the page leaves it where it was.
TEST_F(FakeWebViewTest, TheDelegatesDecisionHoldsEachNavigationUntilItComes) {
    struct Delegate : NavigationDelegate {
        // Each navigation asked about, in order, with the handler that will settle it. The indexes
        // used below count on this order: 0 and 1 are the host's first two loads, 2 and 3 the
        // page's two navigations, 4 the load that is dropped.
        std::vector<std::pair<std::string, std::function<void(std::int64_t)>>> asked;
        std::vector<std::string> failures;
        // Returns without deciding. Moving the handler into the list is what keeps the navigation
        // open until the test calls or destroys it.
        void decidePolicyForNavigationAction(WebView&, const NavigationAction& action, std::function<void(std::int64_t)> handler) override {
            asked.emplace_back(action.requestURL, std::move(handler));
        }
        void didFailProvisionalNavigation(WebView&, const Error& error) override { failures.push_back(error.localizedDescription()); }
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView(UserContentController::make());
    view->setNavigationDelegate(delegate);
    auto page = engine_->pages().at(0);
    std::vector<std::string> outcomes;
    // Passed to the host's loads alone, so outcomes has one entry for each of those and none for
    // the navigations the page starts itself.
    auto record = [&](Status s) { outcomes.push_back(s ? "ok" : s.error().localizedDescription()); };

    view->load("https://a.test/", record);
    scheduler_.runUntilIdle();
    // The scheduler has run dry, so the load is waiting for its answer and not for a queued task.
    EXPECT_EQ(page->url(), "") << "nothing loads before the decision";
    ASSERT_EQ(delegate->asked.size(), 1u);
    delegate->asked[0].second(NavigationActionPolicyAllow);
    scheduler_.runUntilIdle();
    EXPECT_EQ(page->url(), "https://a.test/");

    view->load("lumora://settings", record);
    // Entry 1 is there without a turn of the scheduler, so load asks the delegate before it
    // returns.
    delegate->asked.at(1).second(NavigationActionPolicyCancel);
    delegate->asked.at(1).second(NavigationActionPolicyAllow);  // only the first answer counts
    scheduler_.runUntilIdle();
    // A cancelled load leaves the page's address alone, and the delegate hears of it as a failure
    // before the commit.
    EXPECT_EQ(page->url(), "https://a.test/");
    EXPECT_EQ(delegate->failures, std::vector<std::string>{"The navigation's policy cancelled it"});

    // The same decisions for navigations the page asks for. After each request the newest entry
    // must be this address, which shows that the page cannot skip the question.
    for (const auto& [url, policy] : std::vector<std::pair<std::string, std::int64_t>>{{"tel:123", NavigationActionPolicyCancel},
                                                                                       {"https://a.test/next", NavigationActionPolicyAllow}}) {
        page->requestNavigation(url, NavigationType::LinkActivated);
        scheduler_.runUntilIdle();
        ASSERT_EQ(delegate->asked.back().first, url);
        delegate->asked.back().second(policy);
        scheduler_.runUntilIdle();
    }
    EXPECT_EQ(page->url(), "https://a.test/next");

    view->load("https://dropped.test/", record);
    // Destroying the handler uncalled counts as a cancellation. Otherwise the load would wait for
    // good and its completion would not be called.
    delegate->asked.pop_back();  // the handler dropped uncalled
    scheduler_.runUntilIdle();
    EXPECT_EQ(page->url(), "https://a.test/next");
    // Three entries for three host loads: allowed, cancelled, and dropped, which reads the same as
    // cancelled.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "The navigation's policy cancelled it", "The navigation's policy cancelled it"}));
}

// A host limit asked for the next document is that page's alone; the load after it has the
// configuration's again. A request's attribution reaches the engine with its load.
TEST_F(FakeWebViewTest, AHostLimitForTheNextDocumentHoldsForThatPageOnly) {
    WebViewConfiguration c;
    c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    // The limit that has to be in force again after each exception: cdn.test may be reached,
    // other.test may not.
    c.allowedNetworkHosts = std::vector<std::string>{"cdn.test"};
    auto view = WebView::make({0, 0, 100, 100}, c);
    auto page = engine_->pages().at(0);
    struct Case {
        // The two optionals mean different things. An outer none makes no call at all; an inner
        // none lifts the limit for the next document; an empty list allows no host. In the table
        // the inner type is spelled out so that a lifted limit is not taken for an absent call.
        std::optional<std::optional<std::vector<std::string>>> nextDocument;
        bool cdnRefused, otherRefused;
    };
    // Each exception is followed by a row without one, to show it has worn off. With the empty
    // list both hosts are refused; the next row allows cdn.test and refuses other.test again.
    const Case cases[] = {
        {std::nullopt, false, true},
        {std::optional<std::vector<std::string>>(std::vector<std::string>{}), true, true},
        {std::nullopt, false, true},
        {std::optional<std::vector<std::string>>(std::nullopt), false, false},
        {std::nullopt, false, true},
    };
    // All rows use one page object and the same address, so a difference between two rows comes
    // from the limit in force for that document.
    for (const auto& k : cases) {
        if (k.nextDocument) view->setAllowedNetworkHostsForNextDocument(*k.nextDocument);
        view->load("https://a.test/");
        scheduler_.runUntilIdle();
        // The request method answers true when the request was refused, so these compare refusals
        // and not successes.
        EXPECT_EQ(page->request("https://cdn.test/x.png"), k.cdnRefused);
        EXPECT_EQ(page->request("https://other.test/x.png"), k.otherRefused);
        EXPECT_FALSE(page->request("data:image/png;base64,AA==")) << "only network addresses are held to the hosts";
    }
    URLRequest request(*URL::parse("https://a.test/asked"));
    // Set to User because a load by plain address is recorded as Developer, as the last lines
    // show; a request that kept the default would not prove that the attribution was passed on.
    request.attribution = URLRequest::Attribution::User;
    view->load(request);
    scheduler_.runUntilIdle();
    EXPECT_EQ(page->url(), "https://a.test/asked");
    EXPECT_EQ(page->navigationAttribution(), URLRequest::Attribution::User);
    view->load("https://a.test/plain");
    scheduler_.runUntilIdle();
    EXPECT_EQ(page->navigationAttribution(), URLRequest::Attribution::Developer);
}

// The limit goes with the load that was asked for next, whatever its delegate decides: neither a
// cancelled load nor one a newer load replaced leaves it for the load after.
TEST_F(FakeWebViewTest, AHostLimitForTheNextDocumentGoesWithALoadThatIsNotMade) {
    // Settles each load by its address: refused.test is cancelled on the spot, held.test is left
    // open in held, and anything else is allowed at once.
    struct Delegate : NavigationDelegate {
        std::vector<std::function<void(std::int64_t)>> held;
        void decidePolicyForNavigationAction(WebView&, const NavigationAction& action, std::function<void(std::int64_t)> handler) override {
            if (action.requestURL == "https://refused.test/") return handler(NavigationActionPolicyCancel);
            if (action.requestURL == "https://held.test/") return held.push_back(std::move(handler));
            handler(NavigationActionPolicyAllow);
        }
    };
    WebViewConfiguration c;
    c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    c.allowedNetworkHosts = std::vector<std::string>{"cdn.test"};
    auto view = WebView::make({0, 0, 100, 100}, c);
    auto delegate = std::make_shared<Delegate>();
    view->setNavigationDelegate(delegate);
    auto page = engine_->pages().at(0);
    for (const char* notMade : {"https://refused.test/", "https://held.test/"}) {
        SCOPED_TRACE(notMade);
        // An empty list would refuse even cdn.test, so if it were still waiting for the next load,
        // the checks at the end of the loop would show it.
        view->setAllowedNetworkHostsForNextDocument(std::vector<std::string>{});
        // This load takes the limit with it. The next call follows without a turn of the
        // scheduler, so held.test is still undecided when a.test replaces it.
        view->load(notMade);
        view->load("https://a.test/");
        scheduler_.runUntilIdle();
        // The late permission for held.test must not bring the replaced load back. Taking the list
        // out by exchange also leaves the delegate empty for the next round; in the round of
        // refused.test there is nothing to call.
        for (auto& handler : std::exchange(delegate->held, {})) handler(NavigationActionPolicyAllow);
        scheduler_.runUntilIdle();
        EXPECT_EQ(page->url(), "https://a.test/");
        // Both sides are checked: cdn.test gets through, so the empty list is gone, and other.test
        // is refused, so the configuration's limit is in force and not merely no limit.
        EXPECT_FALSE(page->request("https://cdn.test/x.png")) << "the configuration's limit";
        EXPECT_TRUE(page->request("https://other.test/x.png"));
    }
}

TEST_F(FakeWebViewTest, AStopAfterTheCommitFailsTheNavigationAndOneBeforeItDoesNot) {
    struct Delegate : NavigationDelegate {
        // Commits and failures after a commit share one list, so their order can be checked as
        // well as their number.
        std::vector<std::string> events;
        void didCommitNavigation(WebView&) override { events.push_back("commit"); }
        void didFailNavigation(WebView&, const Error& error) override { events.push_back("failed: " + error.localizedDescription()); }
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView(UserContentController::make());
    view->setNavigationDelegate(delegate);
    std::vector<std::string> outcomes;
    auto record = [&](Status s) { outcomes.push_back(s ? "ok" : s.error().localizedDescription()); };

    view->load("https://before.test/", record);
    // Called before any queued task has run, so the load is under way but has not committed.
    view->stopLoading();  // nothing committed yet
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"commit"}) << "the engine's late commit is heard, no failure";
    // The completion hears of the stop in both halves of the test; what differs is whether the
    // delegate is told of a failed navigation.
    EXPECT_EQ(outcomes, std::vector<std::string>{"The load was stopped"});

    // The loop below looks at the last event, so a commit left over from the first half would end
    // it before the second load had got anywhere.
    delegate->events.clear();
    outcomes.clear();
    view->load("https://after.test/", record);
    // Runs one task at a time, to stop between the commit and the end of the load; runUntilIdle
    // would go past that point. The loop also ends when no task is left, so a missing commit fails
    // the checks instead of hanging the test.
    while ((delegate->events.empty() || delegate->events.back() != "commit") && scheduler_.runNext()) {
    }
    view->stopLoading();
    scheduler_.runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"commit", "failed: The load was stopped"}));
    EXPECT_EQ(outcomes, std::vector<std::string>{"The load was stopped"});
}

TEST_F(FakeWebViewTest, ANewerLoadCancelsTheOlderCompletion) {
    // The failure is tied to the address, so the second load is not touched by it. Its text is
    // what the first completion receives.
    engine_->setLoadFailure("https://down.test/", makeWebEngineError(WebEngineError::NavigationFailed, "net::ERR"));
    auto view = makeView(UserContentController::make());
    std::vector<std::string> outcomes;
    view->load("https://down.test/", [&](Status s) { outcomes.push_back(s ? "ok" : s.error().localizedDescription()); });
    scheduler_.runUntilIdle();
    // The first load has ended by now. Its completion must not be called again when this one
    // succeeds, so the list has two entries, "net::ERR" and "ok".
    view->load("https://up.test/", [&](Status s) { outcomes.push_back(s ? "ok" : s.error().localizedDescription()); });
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"net::ERR", "ok"}));
    EXPECT_EQ(view->url(), "https://up.test/");
}

// The view keeps the type of each main-frame document as it commits, not one guessed from the
// address; a failed load leaves the last committed document's.
TEST_F(FakeWebViewTest, TheMIMETypeIsThatOfTheLastCommittedDocument) {
    // Types that disagree with the addresses: a report without an extension is a PDF, and a .html
    // page has no type at all. A type guessed from the address would fail both rows.
    engine_->setDocumentMIMEType("https://a.test/report", "application/pdf");
    engine_->setDocumentMIMEType("https://a.test/page.html", "");
    engine_->setLoadFailure("https://down.test/a.png", makeWebEngineError(WebEngineError::NavigationFailed, "net::ERR"));
    auto view = makeView(UserContentController::make());
    EXPECT_EQ(view->mimeType(), "");
    // The order matters. The load that fails comes straight after the PDF, so the view must still
    // say application/pdf, although the address that failed ends in .png. The last row shows that
    // an empty type replaces the earlier one and is not skipped.
    const std::pair<const char*, const char*> loads[] = {
        {"https://a.test/photo.png", "text/html"},
        {"https://a.test/report", "application/pdf"},
        {"https://down.test/a.png", "application/pdf"},
        {"https://a.test/page.html", ""},
    };
    for (const auto& [url, type] : loads) {
        SCOPED_TRACE(url);
        view->load(url);
        scheduler_.runUntilIdle();
        EXPECT_EQ(view->mimeType(), type);
    }
}

TEST_F(FakeWebViewTest, FrameObserversHearEachNewFrameUntilRemoved) {
    auto view = makeView(UserContentController::make());
    std::vector<std::pair<Rect, Rect>> heard;
    // The token is the handle for taking the observer away again; the view calls the observer with
    // the frame it had and the frame it gets.
    const auto token = view->addFrameObserver([&](const Rect& oldFrame, const Rect& newFrame) { heard.emplace_back(oldFrame, newFrame); });
    view->setFrame({10, 20, 100, 100});
    view->setFrame({10, 20, 300, 200});
    view->removeFrameObserver(token);
    // Made after the removal: the list stays at two entries while the view still takes the new
    // frame.
    view->setFrame({0, 0, 50, 50});
    // The pairs join up: the new frame of the first, {10, 20, 100, 100}, is the old frame of the
    // second, and the first starts from the frame makeView gave.
    const std::vector<std::pair<Rect, Rect>> expected = {{{0, 0, 100, 100}, {10, 20, 100, 100}}, {{10, 20, 100, 100}, {10, 20, 300, 200}}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 50, 50}));
}

// Stopping tells the page to stop where it got and leaves the view not loading; what it shows
// stays.
TEST_F(FakeWebViewTest, StoppingALoadTellsThePageAndTheViewNoLongerLoads) {
    auto view = makeView(UserContentController::make());
    view->load("https://a.test/");
    scheduler_.runUntilIdle();
    // The load has already finished, and the page is still told to stop, once.
    view->stopLoading();
    EXPECT_EQ(engine_->pages().at(0)->stopLoadingCount(), 1u);
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->url(), "https://a.test/");
}

TEST_F(FakeWebViewTest, ThirdPartiesAPageLoadsAreKeptInItsStoresResourceLoadStatistics) {
    outside::testing::TemporaryDirectory dir;
    // One rule that blocks blocked.test, so that the requests below include one that is refused
    // and must therefore not count as loaded.
    auto rules = contentrules::ContentRuleListStore::compile(R"([{"trigger": {"url-filter": "blocked\\.test"}, "action": {"type": "block"}}])");
    ASSERT_TRUE(rules.ok());
    auto controller = UserContentController::make();
    controller->addContentRuleList(std::make_shared<contentrules::ContentRuleList>("trackers", *rules, ""));
    // A store with a folder, because the test later opens a second store over the same folder to
    // see what was written there.
    auto store = WebsiteDataStore::persistentDataStore(dir / "WebsiteData");
    auto view = makeView(controller, store);
    view->load("https://www.news.example/");
    scheduler_.runUntilIdle();
    auto page = engine_->pages().at(0);
    for (const char* url : {
             "https://cdn.tracker.test/a.js",      // a third party
             "https://pixel.tracker.test/p.gif",   // the same third party again
             "https://static.news.example/s.css",  // the page's own site: no third party
             "https://blocked.test/x.js",          // refused: never loaded
             "https://198.51.100.7/ip.js",         // no high-level domain
             "https://fonts.other.test/f.woff",
         })
        page->request(url);
    scheduler_.runUntilIdle();
    // Hosts are cut down to their registrable domain, so cdn.tracker.test and pixel.tracker.test
    // are one entry. static.news.example shares news.example with the page and is left out, as are
    // the refused host and the bare IP address.
    EXPECT_EQ(view->loadedSubresourceDomains(), (std::vector<std::string>{"tracker.test", "other.test"})) << "each third party once, in order";
    std::optional<std::vector<std::string>> answered;
    // The answer comes through a callback; the optional shows that it came, even if the list in it
    // were empty.
    store->getLoadedSubresourceDomainsForWebView(view, [&](std::vector<std::string> domains) { answered = std::move(domains); });
    scheduler_.runUntilIdle();
    EXPECT_EQ(answered, view->loadedSubresourceDomains()) << "the store answers for its page";
    // The summary belongs to the store and not to a page, and its order differs from the page's:
    // other.test stands first although it was loaded last.
    const auto summary = store->resourceLoadStatisticsSummary();
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].domain, "other.test");
    EXPECT_EQ(summary[1].domain, "tracker.test");
    ASSERT_EQ(summary[1].firstParties.size(), 1u);
    EXPECT_EQ(summary[1].firstParties[0].domain, "news.example");
    // Compared with the time now, so the clock must read the same here as when the requests were
    // recorded.
    EXPECT_DOUBLE_EQ(summary[1].firstParties[0].timeLastUpdated, dispatch::wallNow().unixSeconds());

    // Kept in the store's folder for the next store over it; the next page starts afresh.
    EXPECT_EQ(WebsiteDataStore::persistentDataStore(dir / "WebsiteData")->resourceLoadStatisticsSummary(), summary);
    // The page's own list is emptied by the new document.
    view->load("https://second.example/");
    scheduler_.runUntilIdle();
    EXPECT_TRUE(view->loadedSubresourceDomains().empty());

    // Removing the store's data removes them too.
    store->removeAllData([](Status) {});
    scheduler_.runUntilIdle();
    EXPECT_TRUE(store->resourceLoadStatisticsSummary().empty());
    EXPECT_TRUE(WebsiteDataStore::persistentDataStore(dir / "WebsiteData")->resourceLoadStatisticsSummary().empty());
}

TEST_F(FakeWebViewTest, RequestsARuleListRefusesReachTheBlockedRequestHandlerWithThePage) {
    // The order of the two rules counts: ignore-previous-rules lifts what earlier rules decided,
    // so the exception has to come after the block. tracker.test/allowed.js matches both and is
    // let through; cdn.tracker.test/pixel.gif matches the first alone and is refused.
    auto rules = contentrules::ContentRuleListStore::compile(
        R"([{"trigger": {"url-filter": "tracker\\.test"}, "action": {"type": "block"}},
            {"trigger": {"url-filter": "tracker\\.test/allowed"}, "action": {"type": "ignore-previous-rules"}}])");
    ASSERT_TRUE(rules.ok());
    auto controller = UserContentController::make();
    controller->addContentRuleList(std::make_shared<contentrules::ContentRuleList>("trackers", *rules, ""));
    auto view = makeView(controller);
    std::vector<BlockedRequest> reported;
    // The handler copies each report, as the test compares them after the call has returned.
    view->setBlockedRequestHandler([&](const BlockedRequest& request) { reported.push_back(request); });
    view->load("https://news.example/");
    scheduler_.runUntilIdle();
    auto page = engine_->pages().at(0);
    struct Case {
        const char* url;
        bool refused;
    };
    const Case cases[] = {{"https://cdn.tracker.test/pixel.gif", true}, {"https://tracker.test/allowed.js", false}, {"https://news.example/a.css", false}};
    for (const auto& c : cases) EXPECT_EQ(page->request(c.url), c.refused) << c.url;
    scheduler_.runUntilIdle();
    // Exactly one report for three requests: the address refused, the page that asked and the name
    // the rule list was registered under.
    EXPECT_EQ(reported, (std::vector<BlockedRequest>{{"https://cdn.tracker.test/pixel.gif", "https://news.example/", "trackers"}}));

    // Without a handler nothing is told; the request is still refused.
    view->setBlockedRequestHandler(nullptr);
    EXPECT_TRUE(page->request("https://tracker.test/again"));
    scheduler_.runUntilIdle();
    // Still the one report from before: the second refusal was passed to nobody.
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(FakeWebViewTest, ElementHandlesOnlyReachTheirOwnViewAndFrame) {
    // The point decides the element: left of 50 is node 7 in the main frame, the rest is node 8 in
    // the frame "sub". The tester gives both views the same answers, so anything that tells their
    // handles apart is added by the view.
    engine_->setHitTester([](double x, double) -> std::optional<ElementHandle> {
        if (x < 50) return ElementHandle{0, "main", true, 7, "div"};
        return ElementHandle{0, "sub", false, 8, "span"};
    });
    std::vector<std::int64_t> passed;
    std::string source;
    // Records what reached the engine, the node ids of the elements and the source as it was
    // built, so that a call refused earlier can be recognized by its absence.
    engine_->setEvaluator([&](const Evaluation& e, const std::string&) -> Result<Value> {
        passed = e.elementArguments;
        source = e.source;
        return Value("ran");
    });
    auto view = makeView(UserContentController::make());
    auto other = makeView(UserContentController::make());
    // Turns the callback into a plain result by running the scheduler; it is meant for points
    // where the tester finds an element, as the result is read without a check.
    auto hit = [&](const WebViewPtr& v, double x) {
        std::optional<ElementHandle> found;
        v->elementAtPoint(x, 1, [&](Result<std::optional<ElementHandle>> r) { found = r.ok() ? *r : std::nullopt; });
        scheduler_.runUntilIdle();
        return *found;
    };
    ElementHandle mine = hit(view, 10), sub = hit(view, 90), theirs = hit(other, 10);
    EXPECT_NE(mine, theirs) << "the same node id in another view is another element";

    struct Case {
        const char* name;
        Value::Dictionary values;
        std::map<std::string, ElementHandle> elements;
        std::optional<std::string> frame;
        bool runs;
    };
    // A handle is good in its own view and its own frame: sub runs in "sub" and is refused in the
    // main frame, mine the other way round. The last two rows are about names, as values and
    // elements become parameters of one function and need distinct, valid identifiers.
    const Case cases[] = {
        {"own element, main frame", {{"n", Value(1)}}, {{"el", mine}}, std::nullopt, true},
        {"own element, its subframe", {}, {{"el", sub}}, std::string("sub"), true},
        {"another view's element", {}, {{"el", theirs}}, std::nullopt, false},
        {"subframe element in the main frame", {}, {{"el", sub}}, std::nullopt, false},
        {"main frame element in a subframe", {}, {{"el", mine}}, std::string("sub"), false},
        {"element named like a value", {{"el", Value(1)}}, {{"el", mine}}, std::nullopt, false},
        {"element name not an identifier", {}, {{"a b", mine}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Emptied before each row, so that ids left over from an accepted call are not taken for
        // those of a refused one.
        passed.clear();
        std::optional<Result<Value>> result;
        view->callAsyncJavaScript("return 1", c.values, c.elements, c.frame, ContentWorld::pageWorld(), [&](Result<Value> r) { result = r; });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->ok(), c.runs) << c.name;
        if (!c.runs) {
            // A refusal needs both: the error for a bad argument, and no element id handed to the
            // engine.
            EXPECT_TRUE(isWebEngineError(result->error(), WebEngineError::InvalidArgument)) << c.name;
            EXPECT_TRUE(passed.empty()) << c.name;
        }
    }
    // Made once more with a value and an element together, since the table's last rows have
    // overwritten what the evaluator recorded.
    view->callAsyncJavaScript("return 1", {{"n", Value(1)}}, {{"el", mine}}, std::nullopt, ContentWorld::pageWorld(), [](Result<Value>) {});
    scheduler_.runUntilIdle();
    // Just the element's node id is here; the value n does not travel in this list.
    EXPECT_EQ(passed, std::vector<std::int64_t>{7});
    // Cuts the source after its first closing bracket, which leaves the parameter list. Its order
    // has to agree with the order in which the arguments are passed.
    EXPECT_EQ(source.substr(0, source.find(')') + 1), "async function(n,el)") << "values first, then elements";
}

// The view keeps its zoom, magnification and insets: read once, then as the engine reports them
// (a read that fails is kept as the failure), so they can be read at once.
TEST_F(FakeWebViewTest, TheViewKeepsItsGeometryAsTheEngineLastReportedIt) {
    auto view = makeView(UserContentController::make());
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    // The outer optional says whether anything is known at all; the result inside it says whether
    // the last read or report succeeded.
    EXPECT_FALSE(view->knownViewGeometry()) << "nothing read or reported yet";
    std::optional<Result<ViewGeometry>> read;
    view->viewGeometry([&](Result<ViewGeometry> g) { read = std::move(g); });
    scheduler_.runUntilIdle();
    // The order of the conditions matters: each optional is tested before it is opened, and the
    // result before its value is used below.
    ASSERT_TRUE(read && *read && view->knownViewGeometry() && *view->knownViewGeometry());
    EXPECT_EQ(**view->knownViewGeometry(), ViewGeometry{});
    const ViewGeometry zoomed{1.25, 2, 44, 8, 0, 0};
    // The engine reports the change by itself: the view does not ask again, and its kept value
    // must still follow once the queue has run.
    engine_->setViewGeometry(zoomed);
    scheduler_.runUntilIdle();
    ASSERT_TRUE(view->knownViewGeometry() && *view->knownViewGeometry());
    EXPECT_EQ(**view->knownViewGeometry(), zoomed);
    // A failure takes the place of the last good geometry; the view does not go on showing the
    // zoomed values as if they were current.
    engine_->setViewGeometry(Error("no layout metrics", 1));
    scheduler_.runUntilIdle();
    ASSERT_TRUE(view->knownViewGeometry());
    EXPECT_FALSE(*view->knownViewGeometry());
}

class RecordingSubmissions : public FormSubmissionHandler {
public:
    // Keeps just the part of the submission that the page's script supplied, which is what the
    // test looks at.
    void willSubmitForm(const FormSubmission& submission) override { userInfos.push_back(submission.userInfo); }
    std::vector<Value> userInfos;
};

// The engine's submit notification (the empty handler name, which the AutoFill button script
// alone posts) reaches the submission handler of the world it came from, and is no message.
TEST_F(FakeWebViewTest, SubmitNotificationsReachTheHandlerOfTheirWorldAndAreNoMessage) {
    auto world = ContentWorld::worldWithConfiguration({.name = "Forms"});
    auto controller = UserContentController::make();
    auto handler = std::make_shared<RecordingSubmissions>();
    auto messages = std::make_shared<CountingHandler>();
    // An ordinary handler in the very world that submits, so that a submission treated as a
    // message would have somewhere to arrive.
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(messages, world, "probe"));
    controller->addAutoFillButtonWorld(world);
    controller->setFormSubmissionHandler(handler, world);
    auto view = makeView(controller);
    view->load("https://example.test/");
    scheduler_.runUntilIdle();
    auto page = engine_->pages().at(0);
    // Two notifications of the same form from two worlds. The submission handler was set for
    // "Forms", so it gets FormID 3, and the one from "Other" with FormID 4 goes nowhere.
    page->post("Forms", R"({"h":"","i":1,"b":{"FormID":3}})", 1);
    page->post("Other", R"({"h":"","i":2,"b":{"FormID":4}})", 1);
    scheduler_.runUntilIdle();
    ASSERT_EQ(handler->userInfos.size(), 1u);
    EXPECT_EQ(handler->userInfos[0].find("FormID")->asInt64(), 3);
    EXPECT_TRUE(messages->bodies.empty()) << "a submission is no message";
}

TEST(MatchPattern, MatchesTheDocumentsItNames) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://example.com/", "https://example.com/", true},
        {"https://example.com/", "https://example.com/a", false},
        {"https://example.com/search*", "https://example.com/search?q=1", true},
        {"https://example.com/search*", "https://example.com/other", false},
        {"https://*.example.com/*", "https://a.b.example.com/x", true},
        {"https://*.example.com/*", "https://example.com/x", true},
        {"https://*.example.com/*", "https://badexample.com/x", false},
        {"https://*.example.com/*", "https://example.com.evil.test/x", false},
        {"*://example.com/*", "http://example.com/", true},
        {"*://example.com/*", "ftp://example.com/", false},
        {"https://example.com/*", "https://example.com:8443/p", true},
        {"https://example.com/*", "https://user@evil.test/?example.com/", false},
        {"https://ex.ample/*", "https://exXample/", false},  // dots are literal
        {"<all_urls>", "https://anything.test/", true},
        {"no scheme", "https://example.com/", false},
        {"https://*/*", "https://x.test/", true},
        {"https://a*b.com/*", "https://aXb.com/", false},  // a star inside a host is malformed
    };
    for (const auto& c : cases) {
        UserScript script;
        // Each row has a script with this single pattern and no exclusions, so the answer is that
        // of the pattern alone; a malformed pattern matches nothing.
        script.includeMatchPatternStrings = {c.pattern};
        EXPECT_EQ(script.matchesURL(c.url), c.matches) << c.pattern << " vs " << c.url;
    }
    UserScript excluded;
    excluded.includeMatchPatternStrings = {"https://*/*"};
    // An address that fits both lists is left out: private.test/a matches the wide include, and
    // the exclusion wins.
    excluded.excludeMatchPatternStrings = {"https://private.test/*"};
    EXPECT_TRUE(excluded.matchesURL("https://public.test/"));
    EXPECT_FALSE(excluded.matchesURL("https://private.test/a"));
}

TEST(PageScripts, HandlersGetAPreludeBeforeTheWorldsScripts) {
    auto world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    auto controller = UserContentController::make();
    UserScript script;
    script.source = "MARKER";
    script.contentWorld = world;
    controller->addUserScript(script);
    // The handlers are only registered and never called in this test, so one that does nothing is
    // enough.
    struct Nop : ScriptMessageHandler {
        void didReceiveScriptMessage(const ScriptMessage&) override {}
    };
    // A name is taken per world: "a" is refused a second time in Panemoor and accepted in the page
    // world. It must also be an identifier, which turns away the hyphens as well as the text that
    // would close a quoted string and go on as code.
    EXPECT_TRUE(controller->addScriptMessageHandler(std::make_shared<Nop>(), world, "a"));
    EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<Nop>(), world, "a")) << "taken";
    EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<Nop>(), world, "not-an-identifier"));
    EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<Nop>(), world, "a');alert(1);('"));
    EXPECT_TRUE(controller->addScriptMessageHandler(std::make_shared<Nop>(), ContentWorld::pageWorld(), "a"));
    auto content = detail::pageContent(*controller);
    // Two worlds have handlers, so there are two preludes, and the one user script comes third.
    // The three refused registrations add nothing.
    ASSERT_EQ(content.scripts.size(), 3u);
    // The empty name is the page world. Each world is listed once.
    EXPECT_EQ(content.messageWorlds, (std::vector<std::string>{"", "Panemoor"}));
    EXPECT_EQ(content.scripts[2].worldName, "Panemoor");
    EXPECT_NE(content.scripts[2].source.find("MARKER"), std::string::npos);
    // Panemoor's prelude, with the message binding and without the user's source, has to come
    // before the script at index 2, as that script may use its handlers as soon as it runs.
    EXPECT_EQ(content.scripts[1].source.find("MARKER"), std::string::npos);
    EXPECT_NE(content.scripts[1].source.find(detail::kMessageBindingName), std::string::npos);
}

// A world's named buffers come before its user scripts, in their own prelude, and make it a
// world the engine evaluates for; each byte is one character of the literal, none breaking out.
TEST(UserContentController, NamedScriptBuffersGoToTheirWorldAheadOfItsScripts) {
    auto controller = UserContentController::make();
    auto world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
    UserScript script;
    script.source = "MARKER";
    script.contentWorld = world;
    controller->addUserScript(script);
    // The length is given so that all 7 bytes are taken as they are: B, U, F, a quote, a
    // backslash, a newline and 0xE9. The last is not valid UTF-8 on its own, so the buffer cannot
    // be treated as text in that encoding.
    EXPECT_TRUE(controller->addNamedScriptBuffer("main", std::string("BUF\"\\\n\xE9", 7), world));
    // The first buffer stays as it was: the literal looked for below is still the one that begins
    // with BUF.
    EXPECT_FALSE(controller->addNamedScriptBuffer("main", "again", world)) << "taken";
    EXPECT_FALSE(controller->addNamedScriptBuffer("a');alert(1);('", "x", world));
    auto content = detail::pageContent(*controller);
    // A buffer makes its world one for evaluation, not for messages: without a handler the second
    // list stays empty.
    EXPECT_EQ(content.evaluationWorlds, std::vector<std::string>{"Panemoor"});
    EXPECT_TRUE(content.messageWorlds.empty());
    ASSERT_EQ(content.scripts.size(), 2u);
    EXPECT_EQ(content.scripts[0].worldName, "Panemoor");
    EXPECT_NE(content.scripts[0].source.find(detail::kEvaluationBindingName), std::string::npos);
    // The bytes in the literal: the quote is \x22, the backslash \x5c, the newline \x0a and 0xE9
    // is \xe9, so each byte becomes one character and none can end the string.
    EXPECT_NE(content.scripts[0].source.find(R"("BUF\x22\x5c\x0a\xe9")"), std::string::npos);
    EXPECT_NE(content.scripts[1].source.find("MARKER"), std::string::npos);
}

TEST(JavaScriptStringLiteral, CannotBreakOutOfTheString) {
    // The bytes E2 80 A8 are the line separator U+2028 in UTF-8. The "c" after them is a literal
    // of its own, because c is a hex digit and would be read as part of the escape before it.
    for (std::string text : {std::string("\"); alert(1); (\""), std::string("</script>"), std::string("a\nb\xE2\x80\xA8" "c"),
                             std::string("\\"), std::string("\x01\x7f")}) {
        std::string literal = detail::jsStringLiteral(text);
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        // Neither a raw newline nor a raw line separator may be left, as JavaScript has long
        // treated both as ends of a line, and a line end inside quotes breaks the script.
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
        // Every quote inside is escaped.
        for (std::size_t i = 1; i + 1 < literal.size(); ++i)
            if (literal[i] == '"') {
                EXPECT_EQ(literal[i - 1], '\\') << literal;
            }
    }
}

TEST(HTTPCookie, PropertiesRoundTripAndBadDictionariesAreRefused) {
    HTTPCookie cookie;
    cookie.name = "sid";
    cookie.value = "v";
    cookie.domain = ".example.com";
    cookie.expiresDate = Date{1000};
    cookie.secure = true;
    cookie.sameSite = "Lax";
    // The round trip is compared as a whole cookie, so a field that is lost or changed on either
    // way fails here. It also shows that the dictionary the rows below start from is a good one.
    EXPECT_EQ(HTTPCookie::fromProperties(Value(cookie.properties())), cookie);

    // This and the next helper take the good cookie's dictionary and alter a single key, so each
    // refusal below can be put down to that one change.
    auto with = [&](const char* key, Value value) {
        auto d = cookie.properties();
        d[key] = std::move(value);
        return Value(d);
    };
    auto without = [&](const char* key) {
        auto d = cookie.properties();
        d.erase(key);
        return Value(d);
    };
    // Missing keys, wrong types and values out of range all refuse the whole cookie; no field is
    // dropped or replaced by a default. The last row holds a line break, which in a header would
    // start a second Set-Cookie line.
    const std::pair<const char*, Value> refused[] = {
        {"not a dictionary", Value("sid=v")},
        {"no name", without("Name")},
        {"no domain", without("Domain")},
        {"name of wrong type", with("Name", Value(std::int64_t{1}))},
        {"expiry not a date", with("Expires", Value("tomorrow"))},
        {"secure not a bool", with("Secure", Value("yes"))},
        {"odd same-site", with("SameSite", Value("Sometimes"))},
        {"control character", with("Value", Value("a\r\nSet-Cookie: x=y"))},
    };
    for (const auto& [name, value] : refused) EXPECT_FALSE(HTTPCookie::fromProperties(value)) << name;

    struct DomainCase {
        const char* cookieDomain;
        const char* domain;
        bool belongs;
    };
    const DomainCase domains[] = {
        {".example.com", "example.com", true}, {"www.example.com", "example.com", true},
        {"example.com", "EXAMPLE.com", true},  {"badexample.com", "example.com", false},
        {"example.com", "www.example.com", false}, {"example.com.evil", "example.com", false},
    };
    for (const auto& d : domains) {
        HTTPCookie c;
        c.domain = d.cookieDomain;
        EXPECT_EQ(c.belongsToDomain(d.domain), d.belongs) << d.cookieDomain << " in " << d.domain;
    }
}

}  // namespace
}  // namespace outside::webengine

TEST(WebsiteDataStore, TheDefaultStoreKeepsItsDataInTheFolderTheProcessChose) {
    outside::testing::TemporaryDirectory dir;
    // Read before the folder is changed, to have something to compare with once the choice is
    // taken back.
    const auto dataFolders = WebsiteDataStore::defaultDataStore()->directory();
    WebsiteDataStore::setDefaultDataStoreDirectory(dir / "WebsiteData");
    auto chosen = WebsiteDataStore::defaultDataStore();
    EXPECT_EQ(chosen->directory(), dir / "WebsiteData");
    EXPECT_EQ(WebsiteDataStore::defaultDataStore(), chosen) << "one store object";
    // An empty path takes the choice back. The setting is static, so leaving it would point the
    // default store of later tests at a temporary folder that goes away with this test.
    WebsiteDataStore::setDefaultDataStoreDirectory({});
    EXPECT_EQ(WebsiteDataStore::defaultDataStore()->directory(), dataFolders);
    // The change affects which store is handed out next; the object already held still names the
    // folder it was made with.
    EXPECT_EQ(chosen->directory(), dir / "WebsiteData") << "a store handed out keeps its folder";
}

// An override of the device scale holds across new sizes of the view; taking it away draws the
// page at the engine's own scale again, not at a scale of 1 the view would go on imposing.
TEST_F(FakeWebViewTest, TheDeviceScaleOverrideHoldsUntilTheEnginesOwnScaleIsGivenBack) {
    auto view = makeView(UserContentController::make());
    ASSERT_FALSE(engine_->pages().empty());
    auto page = engine_->pages().back();
    // None means that the view imposes nothing and the page is drawn at the engine's own scale,
    // which is not the same as a scale of 1.
    EXPECT_EQ(page->deviceScaleFactor(), std::nullopt);
    view->setOverrideDeviceScaleFactor(2);
    EXPECT_EQ(page->deviceScaleFactor(), 2);
    // A new size must not drop the override: the page still has to report 2 after it.
    view->setFrame({0, 0, 50, 50});
    EXPECT_EQ(page->deviceScaleFactor(), 2);
    view->setOverrideDeviceScaleFactor(std::nullopt);
    EXPECT_EQ(page->deviceScaleFactor(), std::nullopt);
    // The second resize is the real test of the withdrawal: a view that had remembered the old
    // factor, or put 1 in its place, would send it along with the new size.
    view->setFrame({0, 0, 80, 80});
    EXPECT_EQ(page->deviceScaleFactor(), std::nullopt);
    view->close();
}
