// Erasquill's element records, geometry predicates, style sheet and selector lists, the stored
// actions and the rules made from them, and the hiding effect's picture and fade.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillEffectView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"
#include "Panemoor/InPageScripting/Erasquill/KRTElementTargetingResult.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillValidator.h"
#include "Panemoor/InPageScripting/Erasquill/KRTPrivateBrowsingUserDefinedContentBlockerManager.h"

using outside::imaging::Rect;

namespace {

// The node identifier comes from the origin alone: bounds at {10, 10} give 10 * 1000 + 10 + 1 =
// 10011, and {0, 0} gives 1. Two targets with the same origin therefore share an identifier
// whatever their size or selector. Callers that want distinct nodes move x by a pixel or so, as
// the validator cases below do with x = 1, 2 and 3.
KRTErasquillTargetedElement erasquillTarget(Rect bounds, std::int64_t position, std::string selector, bool nearby = false, std::string text = "Ad") {
    KRTErasquillTargetedElement t;
    t.handle.nodeID = static_cast<std::int64_t>(bounds.x * 1000 + bounds.y + 1);
    // Both rects get the same value, so a target built here looks the same in page and in web view
    // coordinates, even when an element is made from it with a zoom scale other than 1.
    t.bounds = t.boundsInWebView = bounds;
    t.positionType = position;
    t.selectors = {selector};
    t.selectorsIncludingShadowHosts = {{selector}};
    t.isNearbyTarget = nearby;
    t.renderedText = std::move(text);
    return t;
}

// The expected insets, the clamped sizes and the "covers the whole view" case are worked out from
// this 1000 by 800 view, so changing it changes those numbers too.
const Rect kErasquillWebView{0, 0, 1000, 800};

TEST(ErasquillElement, TargetsKeptByFlowNearbyAndSimilarity) {
    // Fixed targets, two of three nearby: the one covering the whole view is dropped.
    KRTErasquillElement fixed({erasquillTarget({10, 10, 100, 50}, 4, "#a", true), erasquillTarget({0, 0, 1000, 800}, 4, "#veil", true),
                               erasquillTarget({300, 10, 100, 50}, 4, "#b")},
                              kErasquillWebView, 1);
    // An assertion that stops the test, because the next line indexes the second target. "#a" and
    // "#b" are left after "#veil" goes, and they keep their incoming order.
    ASSERT_EQ(fixed.targetedElements.size(), 2u);
    EXPECT_EQ(fixed.targetedElements[1].selectors.front(), "#b");
    // In flow: a much larger container ends the walk.
    KRTErasquillElement inFlow({erasquillTarget({0, 100, 400, 100}, 0, "#banner"), erasquillTarget({0, 100, 400, 110}, 0, "#wrap"),
                                erasquillTarget({0, 0, 1000, 2000}, 0, "main"), erasquillTarget({0, 100, 400, 100}, 0, "#late")},
                               kErasquillWebView, 1);
    // "#wrap" is 110 high against the banner's 100 and is kept, while "main" at 1000 by 2000 stops
    // the walk. "#late" has the same rect as the banner and is still left out, which shows that
    // the walk ends at the large container and does not merely step over it.
    ASSERT_EQ(inFlow.targetedElements.size(), 2u);
    EXPECT_EQ(inFlow.selector, "#banner");
    // The element takes its selector from the first kept target, but its geometry has to cover the
    // kept targets together: 400 by 100 and 400 by 110 from the same origin give a height of 110.
    EXPECT_EQ(inFlow.geometry, (Rect{0, 100, 400, 110}));
    EXPECT_TRUE(targetedElementRectsAreSimilar({0, 0, 10, 10}, {0, 0, 10, 10}));
    // A rect without width is similar to nothing, even when the widths agree at 0 and the heights,
    // 10 and 11, are close. The following case fails on size alone: 13 against 10.
    EXPECT_FALSE(targetedElementRectsAreSimilar({0, 0, 0, 10}, {0, 0, 0, 10 + 1}));
    EXPECT_FALSE(targetedElementRectsAreSimilar({0, 0, 10, 10}, {0, 0, 10, 13}));
}

TEST(ErasquillElement, AnchoredInsetsAndHitTestLocation) {
    auto t = erasquillTarget({900, 700, 80, 60}, 4, "#chat");
    // With these two edges set, the element is measured from the far sides of the view. Its right
    // edge is at 900 + 80 = 980, which leaves 20 of 1000, and its bottom is at 700 + 60 = 760,
    // which leaves 40 of 800. The other two insets stay 0.
    t.offsetEdges = 4 | 8;
    KRTErasquillElement element({t}, kErasquillWebView, 1);
    EXPECT_EQ(element.edgeInsets, (KRTEdgeInsets{0, 0, 20, 40}));
    // The point is the middle of the anchored box: 1000 - 20 - 80 / 2 = 940 across and 800 - 40 -
    // 60 / 2 = 730 down.
    auto p = element.hitTestLocationInWebView(kErasquillWebView, 1);
    EXPECT_EQ(p.x, 940);
    EXPECT_EQ(p.y, 730);
    // The scale of 2 is there to show that it is not applied: 10 + 100 / 2 = 60, and neither 120
    // nor 30.
    KRTErasquillElement inFlow({erasquillTarget({10, 20, 100, 40}, 0, "#x")}, kErasquillWebView, 2);
    EXPECT_EQ(inFlow.hitTestLocationInWebView(kErasquillWebView, 2).x, 60) << "in flow: the middle, unscaled";
}

TEST(ErasquillElement, ActionsRoundTripAndSelectorLists) {
    auto t = erasquillTarget({5, 6, 70, 80}, 2, "div.ad");
    t.selectorsIncludingShadowHosts = {{"div.ad", "div.ad::before"}};
    t.mediaAndLinkURLs = {"https://ads.example/x.png"};
    KRTErasquillElement element({t}, kErasquillWebView, 1.5);
    element.imageAnalysisText = "Buy now";
    element.erasquillStrategy = 1;
    // Both kinds of action have to carry the same stored fields through the round trip; the flag
    // may change only what the action and the restored element say about being global.
    for (std::int64_t global : {0, 1}) {
        auto action = element.makeContentBlockerAction(global);
        EXPECT_EQ(action->isGlobal, global == 1);
        // Making an action does not store it. An identifier is assigned when a manager takes the
        // action in addActions, as the manager tests below check.
        EXPECT_EQ(action->databaseID, KRTUserDefinedContentBlockerActionInvalidID);
        KRTErasquillElement back(action);
        EXPECT_EQ(back.selector, "div.ad");
        EXPECT_EQ(back.erasquillStrategy, 1);
        EXPECT_EQ(back.imageAnalysisText, "Buy now");
        EXPECT_EQ(back.geometry, element.geometry);
        EXPECT_EQ(back.webViewZoomScale, 1.5);
        EXPECT_EQ(back.mediaAndLinkURLs, element.mediaAndLinkURLs);
        EXPECT_EQ(back.allSelectorsIncludingShadowHosts, element.allSelectorsIncludingShadowHosts);
        EXPECT_EQ(back.isBackedByGlobalAction(), global == 1);
        // Agreement in selector, geometry, texts and addresses is not enough here: an element
        // restored from an action does not count as targeting the same element as the one built
        // from a live target.
        EXPECT_FALSE(back.isTargetingSameElement(element));
    }
    // The list nests three deep: one entry per target, in it one level per shadow host on the way
    // down, and in that a set of selectors. This entry has a single level, so its selectors can be
    // used from page scripts, but "div.ad::before" is dropped because it names a pseudo-element.
    EXPECT_EQ(selectorsForJavaScript(element.allSelectorsIncludingShadowHosts), std::vector<std::string>{"div.ad"});
    EXPECT_TRUE(selectorsForJavaScript({{{"#host"}, {"#inner"}}}).empty()) << "inside a shadow tree nothing reaches page scripts";

    // A level of 4 or more selectors keeps its first 3.
    auto many = erasquillTarget({5, 6, 70, 80}, 2, "#a");
    many.selectorsIncludingShadowHosts = {{"#host", "div.host", "body > div", "div:nth-child(2)"}, {"#a", "span.a"}};
    // The cut is made per level. The first level loses its fourth selector, "div:nth-child(2)",
    // while the second has two and stays whole.
    EXPECT_EQ(many.lumora_uniqueSelectorsIncludingShadowHosts(),
              (std::vector<std::set<std::string>>{{"#host", "div.host", "body > div"}, {"#a", "span.a"}}));
    EXPECT_EQ(KRTErasquillElement({many}, kErasquillWebView, 1).allSelectorsIncludingShadowHosts,
              (std::vector<std::vector<std::set<std::string>>>{many.lumora_uniqueSelectorsIncludingShadowHosts()}));

    auto shadow = erasquillTarget({0, 0, 10, 10}, 0, "#inner");
    // Two levels mean that "#inner" lies inside the shadow tree of "#host". A page style sheet
    // does not match into a shadow tree, so the sheet below must hold no rule for this target.
    shadow.selectorsIncludingShadowHosts = {{"#host"}, {"#inner"}};
    auto twin = erasquillTarget({0, 300, 10, 10}, 0, "div.ad");
    // Four targets yield one rule. Three of them share "div.ad", which is written once, and the
    // shadow target adds nothing. The extra "div.ad::before" that `t` carries does not show up
    // either.
    EXPECT_EQ(lumora_styleSheetSourceForTargets("example.com", {erasquillTarget({0, 0, 5, 5}, 0, "div.ad"), twin, shadow, t}, false),
              "div.ad{display:none!important;}");
    // The last argument alone is enough to get a sheet: with no targets to hide, the rule that
    // gives the page back its scrolling and pointer events is still written.
    EXPECT_EQ(lumora_styleSheetSourceForTargets("example.com", {}, true),
              "body,html{overflow:scroll!important;pointer-events:auto!important;}body{position:static!important;}");
    // An empty first argument gives no sheet at all rather than an empty one, even though there is
    // a target to hide and the scrolling rule is asked for.
    EXPECT_EQ(lumora_styleSheetSourceForTargets("", {twin}, true), std::nullopt);
}

// A selector is written straight in front of "{display:none!important;}", so it must not end the
// rule, swallow the declaration or open something new. Braces are accepted inside a closed string
// or behind a backslash. An open string, an open parenthesis or an open comment would run on into
// the declaration, and a backslash at the end would escape the rule's own opening brace.
TEST(ErasquillElement, OnlySelectorsThatCannotLeaveTheirRuleReachTheStyleSheet) {
    const std::pair<const char*, bool> cases[] = {
        {"div.ad", true}, {"#a > .b:nth-child(2)", true}, {"a[href=\"x{y}\"]", true}, {"#a\\{b", true},
        {"div:not([data-x='1'])", true}, {"#x{}body", false}, {"a;b", false}, {"a}b{", false}, {"a[href=\"x", false},
        {"a:not(b", false}, {"a)b", false}, {"a/*", false}, {"@import x", false}, {"a\\", false}, {"a\nb", false},
        {"a</style>", false},
    };
    // The pair is streamed out by its selector, so a failing entry of the table names itself.
    for (const auto& [selector, safe] : cases) EXPECT_EQ(isSelectorSafeForStyleSheetRule(selector), safe) << selector;
}

TEST(UserDefinedContentBlockerManager, ActionsAreKeptAndBecomeRulesForTheirHost) {
    // Made before the manager, since the manager's answers are delivered through the scheduler;
    // the blocker below is read only after runUntilIdle.
    outside::dispatch::TestScheduler scheduler;
    auto directory = outside::xdg::dataHome() / "ErasquillManagerTest";
    auto store = outside::contentrules::ContentRuleListStore::make();
    auto manager = KRTUserDefinedContentBlockerManager::make(directory, store);
    KRTUserDefinedContentBlockerPtr blocker;
    // Passing true asks for a blocker to be made when the host has none. With false, as used
    // further down, a host without stored edits answers null.
    manager->contentBlockerForHost("news.example", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(blocker);
    auto hide = std::make_shared<KRTUserDefinedContentBlockerAction>("#banner", std::string(KRTUserDefinedContentBlockerActionTypeDisplayNone), false);
    auto paint = std::make_shared<KRTUserDefinedContentBlockerAction>("#chat", std::string(KRTUserDefinedContentBlockerActionTypeSuppressPainting), false);
    // The order given here is the order kept: after the reload, index 0 is expected to be
    // "#banner".
    manager->addActions({hide, paint}, blocker);
    EXPECT_NE(hide->databaseID, KRTUserDefinedContentBlockerActionInvalidID);

    std::shared_ptr<const outside::contentrules::ContentRuleList> list;
    manager->contentRuleList([&](std::shared_ptr<const outside::contentrules::ContentRuleList> l) { list = l; });
    // Unlike the lookups, this wait runs against the real clock, for at most ten seconds, until
    // the compiled list has been handed over. Idling the scheduler once would not be a dependable
    // wait for it.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return list != nullptr; }, std::chrono::seconds(10)));
    ASSERT_EQ(list->rules().size(), 1u) << "only display-none actions become rules";
    EXPECT_EQ(list->rules()[0].actionType, "css-display-none");
    EXPECT_EQ(list->rules()[0].selector, "#banner");
    // The expected filter comes from the same helper the rules are built with, so this checks that
    // the host reaches the rule, not how the filter is spelled.
    EXPECT_EQ(list->rules()[0].urlFilter, KRTContentBlockerURLFilterForHost("news.example"));

    // A later manager finds the actions again; deleting them leaves no rules.
    auto again = KRTUserDefinedContentBlockerManager::make(directory, store);
    KRTUserDefinedContentBlockerPtr reloaded;
    // With false no blocker is created, so a non-null answer can only come from what the first
    // manager wrote to the directory.
    again->contentBlockerForHost("news.example", false, [&](KRTUserDefinedContentBlockerPtr b) { reloaded = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->actions.size(), 2u);
    EXPECT_EQ(reloaded->actions[0]->selector, "#banner");
    again->deleteActionsForContentBlocker(reloaded);
    // No rules encode as an empty string, not as an empty JSON list. Callers can test for
    // emptiness without parsing.
    EXPECT_EQ(again->encodedContentRuleList(), "");
    // The directory lies under the data home and is not a TemporaryDirectory, so nothing else
    // takes it away at the end of the test.
    std::filesystem::remove_all(directory);
}

TEST(UserDefinedContentBlockerManager, AStoredFileThatCannotBeReadIsKeptAsideNotSavedOver) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    const auto file = directory.path() / "UserDefinedContentBlockers.json";
    const std::string damaged = "{\"news.example\": [{\"selector\": \"#banner\"";  // cut off mid-write
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the manager is made and can look at it.
    std::ofstream(file) << damaged;
    auto manager = KRTUserDefinedContentBlockerManager::make(directory.path(), outside::contentrules::ContentRuleListStore::make());
    KRTUserDefinedContentBlockerPtr blocker;
    // A different host from the one in the damaged text, so that the new edit cannot be mistaken
    // for a recovered one.
    manager->contentBlockerForHost("other.example", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(blocker);
    manager->addActions({std::make_shared<KRTUserDefinedContentBlockerAction>("#ad", std::string(KRTUserDefinedContentBlockerActionTypeDisplayNone), false)},
                        blocker);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        // The file under its usual name holds the new edits by now. Whatever else lies in the
        // directory is collected whole, and the comparison below then demands exactly one such
        // file, byte for byte the damaged text.
        if (entry.path() == file) continue;
        std::ifstream in(entry.path());
        kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(kept, std::vector<std::string>{damaged}) << "the unreadable file is kept beside the new one";
    EXPECT_TRUE(std::filesystem::exists(file)) << "the new edits are saved";
}

struct RuleUpdates : KRTUserDefinedContentBlockerManagerObserver {
    int count = 0;
    // Counts announcements only. A count that stays at 0 is how the test below tells that a failed
    // edit or reset was kept quiet.
    void userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager&) override { ++count; }
};

// The manager's directory lies under a plain file: no save can succeed.
TEST(UserDefinedContentBlockerManager, AnEditThatCannotBeSavedIsUndoneAndNotAnnounced) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory.path() / "plain-file") << "x";
    auto manager = KRTUserDefinedContentBlockerManager::make(directory.path() / "plain-file" / "Blockers", outside::contentrules::ContentRuleListStore::make());
    auto updates = std::make_shared<RuleUpdates>();
    manager->addUserDefinedContentBlockerObserver(updates);
    KRTUserDefinedContentBlockerPtr blocker;
    // The lookup succeeds although the directory cannot exist: a blocker can be handed out without
    // anything being saved. The failure shows first when an action is added.
    manager->contentBlockerForHost("news.example", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(blocker);
    auto hide = std::make_shared<KRTUserDefinedContentBlockerAction>("#banner", std::string(KRTUserDefinedContentBlockerActionTypeDisplayNone), false);
    manager->addActions({hide}, blocker);
    EXPECT_EQ(updates->count, 0) << "no changed rules are announced";
    // Undoing reaches the caller's objects too: the blocker loses the action again, and the action
    // goes back to the invalid identifier, so it looks as if it had not been added.
    EXPECT_TRUE(blocker->actions.empty());
    EXPECT_EQ(hide->databaseID, KRTUserDefinedContentBlockerActionInvalidID);
    EXPECT_EQ(manager->encodedContentRuleList(), "") << "the rules stay those on disk";

    // An optional tells "not called" from "called with false". If the handler did not run, the
    // value would stay empty, and an empty optional does not compare equal to false.
    std::optional<bool> reset;
    manager->resetDatabaseWithCompletionHandler([&](bool done) { reset = done; });
    scheduler.runUntilIdle();
    EXPECT_EQ(reset, false) << "a reset that cannot be saved says so";
    EXPECT_EQ(updates->count, 0);
}

// A rule for every page of the host only for an element named by its identifier: a hide found
// by the page's structure would hide every page's heading.
TEST(UserDefinedContentBlockerManager, OnlyActionsThatNameTheirElementBecomeRulesForTheWholeHost) {
    // The identifier has to sit on the last part of the selector, the one that names the element
    // itself. "main > #lead" qualifies, while "#app > h1" has it on an ancestor only. A '#' inside
    // an attribute value or inside :not() does not count, a list such as "#a, p" also matches
    // elements without the identifier, and a bare "#" has no name after it.
    const std::pair<const char*, bool> cases[] = {
        {"#banner", true},       {"div#ad", true},           {"main > #lead", true},    {"#app > h1", false},
        {"body > h1", false},    {"div:nth-child(2)", false}, {"a[href='#top']", false}, {"#a, p", false},
        {"p:not(#x)", false},    {"#", false},
    };
    for (const auto& [selector, named] : cases) EXPECT_EQ(KRTSelectorNamesElementByIdentifier(selector), named) << selector;

    outside::dispatch::TestScheduler scheduler;
    // Made with an empty directory path. The manager still takes edits and builds rules from them,
    // which is what this test needs.
    auto manager = KRTUserDefinedContentBlockerManager::make({}, outside::contentrules::ContentRuleListStore::make());
    KRTUserDefinedContentBlockerPtr blocker;
    manager->contentBlockerForHost("news.example", true, [&](KRTUserDefinedContentBlockerPtr b) { blocker = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(blocker);
    const std::string displayNone(KRTUserDefinedContentBlockerActionTypeDisplayNone);
    manager->addActions({std::make_shared<KRTUserDefinedContentBlockerAction>("body > h1", displayNone, false),
                         std::make_shared<KRTUserDefinedContentBlockerAction>("#banner", displayNone, false)},
                        blocker);
    // Both actions are added with the display-none type, so the type does not explain why one is
    // missing from the rules; the form of its selector does.
    const std::string rules = manager->encodedContentRuleList();
    EXPECT_NE(rules.find("#banner"), std::string::npos) << rules;
    EXPECT_EQ(rules.find("body > h1"), std::string::npos) << rules;
}

TEST(UserDefinedContentBlockerManager, PrivateBrowsingKeepsNothingOnDiskAndSeesAndClearsNormalBrowsingsEdits) {
    outside::dispatch::TestScheduler scheduler;
    auto store = outside::contentrules::ContentRuleListStore::make();
    auto normal = KRTUserDefinedContentBlockerManager::make({}, store);
    // The private manager is built on top of the normal one and reaches it through this link. The
    // link runs one way: the normal manager names no other.
    auto privately = KRTPrivateBrowsingUserDefinedContentBlockerManager::make(normal, store);
    EXPECT_EQ(privately->normalBrowsingUserDefinedContentBlockerManager(), normal);
    EXPECT_FALSE(normal->normalBrowsingUserDefinedContentBlockerManager());

    // Gets or makes the host's blocker and drains the scheduler before returning, so the result
    // can be passed straight on as an argument to addActions or clearAllEditsForContentBlocker.
    auto blockerOf = [&](KRTUserDefinedContentBlockerManager& manager, const std::string& host) {
        KRTUserDefinedContentBlockerPtr found;
        manager.contentBlockerForHost(host, true, [&](KRTUserDefinedContentBlockerPtr b) { found = b; });
        scheduler.runUntilIdle();
        return found;
    };
    auto action = [](const std::string& selector, bool global) {
        auto a = std::make_shared<KRTUserDefinedContentBlockerAction>(selector, std::string(KRTUserDefinedContentBlockerActionTypeDisplayNone), global);
        // Filled in by hand as one entry with one level holding one selector. The lists gathered
        // further down have this same nesting.
        a->allSelectorsIncludingShadowHosts = {{{selector}}};
        return a;
    };
    normal->addActions({action("#normal", false)}, blockerOf(*normal, "news.example"));
    privately->addActions({action("#private", false)}, blockerOf(*privately, "news.example"));
    KRTUserDefinedContentBlockerPtr global;
    normal->getGlobalContentBlockerWithCompletionHandler([&](KRTUserDefinedContentBlockerPtr b) { global = b; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(global);
    // The global blocker is the one whose host is empty; it belongs to no site.
    EXPECT_EQ(global->host(), "");
    normal->addActions({action(".cookie-banner", true)}, global);
    ASSERT_EQ(normal->cachedGlobalContentBlockerActions().size(), 1u);
    EXPECT_EQ(normal->encodedContentRuleList().find("cookie-banner"), std::string::npos) << "global actions are applied by validation";

    std::optional<std::vector<std::vector<std::set<std::string>>>> selectors;
    // Three sources have to meet in this answer: the private edit, the normal edit for the same
    // host, and the global action, which was added to the normal manager alone.
    privately->getAllPaintingAvoidanceSelectorsThatApplyToHost("news.example", [&](auto s) { selectors = std::move(s); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(selectors);
    std::set<std::string> flat;
    for (const auto& entry : *selectors)
        for (const auto& level : entry) flat.insert(level.begin(), level.end());
    // Flattening into a set drops the order and the nesting on purpose. Only which selectors apply
    // is checked, not which manager they came from.
    EXPECT_EQ(flat, (std::set<std::string>{"#private", "#normal", ".cookie-banner"}));

    privately->clearAllEditsForContentBlocker(blockerOf(*privately, "news.example"));
    scheduler.runUntilIdle();
    KRTUserDefinedContentBlockerPtr left;
    // Asked with false, since true would make a fresh blocker and hide whether the old one was
    // cleared.
    normal->contentBlockerForHost("news.example", false, [&](KRTUserDefinedContentBlockerPtr b) { left = b; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(left) << "clearing in private browsing clears the host's normal-browsing edits too";
    EXPECT_EQ(normal->cachedGlobalContentBlockerActions().size(), 1u) << "the global actions stay";
}

// The limit lies between 19 and 20 characters. Below it one changed letter is enough to differ, as
// with "characterz". From there on the texts are scored, so a changed last character or a plural
// still passes. It is enough that one text reaches the limit: "Nineteen  Characters" has 20 with
// its second space and its partner has 19. Empty texts do not match, not even each other.
TEST(ErasquillElement, TextSimilarityIsExactForShortTextsAndScoredForLongerOnes) {
    struct TextCase {
        const char* text;
        const char* other;
        bool similar;
    };
    const TextCase cases[] = {
        {"", "", false},
        {"Nineteen characters", "Nineteen characters", true},
        {"Nineteen characters", "Nineteen characterz", false},
        {"Nineteen  Characters", "nineteen characters", true},  // 20 bytes, folded alike: scored
        {"Twenty characters!!!", "Twenty characters!!?", true},
        {"Subscribe to our newsletter today", "Subscribe to our newsletters today!", true},
        {"Subscribe to our newsletter today", "Breaking news from the city hall", false},
        {"Subscribe to our newsletter today", "", false},
        {"Ünïcödé letters count once each", "Ünïcödé letters count once each", true},
        {"Ad", "ad", false},  // a short text is compared exactly
        {" ", " ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_hasSimilarText(c.text, c.other), c.similar) << c.text << " / " << c.other;
    EXPECT_FALSE(lumora_isLongEnoughToCheckSimilarity("Nineteen characters"));
    EXPECT_TRUE(lumora_isLongEnoughToCheckSimilarity("Twenty characters!!!"));
    // The score itself has no length limit. "same" has four characters and still scores 1.0; the
    // choice between exact comparison and scoring is made in lumora_hasSimilarText.
    EXPECT_EQ(lumora_similarityToString("same", "same"), 1.0);
    EXPECT_EQ(lumora_similarityToString("", "same"), 0.0);
    // Texts of white space alone are texts: the same two are alike, one beside words is not.
    EXPECT_EQ(lumora_similarityToString("  \n", "  \n"), 1.0);
    EXPECT_EQ(lumora_similarityToString(" ", "same"), 0.0);

    KRTUserDefinedContentBlockerAction action(".ad", "display-none", false), other(".ad", "display-none", false);
    action.renderTreeText = other.renderTreeText = "Ad";
    action.bounds = {0, 0, 100, 100};
    other.bounds = {0, 0, 100, 120};
    // Heights of 100 and 120 still pass and 125 does not, with equal widths and texts. This is a
    // looser limit than the fifteen percent of hasSimilarGeometryInView further down.
    EXPECT_TRUE(action.isSimilarToAction(other));
    other.bounds = {0, 0, 100, 125};
    EXPECT_FALSE(action.isSimilarToAction(other)) << "the bounds differ too much";
    // The bounds are made equal again so that the last check rests on the texts alone. The
    // render-tree texts now differ, "Ad" against "Buy", and agreeing picture texts make up for it.
    other.bounds = action.bounds;
    other.renderTreeText = "Buy";
    other.imageAnalysisText = action.imageAnalysisText = "SALE 50%";
    EXPECT_TRUE(action.isSimilarToAction(other)) << "the pictures' texts agree";
}

// A candidate's text is held against each element's picture text, else its render-tree text,
// global elements first; an empty text is no text at all.
TEST(ElementTargetingResult, ACandidatesTextIsCheckedAgainstItsElementsTexts) {
    // The element is made from an action so that it knows whether it is global. Its two texts are
    // then set directly, which lets a case give them different contents.
    auto element = [](bool global, std::string renderTree, std::string picture) {
        auto e = std::make_shared<KRTErasquillElement>(std::make_shared<KRTUserDefinedContentBlockerAction>(".ad", "display-none", global));
        e->renderTreeText = std::move(renderTree);
        e->imageAnalysisText = std::move(picture);
        return e;
    };
    const std::string news = "Subscribe to our newsletter today";
    auto perSite = element(false, news, "");
    // Its render-tree text is unlike the candidate's and its picture text is equal to it, so a
    // match with this element proves that the picture text was the one used.
    auto global = element(true, "Breaking news from the city hall", news);
    auto other = element(false, "Breaking news from the city hall", "");
    struct TextCase {
        std::string text;
        std::vector<KRTErasquillElementPtr> elements;
        KRTElementTargetingTextSimilarity similarity;
        KRTErasquillElementPtr matched;
    };
    const TextCase cases[] = {
        {news, {perSite}, KRTElementTargetingTextSimilarity::Similar, perSite},
        {news, {other, global}, KRTElementTargetingTextSimilarity::Similar, global},  // by its picture's text
        {news, {perSite, global}, KRTElementTargetingTextSimilarity::Similar, global},  // global elements first
        {news, {other}, KRTElementTargetingTextSimilarity::Different, nullptr},
        {"", {perSite}, KRTElementTargetingTextSimilarity::NoText, nullptr},
    };
    outside::dispatch::TestScheduler scheduler;
    for (const auto& c : cases) {
        auto result = std::make_shared<KRTElementTargetingResult>(erasquillTarget({0, 0, 400, 100}, 0, "#news", false, c.text), c.elements.front());
        // The first element goes in twice, once through the constructor and once here. The
        // expected answers are the same as for a single entry, so a repeated element must not
        // change the outcome.
        for (const auto& e : c.elements) result->addElement(e);
        // Kept in an optional because a null element is a valid answer for Different and NoText.
        // Without it, those could not be told from a handler that was not called.
        std::optional<std::pair<KRTElementTargetingTextSimilarity, KRTErasquillElementPtr>> answer;
        result->checkForSimilarRenderedText(nullptr, [&](KRTElementTargetingTextSimilarity s, KRTErasquillElementPtr m) { answer.emplace(s, m); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer) << c.text;
        EXPECT_EQ(answer->first, c.similarity) << c.text;
        EXPECT_EQ(answer->second, c.matched) << c.text;
    }
}

TEST(ErasquillEffectView, PicturePlacementAndFade) {
    outside::dispatch::TestScheduler scheduler;
    auto snapshot = outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(200, 100, 255, 0, 0));
    // The snapshot is 200 by 100, and the result is as large as the view, 800 by 800, with the
    // snapshot drawn at the element's frame and the rest transparent.
    auto picture = KRTErasquillEffectView::imageForErasquillEffect(snapshot, {100, 50, 200, 100}, {800, 800}, 1);
    const auto* bitmap = picture->decodedBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 800);
    // Reads the alpha byte, the fourth of each RGBA pixel. The frame covers x 100 to 299 and y 50
    // to 149, so row 49 and column 99 are the first ones outside it.
    auto at = [&](int x, int y) { return bitmap->rgba[(static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 4 + 3]; };
    EXPECT_EQ(at(150, 60), 255) << "the element's picture sits at its frame";
    EXPECT_EQ(at(150, 49), 0);
    EXPECT_EQ(at(99, 60), 0);
    auto defaults = outside::Defaults::standard();
    // The view is 1000 wide at scale 2, which gives 2000 pixels. With the reduction switched on
    // the picture is made at one pixel per point, 1000.
    for (const auto& [reduce, width] : {std::pair{false, 2000}, std::pair{true, 1000}}) {
        defaults->setBool(reduce, "ErasquillReduceSnapshotScale");
        EXPECT_EQ(KRTErasquillEffectView::imageForErasquillEffect(snapshot, {0, 0, 10, 10}, {1000, 800}, 2)->decodedBitmap()->width, width);
    }
    // These defaults are shared with the other tests, and a setting left behind would change the
    // picture size for them as well.
    defaults->removeObject("ErasquillReduceSnapshotScale");

    auto effect = KRTErasquillEffectView::make(picture, {0, 0, 800, 800});
    outside::ui::Inspector ui(effect->view());
    EXPECT_EQ(ui.byId("ErasquillEffectView").exists(), true);
    bool done = false;
    effect->startEffectWithCompletion([&] { done = true; });
    // The advances add up. At 250 ms the fade is under way, at 550 ms the opacity has reached 0,
    // and by 1250 ms the completion has run. Being invisible therefore does not mean being
    // finished: the view stays in place for a while after its fade.
    scheduler.advance(std::chrono::milliseconds(250));
    EXPECT_LT(effect->opacity(), 1.0);
    EXPECT_GT(effect->opacity(), 0.0);
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_FALSE(done);
    scheduler.advance(std::chrono::milliseconds(700));
    EXPECT_TRUE(done);
    EXPECT_FALSE(ui.byId("ErasquillEffectView").exists()) << "the view removes itself";
}

// Where the particles of a frame are: how many pixels show, and how many of them lie outside
// the element's own box.
struct ErasquillDustCount {
    int shown = 0, outside = 0;
};
// Pixel positions are compared with the element's rect directly, so the frame must have one pixel
// per point. The tests ensure this by making the picture at scale 1.
ErasquillDustCount erasquillDustIn(const outside::ui::BitmapImage& frame, Rect element) {
    ErasquillDustCount count;
    // An invalid frame counts as no dust; its pixel data must not be touched.
    if (!frame.isValid()) return count;
    for (int y = 0; y < frame.pixelHeight; ++y)
        for (int x = 0; x < frame.pixelWidth; ++x)
            if ((*frame.rgba)[(static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pixelWidth) + static_cast<std::size_t>(x)) * 4 + 3] > 8) {
                // Counts pixels with an alpha above 8 of 255, so that nearly transparent remains
                // do not pass for dust.
                ++count.shown;
                // The far edges do not belong to the box. For {100, 300, 200, 100} the columns 100
                // to 299 and the rows 300 to 399 are inside.
                if (x < element.minX() || x >= element.maxX() || y < element.minY() || y >= element.maxY()) ++count.outside;
            }
    return count;
}

TEST(ErasquillEffectView, ThePictureDissolvesIntoDustThatDriftsAwayAndThins) {
    outside::dispatch::TestScheduler scheduler;
    const Rect element{100, 300, 200, 100};
    auto snapshot = outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(200, 100, 30, 90, 200));
    auto picture = KRTErasquillEffectView::imageForErasquillEffect(snapshot, element, {600, 600}, 1);
    // The frame rate is read while the view is being made, so the setting has to be in place
    // before make. It can go right afterwards, and the view still reports 30.
    outside::Defaults::standard()->setInteger(30, "ErasquillOverrideFPS");
    auto effect = KRTErasquillEffectView::make(picture, {0, 0, 600, 600});
    outside::Defaults::standard()->removeObject("ErasquillOverrideFPS");
    ASSERT_TRUE(effect->sceneIsSetUp()) << "the effect document is in the library's resources";
    EXPECT_EQ(effect->preferredFramesPerSecond(), 30);
    EXPECT_FALSE(effect->particleFrame().isValid()) << "nothing is drawn before the start";

    bool done = false;
    effect->startEffectWithCompletion([&] { done = true; });
    // Taken before the clock moves, so this is the starting state: more than 18000 of the
    // picture's 20000 pixels must show, with none outside the box.
    auto first = erasquillDustIn(effect->particleFrame(), element);
    EXPECT_GT(first.shown, 200 * 100 * 9 / 10) << "at first the dust is the picture";
    EXPECT_EQ(first.outside, 0);
    scheduler.advance(std::chrono::milliseconds(300));
    auto middle = erasquillDustIn(effect->particleFrame(), element);
    EXPECT_GT(middle.outside, 0) << "released dust has left the element's box";
    // The same as saying that the dust still inside the box, middle.shown - middle.outside, is
    // less than what was there at the start. The total may grow for a moment, as particles spread,
    // without failing this.
    EXPECT_LT(middle.shown, first.shown + middle.outside);
    // This makes 1100 ms since the start. The completion is still to come here and has run at 1200
    // ms, so the effect's full length lies between the two.
    scheduler.advance(std::chrono::milliseconds(800));
    auto late = erasquillDustIn(effect->particleFrame(), element);
    EXPECT_LT(late.shown, middle.shown / 4) << "the dust thins out";
    EXPECT_FALSE(done);
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(done);
    EXPECT_TRUE(effect->isRemoved());
}

TEST(ErasquillEffectView, APrewarmedWorldServesOneView) {
    outside::dispatch::TestScheduler scheduler;
    auto picture = KRTErasquillEffectView::imageForErasquillEffect(
        outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(20, 20, 0, 0, 0)), {0, 0, 20, 20}, {40, 40}, 1);
    KRTErasquillEffectView::prewarm();
    // Lets the prewarming finish. The first view made after this takes the prepared world, which
    // leaves none for the second.
    scheduler.runUntilIdle();
    auto first = KRTErasquillEffectView::make(picture, {0, 0, 40, 40});
    auto second = KRTErasquillEffectView::make(picture, {0, 0, 40, 40});
    EXPECT_TRUE(first->usedPrewarmedWorld());
    EXPECT_FALSE(second->usedPrewarmedWorld()) << "the second view loads its own";
    EXPECT_TRUE(first->sceneIsSetUp());
    EXPECT_TRUE(second->sceneIsSetUp());

    KRTErasquillEffectView::prewarm();
    // Discarded before the scheduler has run, so work still under way must not leave a world
    // behind when it finishes. The third view then has to load its own.
    KRTErasquillEffectView::discardPrewarmedContent();
    scheduler.runUntilIdle();
    auto third = KRTErasquillEffectView::make(picture, {0, 0, 40, 40});
    EXPECT_FALSE(third->usedPrewarmedWorld());
    EXPECT_TRUE(third->sceneIsSetUp());

    // A picture without pixels sets up no scene, yet the view still fades and goes.
    auto empty = KRTErasquillEffectView::make(nullptr, {0, 0, 40, 40});
    EXPECT_FALSE(empty->sceneIsSetUp());
    bool done = false;
    empty->startEffectWithCompletion([&] { done = true; });
    scheduler.advance(std::chrono::milliseconds(1200));
    EXPECT_TRUE(done);
    // Leaves no prepared world for a test that runs later and expects a view to load its own.
    KRTErasquillEffectView::discardPrewarmedContent();
    scheduler.runUntilIdle();
}

// A hidden element with the given addresses, geometry, position and anchored edges.
KRTErasquillElementPtr erasquillHiddenElement(std::set<std::string> urls, Rect geometry = {}, std::int64_t position = 0, std::uint64_t anchor = 0,
                                              bool global = false) {
    // The action's type is suppress-painting for global and per-site elements alike. The validator
    // cases below still expect per-site elements in the display-none list, so there the global
    // flag decides the list and not this type.
    auto element = std::make_shared<KRTErasquillElement>(std::make_shared<KRTUserDefinedContentBlockerAction>(".ad", "suppress-painting", global));
    element->mediaAndLinkURLs = std::move(urls);
    element->geometry = geometry;
    element->positionType = position;
    element->anchor = anchor;
    return element;
}

TEST(ErasquillTargetingResult, AddressesAreComparedWithoutQueriesGlobalElementsFirst) {
    auto target = erasquillTarget({0, 0, 100, 50}, 0, ".ad");
    // The two entries reduce to one address: the query is cut off and "not a url" is left out.
    // That is why an element holding just a.png with another query counts as Equal, and one
    // holding a.png and b.png as Contained.
    target.mediaAndLinkURLs = {"https://cdn.example/a.png?x=1", "not a url"};
    struct Case {
        const char* name;
        std::vector<KRTErasquillElementPtr> elements;
        KRTElementTargetingURLSimilarity expected;
        int matchedIndex;  // -1: none
    };
    auto equalGlobal = erasquillHiddenElement({"https://cdn.example/a.png?x=2"}, {}, 0, 0, true);
    auto superset = erasquillHiddenElement({"https://cdn.example/a.png", "https://cdn.example/b.png"});
    auto unrelated = erasquillHiddenElement({"https://other.example/"});
    const Case cases[] = {
        {"equal beats a superset seen first", {superset, equalGlobal}, KRTElementTargetingURLSimilarity::Equal, 1},
        {"contained only", {unrelated, superset}, KRTElementTargetingURLSimilarity::Contained, 1},
        {"nothing alike", {unrelated}, KRTElementTargetingURLSimilarity::NotContained, -1},
    };
    for (const auto& c : cases) {
        KRTElementTargetingResult result(target, c.elements[0]);
        // Starts at 1 because the constructor has already taken the first element.
        for (std::size_t i = 1; i < c.elements.size(); ++i) result.addElement(c.elements[i]);
        KRTErasquillElementPtr matched;
        EXPECT_EQ(result.computeURLSimilarity(matched), c.expected) << c.name;
        EXPECT_EQ(matched, c.matchedIndex < 0 ? nullptr : c.elements[c.matchedIndex]) << c.name;
    }
    KRTElementTargetingResult empty(erasquillTarget({0, 0, 10, 10}, 0, ".x"), erasquillHiddenElement({}));
    KRTErasquillElementPtr matched;
    // Two empty sets of addresses have an answer of their own, so a caller can tell "both have
    // none" from a real match of addresses.
    EXPECT_EQ(empty.computeURLSimilarity(matched), KRTElementTargetingURLSimilarity::EqualAndEmpty);
    EXPECT_FALSE(empty.isBackedByGlobalAction());
    KRTElementTargetingResult global(target, equalGlobal);
    EXPECT_TRUE(global.isBackedByGlobalAction());
}

// Sizes are first cut to the view and then compared. For a width of 300 the allowance is 45, so
// 345 passes and 348 does not. Sizes of 5000 by 3000 and 1100 by 900 both become 1000 by 800 and
// match. Position type and anchored edges must be equal, and a side of 0 rules out a match even
// when both rects have it.
TEST(ErasquillTargetingResult, GeometryMatchesWithinFifteenPercentOfTheClampedSize) {
    const outside::imaging::Size view{1000, 800};
    struct Case {
        const char* name;
        Rect target;
        Rect element;
        std::int64_t elementPosition;
        std::uint64_t elementAnchor;
        bool similar;
    };
    const Case cases[] = {
        {"same size", {0, 0, 300, 100}, {0, 0, 300, 100}, 4, 2, true},
        {"fifteen percent wider", {0, 0, 300, 100}, {0, 0, 345, 100}, 4, 2, true},
        {"sixteen percent wider", {0, 0, 300, 100}, {0, 0, 348, 100}, 4, 2, false},
        {"both larger than the view", {0, 0, 5000, 3000}, {0, 0, 1100, 900}, 4, 2, true},
        {"other position type", {0, 0, 300, 100}, {0, 0, 300, 100}, 2, 2, false},
        {"other anchored edges", {0, 0, 300, 100}, {0, 0, 300, 100}, 4, 8, false},
        {"target without height", {0, 0, 300, 0}, {0, 0, 300, 0}, 4, 2, false},
        {"element without width", {0, 0, 300, 100}, {0, 0, 0, 100}, 4, 2, false},
    };
    for (const auto& c : cases) {
        auto target = erasquillTarget(c.target, 4, ".banner");
        // The target keeps position type 4 and edge 2 throughout; the table varies the element's
        // side.
        target.offsetEdges = 2;
        KRTElementTargetingResult result(target, erasquillHiddenElement({}, c.element, c.elementPosition, c.elementAnchor));
        EXPECT_EQ(result.hasSimilarGeometryInView(view), c.similar) << c.name;
    }
}

// Runs one validation pass over `elements` against a page whose selector requests answer
// `found` for every selector group (other requests answer nothing).
struct ErasquillPass {
    std::vector<std::string> displayNone, paint, reveal;
};
// `visual` none: the pass reads the feature switch.
ErasquillPass runErasquillPass(std::vector<KRTErasquillElementPtr> elements, std::vector<KRTErasquillTargetedElement> found, std::optional<bool> visual,
                               std::vector<KRTErasquillTargetedElement> excluded = {}) {
    outside::dispatch::TestScheduler scheduler;
    auto targeting = std::make_shared<KRTErasquillTargeting>();
    targeting->webViewBounds = kErasquillWebView;
    // The answer comes later, through the main queue, and not from within the call. The lambda
    // keeps its own copy of the targets because it may be asked more than once, for several
    // selector groups.
    targeting->targetsForSelectors = [found](const auto&, KRTErasquillTargeting::Answer answer) {
        outside::dispatch::Queue::main()->async([found, answer] { answer(found); });
    };
    ErasquillPass pass;
    bool completed = false;
    auto names = [](const std::vector<KRTErasquillTargetedElement>& targets) {
        std::vector<std::string> out;
        // Needs at least one selector per target, which erasquillTarget provides.
        for (const auto& t : targets) out.push_back(t.selectors.front());
        return out;
    };
    // An empty function in the last argument stands for "not specified" and differs from one that
    // returns false: the first makes the pass look at the feature switch, the second turns the
    // visual check off.
    auto validator = KRTErasquillValidator::make(targeting, std::move(elements), std::move(excluded), [&](KRTErasquillValidator& v) {
        completed = true;
        pass = {names(v.targetsToHideUsingDisplayNone()), names(v.targetsToHideUsingPaintAvoidance()), names(v.targetsToReveal())};
    }, visual ? std::function<bool()>([visual] { return *visual; }) : nullptr);
    scheduler.runUntilIdle();
    // Without this check, a pass that did not finish would return three empty lists and look like
    // one that had nothing to hide or reveal.
    EXPECT_TRUE(completed);
    return pass;
}

TEST(ErasquillValidator, CandidatesAreHiddenRevealedOrKeptByTheirLooks) {
    using Names = std::vector<std::string>;
    // The remembered look that candidates are measured against: 300 by 100 with the text "Buy
    // now", belonging to a per-site action unless a case asks for a global one.
    auto hiddenAd = [](bool global = false) {
        auto element = erasquillHiddenElement({}, {0, 0, 300, 100}, 0, 0, global);
        element->renderTreeText = "Buy now";
        element->allSelectorsIncludingShadowHosts = {{{".ad"}}};
        return element;
    };
    auto candidate = [](const char* selector, Rect bounds, std::string text, bool alreadyHidden) {
        auto t = erasquillTarget(bounds, 0, selector, false, std::move(text));
        // Marks a candidate that is hidden at the moment. The cases that end in a reveal all start
        // from this state.
        t.isInVisibilityAdjustmentSubtree = alreadyHidden;
        return t;
    };
    // Same size and text: hidden again, by a rule for a per-site action, painted out for a global one.
    auto same = runErasquillPass({hiddenAd()}, {candidate(".same", {0, 0, 310, 100}, "Buy now", false)}, true);
    EXPECT_EQ(same.displayNone, Names{".same"});
    EXPECT_EQ(runErasquillPass({hiddenAd(true)}, {candidate(".same", {0, 0, 310, 100}, "Buy now", false)}, true).paint, Names{".same"});
    // Already hidden but now twice as tall, or with other text: revealed.
    auto changed = runErasquillPass({hiddenAd()}, {candidate(".tall", {0, 0, 300, 200}, "Buy now", true), candidate(".text", {1, 0, 300, 100}, "Other", true)}, true);
    EXPECT_EQ(changed.reveal, (Names{".tall", ".text"}));
    EXPECT_TRUE(changed.displayNone.empty());
    // Without the visual similarity check, what is already hidden stays hidden untested.
    auto unchecked = runErasquillPass({hiddenAd()}, {candidate(".tall", {0, 0, 300, 200}, "Buy now", true)}, false);
    EXPECT_EQ(unchecked.displayNone, Names{".tall"});
    EXPECT_TRUE(unchecked.reveal.empty());
    // A changed part of an element confirmed elsewhere on the page stays hidden.
    auto partial = runErasquillPass({hiddenAd()}, {candidate(".same", {0, 0, 300, 100}, "Buy now", false), candidate(".part", {2, 0, 300, 20}, "x", true)}, true);
    EXPECT_EQ(partial.displayNone, (Names{".same", ".part"}));
    EXPECT_TRUE(partial.reveal.empty());
    // Nearby and excluded candidates are no candidates.
    auto nearby = candidate(".near", {0, 0, 300, 100}, "Buy now", false);
    nearby.isNearbyTarget = true;
    auto excluded = candidate(".excluded", {3, 0, 300, 100}, "Buy now", false);
    // Both candidates have the remembered size and text and would be hidden on their looks, so the
    // three empty lists show that they were dropped before that comparison.
    auto skipped = runErasquillPass({hiddenAd()}, {nearby, excluded}, true, {excluded});
    EXPECT_TRUE(skipped.displayNone.empty() && skipped.paint.empty() && skipped.reveal.empty());
    // Left to itself a pass follows the feature switch, on unless turned off.
    const auto tall = candidate(".tall", {0, 0, 300, 200}, "Buy now", true);
    EXPECT_EQ(runErasquillPass({hiddenAd()}, {tall}, std::nullopt).reveal, Names{".tall"});
    vx_defaults()->setBool(false, "KRTErasquillRequiresVisualSimilarity");
    const auto switchedOff = runErasquillPass({hiddenAd()}, {tall}, std::nullopt);
    // Removed before the results are checked, so the switch is off for just the one pass above and
    // later passes see the default again.
    vx_defaults()->removeObject("KRTErasquillRequiresVisualSimilarity");
    EXPECT_EQ(switchedOff.displayNone, Names{".tall"});
    EXPECT_TRUE(switchedOff.reveal.empty());
}

}  // namespace
