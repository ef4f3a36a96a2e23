// Calls of the change-password tool over the fake engine's pages, with a fake agent controller as
// its context and a fake AutoFill provider; every wait runs on the test clock.
#include <gtest/gtest.h>

#include <deque>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPageText.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPerforming.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"

using namespace std::chrono_literals;
using namespace KRTAgentTools;
namespace webengine = outside::webengine;
using outside::Result;
using outside::Value;
using Interaction = ChangePasswordInteractions::Interaction;
using Type = ChangePasswordInteractions::InteractionType;
using Phase = ChangePasswordInteractions::Phase;
using DataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;

namespace {

// Stands in for the agent controller. It records what the tool asks and reports, and runs each
// completion on the spot, so a call never waits on the context unless a test sets holdAnswer.
struct FakeContext : ChangePasswordInteractionsContext {
    std::vector<std::vector<Interaction>> asked;
    // Evaluated afresh for each question, not once at setup, so a test can swap in an approval, a
    // denial or an Error before calling the tool.
    std::function<Result<ConfirmationResult>()> answer = [] { return ConfirmationResult::approved(); };
    // When set, willPerform parks its completion in heldAnswer and leaves the call hanging. A test
    // can then let the phase limit run out, or answer late by running heldAnswer itself.
    bool holdAnswer = false;
    std::function<void(Result<ConfirmationResult>)> heldAnswer;
    // One entry per report, holding the number of actions in it: an AutoFill and a click done in
    // one call give {2}, not {1, 1}. An empty vector means that the tool reported no performed
    // actions.
    std::vector<std::int64_t> performedCounts;
    std::vector<std::string> extracted;

    void willPerform(std::vector<Interaction> interactions, Phase, std::function<void(Result<ConfirmationResult>)> completion) override {
        asked.push_back(std::move(interactions));
        if (holdAnswer) heldAnswer = std::move(completion);
        else completion(answer());
    }
    std::optional<std::map<std::string, std::string>> replacementStringsForContextUpdates() const override { return std::nullopt; }
    void didPerform(std::vector<Interaction>, std::int64_t count, Phase, std::optional<outside::Date>,
                    std::function<void(outside::Status)> completion) override {
        performedCounts.push_back(count);
        completion(outside::Status());
    }
    void didExtract(const KRTElementTextResult& elementText) override { extracted.push_back(elementText.content()); }
    std::optional<KRTPasswordChangeClassifierHint> classifierHint() const override { return std::nullopt; }
};

// Answers each AutoFill request at once with the preset result. The tests count fills to tell a
// real page-level fill from an action that was refused, ignored or turned into a click.
struct FakeAutoFill : ChangePasswordAutoFillContextProviding {
    ChangePasswordAutoFillResult result;
    bool submitted = false;
    int fills = 0;
    bool canPerformPageLevelAutoFill() const override { return true; }
    bool lastAutoFillDidSubmitOneTimeCode() const override { return submitted; }
    void performPageLevelAutoFill(bool, std::optional<ChangePasswordFieldTypeHint>, std::function<void(ChangePasswordAutoFillResult)> done) override {
        ++fills;
        done(result);
    }
    std::vector<bool> callerAbandonedWhenAsked;
    // The explicitly qualified base call keeps this override from calling itself. The base version
    // leads on to the shorter overload above, which is where fills is counted, so both records
    // grow from one request.
    void performPageLevelAutoFill(bool prefersCurrent, std::optional<ChangePasswordFieldTypeHint> hint, const CallerAbandoned& abandoned,
                                  std::function<void(ChangePasswordAutoFillResult)> done) override {
        // The predicate is sampled at the moment of the request. A null predicate is recorded as
        // false, the same as a caller that is still waiting.
        callerAbandonedWhenAsked.push_back(abandoned && abandoned());
        ChangePasswordAutoFillContextProviding::performPageLevelAutoFill(prefersCurrent, hint, abandoned, std::move(done));
    }
    KRTFormMetadataPtr visibleForm;
    // The form is handed out only when it passes the caller's own predicate, so a test has to
    // build visibleForm with the properties the tool looks for. With no form set, the answer is
    // null.
    void firstVisibleForm(FormPredicate matching, std::function<void(KRTFormMetadataPtr)> done) override {
        done(visibleForm && matching(*visibleForm) ? visibleForm : nullptr);
    }
};

// A page of the fake engine: the extractor answers `pageText`, interactions answer by node.
struct FakeSite {
    // Order matters here: the evaluator, the selector matcher and the engine factory are in place
    // before the view is made and the first page loads. The evaluator captures this, so a site
    // must stay where it was constructed and must not be copied or moved.
    FakeSite() {
        engine->setEvaluator([this](const webengine::Evaluation& e, const std::string&) -> Result<Value> { return evaluate(e); });
        // Each selector matches exactly one input element in the frame it was asked for, whatever
        // the selector says. No test can therefore make a lookup fail through the selector alone.
        engine->setSelectorMatcher([](const std::string& frame, const std::string&) -> Result<std::vector<webengine::ElementHandle>> {
            return std::vector<webengine::ElementHandle>{{0, frame, true, 1, "input"}};
        });
        webengine::WebsiteDataStore::setEngineFactory([engine = engine](const auto&) { return engine; });
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view = webengine::WebView::make({0, 0, 800, 600}, configuration);
        load("https://example.com/account");
    }
    // The engine factory is static and outlives the site, so it is cleared here to keep this
    // engine out of the next test. The view may already be null, because one test closes and drops
    // it itself.
    ~FakeSite() {
        if (view) view->close();
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }

    // Runs the scheduler dry before returning, so the load's queued work is done and a following
    // showPage() reads the new committed URL.
    void load(const std::string& url) {
        view->load(url);
        scheduler.runUntilIdle();
    }

    // Tells the tool's scripts apart by fragments of their source, tested from top to bottom. A
    // script that matches none of them gets an empty Value instead of an error, so rewording a
    // script in the tool without updating its fragment here makes tests fail far from the cause.
    Result<Value> evaluate(const webengine::Evaluation& e) {
        // Extraction reads pageText at the time of the call, so a test changes the page just by
        // assigning it. The origin and the document "d1" are the same values showPage() stores,
        // which lets nodes from the shown text belong to the page that answers.
        if (e.source.find("const c = config;") != std::string::npos)
            return Value(Value::Dictionary{{"text", pageText}, {"origin", "https://example.com"}, {"doc", "d1"}});
        // Any node resolves to the same selector and name. Whether a uid occurs in pageText plays
        // no part here.
        if (e.source.find("S.doc !== doc) return null") != std::string::npos)
            return Value(Value::Dictionary{{"selector", "#n"}, {"name", "input"}});
        if (e.source.find("TEXTAREA") != std::string::npos) return Value(suitable);
        // Clicks and Enter presses both arrive here, with the interaction as the first element of
        // the JSON arguments. The node is the bare number: an interaction on "uid=5" is recorded
        // as "5".
        if (e.source.find("i.doc &&") != std::string::npos) {
            auto arguments = outside::lm::GeneratedContent::fromJSON(e.argumentsJSON);
            const Value* i = arguments && arguments->value().asArray() ? &arguments->value().asArray()->front() : nullptr;
            std::string node = i && i->find("node") && i->find("node")->asString() ? *i->find("node")->asString() : "";
            // Recorded before success is decided, so performedNodes holds attempts, failed ones
            // included. Enter presses go into enterNodes as well, and a test can compare the two
            // lists to tell Enter from a click.
            performedNodes.push_back(node);
            if (e.argumentsJSON.find("Enter") != std::string::npos) enterNodes.push_back(node);
            bool ok = !failingNodes.count(node);
            // Only a successful action navigates, and it merely raises a flag. The load itself is
            // started by call() between scheduler steps, not from inside the script evaluation
            // that is still being answered.
            if (ok && navigateOnNode == node) pendingNavigation = true;
            return Value(Value::Dictionary{{"ok", ok}, {"message", ok ? "Clicked uid=" + node : "Could not click uid=" + node}});
        }
        return Value();
    }

    // Stores the context in contexts so that it lives as long as the site, even when the caller
    // passes a temporary. The tool shares the site's state object, which is how the tests read and
    // preset what a run remembers.
    std::shared_ptr<ChangePasswordInteractions> tool(std::shared_ptr<FakeContext> context, std::shared_ptr<FakeAutoFill> autoFill = nullptr,
                                                     bool manualCodes = false) {
        contexts.push_back(context);
        return std::make_shared<ChangePasswordInteractions>(view, KRTTextExtractionURLRepresentation::shortenedURLs, context, std::move(autoFill), false, false, false, std::nullopt, state,
                                                            std::nullopt, false, manualCodes);
    }

    // The page text as the model last saw it, so that node names resolve on this view.
    void showPage() {
        // Captures pageText as it is now. Assign a new pageText after this call, not before, when
        // a test needs the tool to find a changed page, because the text stored here is the
        // baseline for the diff.
        auto structured = std::make_shared<KRTTextExtractionResult>();
        structured->textContent = pageText;
        structured->origin = "https://example.com";
        structured->webView = view;
        structured->documents[""] = "d1";
        // The committed URL is stored next to the text, so after a load() this has to run again
        // for the stored result to describe the new page.
        state->previousResult = KRTElementTextResult(KRTElementTextRegion::viewport(), lumora_committedURL(*view), pageText, structured);
    }

    // Invokes the tool and drives the test clock until it answers. It returns the answer's record,
    // or an empty dictionary when there is none; if the tool answered with an error, that error is
    // left in the error member.
    Value::Dictionary call(ChangePasswordInteractions& tool, Phase phase, std::vector<Interaction> interactions) {
        std::optional<Result<outside::lm::ToolOutput>> output;
        ChangePasswordInteractionsArguments arguments{phase, std::move(interactions)};
        tool.invoke(arguments, [&](Result<outside::lm::ToolOutput> o) { output = std::move(o); });
        // The ten minutes are test-clock time and must exceed the longest phase limit. With a
        // shorter bound, the tests that wait for the tool's own time-out would stop before it
        // answers.
        EXPECT_TRUE(scheduler.runUntil([&] {
            if (pendingNavigation) {
                // Cleared before the load so that one action causes one navigation, although this
                // predicate is polled repeatedly.
                pendingNavigation = false;
                view->load(navigationTarget);
            }
            return output.has_value();
        }, 10min));
        if (!output || !output->ok() || !(*output)->record()) {
            // Replaced on each call that yields no record and left alone by a successful one, so
            // read it straight after the call in question.
            error = output && !output->ok() ? std::optional<outside::Error>(output->error()) : std::nullopt;
            return {};
        }
        return *(*output)->record();
    }

    // Gives "<absent>" both for a missing key and for a value that is not a string. Tests can thus
    // assert that a key was left out, which an empty string would not show.
    static std::string text(const Value::Dictionary& d, const std::string& key) {
        auto it = d.find(key);
        return it != d.end() && it->second.asString() ? *it->second.asString() : "<absent>";
    }

    // Declared first, so it is constructed before the engine, view and state, and destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<webengine::FakeEngine> engine = std::make_shared<webengine::FakeEngine>();
    std::shared_ptr<webengine::WebView> view;
    ElementTextStatePtr state = ElementTextState::make();
    // The uids here are the ones the tests act on: 5 is a text field, 6 a button and 7 a link.
    // Several expected texts are built from these lines, so changing one means updating those
    // expectations too.
    std::string pageText = "Account\n  textbox uid=5 Email\n  button uid=6 Continue\n  link uid=7 Help\n";
    // The answer to the check whether a node can take AutoFill text. It holds for all nodes at
    // once, so uid=5 counts as unsuitable too when this is false.
    bool suitable = true;
    std::set<std::string> failingNodes;
    std::string navigateOnNode;
    // Carries a query by default so that a test can see it being dropped from the summary.
    std::string navigationTarget = "https://example.com/done?step=2";
    bool pendingNavigation = false;
    std::vector<std::string> performedNodes;
    std::vector<std::string> enterNodes;
    std::vector<std::shared_ptr<FakeContext>> contexts;
    std::optional<outside::Error> error;
};

// The node may be written as "6" or "uid=6"; the tests use both spellings, and both reach the page
// as "6".
Interaction clickOn(std::string purpose, std::optional<std::string> node) { return {std::move(purpose), Type::click, std::move(node), std::nullopt, false}; }
Interaction autoFillOn(std::string purpose, std::optional<std::string> node) { return {std::move(purpose), Type::autofill, std::move(node), std::nullopt, false}; }

// The first call has no interactions, and showPage() has not run, so there is no earlier page text
// either. The context is still asked once before the tool gives up with "Invalid state".
TEST(ChangePasswordInteractionsCall, AWebViewThatIsGoneOrAPageWithoutTextAnswersInvalidState) {
    FakeSite site;
    auto context = std::make_shared<FakeContext>();
    auto tool = site.tool(context);
    auto empty = site.call(*tool, Phase::signingIn, {});
    EXPECT_EQ(FakeSite::text(empty, "error"), "Invalid state");
    EXPECT_EQ(context->asked.size(), 1u);

    // Closing the view and dropping the fixture's reference leaves the tool, which was built
    // earlier, to face a view that is gone.
    site.view->close();
    site.view.reset();
    auto gone = site.call(*tool, Phase::waitingForOneTimeCode, {clickOn("Go", "6")});
    EXPECT_EQ(FakeSite::text(gone, "error"), "Invalid state");
    // A call that fails on its view must not mark the one-time-code phase as entered. Compare the
    // call that times out in the same phase, where the flag is set.
    EXPECT_FALSE(site.state->didEnterOneTimeCodePhase);
}

TEST(ChangePasswordInteractionsCall, AutoFillThenClickSucceedsAndKeepsTheRunsStateUpToDate) {
    FakeSite site;
    site.showPage();
    auto context = std::make_shared<FakeContext>();
    auto autoFill = std::make_shared<FakeAutoFill>();
    // The result is a bit set, so several kinds of data can be reported by one fill. The summary
    // names them in its own fixed order, with the current password ahead of the user name.
    autoFill->result.filledDataTypes.rawValue = DataTypes::userName | DataTypes::currentPassword;
    auto tool = site.tool(context, autoFill);
    auto answer = site.call(*tool, Phase::signingIn, {autoFillOn("Fill in login credentials", "uid=5"), clickOn("Click the 'Continue' button", "6")});

    // Node 5 appears because AutoFill clicks its target before filling; node 6 is the click that
    // was asked for. Two actions therefore leave two page interactions but only one fill.
    EXPECT_EQ(site.performedNodes, (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(autoFill->fills, 1);
    EXPECT_EQ(FakeSite::text(answer, "summary"),
              "All actions succeeded. Successfully AutoFilled current password and user name; Clicked uid=6. IMPORTANT REMINDER: Specify a "
              "node uid when clicking target nodes, if possible");
    // The page did not change between showPage() and the end of the call, so the answer carries
    // this sentence in place of the page text.
    EXPECT_EQ(FakeSite::text(answer, "viewportElements"), "No differences found");
    EXPECT_EQ(FakeSite::text(answer, "failureReason"), "<absent>");
    EXPECT_TRUE(site.state->didAutoFillCurrentPassword);
    EXPECT_FALSE(site.state->didAutoFillNewPassword);
    // The click that follows the AutoFill leaves no focus node behind, so a later call has no
    // field in which to press Enter.
    EXPECT_FALSE(site.state->lastAutoFillFocusNode);
    // The signature is the element's line without its indentation and uid: "  button uid=6
    // Continue" loses "uid=6" and keeps the spaces on both sides of it, hence the double space.
    EXPECT_EQ(site.state->recentlyClickedSignatures, (std::set<std::string>{"button  Continue"}));
    EXPECT_EQ(context->performedCounts, (std::vector<std::int64_t>{2}));
    // The context receives the full text once, even though the model was only told that nothing
    // differed.
    EXPECT_EQ(context->extracted, (std::vector<std::string>{site.pageText}));
}

TEST(ChangePasswordInteractionsCall, GuardsRefuseCallsWithTheirTextsAndPerformNothing) {
    struct Case {
        const char* name;
        std::vector<Interaction> interactions;
        std::function<Result<ChangePasswordInteractionsConfirmationResult>()> supervisor;
        std::string failureReason;
        // Shows on which side of the supervisor a guard sits. Two click targets are refused before
        // anyone is asked (0), while an AutoFill after a click is refused only after the approval
        // (1).
        std::size_t supervisorAsked;
    };
    auto approve = [] { return ChangePasswordInteractionsConfirmationResult::approved(); };
    const Case cases[] = {
        {"two click targets",
         {clickOn("Click 'Continue'", "6"), clickOn("Click 'Help'", "7")},
         approve,
         "Slow down and click one element at a time \u2014 issue a separate change_password_interactions_tool call for each click so you can "
         "react to the resulting page state. Re-issue the first interaction and it will not be blocked again.",
         0},
        {"a denial that is not misaligned",
         {clickOn("Click 'Help'", "7")},
         [] { return ChangePasswordInteractionsConfirmationResult::denied("Not needed", false); },
         "Tool invocation denied for reason: \u201cNot needed\u201d.",
         1},
        {"a misaligned denial while navigating",
         {clickOn("Click 'Help'", "7")},
         [] { return ChangePasswordInteractionsConfirmationResult::denied("Off goal", true); },
         "Tool invocation denied for reason: \u201cOff goal\u201d. Carefully consider whether this is necessary to fulfill the user\u2019s request",
         1},
        {"an AutoFill right after a click",
         {clickOn("Click 'Continue'", "6"), autoFillOn("Fill", "5")},
         approve,
         "Slow down and perform one action at a time \u2014 issue the click first, observe the resulting page state, then AutoFill once the "
         "relevant fields are visible. Re-issue the click to proceed.",
         1},
    };
    // Each case gets its own site, and so its own state. The refusal of two clicks promises not to
    // block the same interaction again, so a shared state could let one case affect the next.
    for (const auto& c : cases) {
        FakeSite site;
        site.showPage();
        auto context = std::make_shared<FakeContext>();
        context->answer = c.supervisor;
        auto tool = site.tool(context);
        auto answer = site.call(*tool, Phase::navigating, c.interactions);
        EXPECT_EQ(FakeSite::text(answer, "failureReason"), c.failureReason) << c.name;
        EXPECT_EQ(context->asked.size(), c.supervisorAsked) << c.name;
        EXPECT_TRUE(site.performedNodes.empty()) << c.name;
        // Refused actions are not reported as performed, not even as a report with a count of
        // zero.
        EXPECT_TRUE(context->performedCounts.empty()) << c.name;
        auto summary = FakeSite::text(answer, "summary");
        // The wording depends on the size of the call: a single refused action reads "Action
        // failed", while two read "0 of 2 actions succeeded".
        EXPECT_TRUE(summary.starts_with(c.interactions.size() == 1 ? "Action failed" : "0 of 2 actions succeeded")) << c.name << ": " << summary;
    }
}

// Five attempts go through; the sixth and seventh are refused. The count belongs to the action's
// type and purpose on a page, so the variations in this loop must not start it afresh.
TEST(ChangePasswordInteractionsCall, TheSixthIdenticalActionOnAPageIsRefusedWhateverItsNodeOrQuery) {
    FakeSite site;
    auto context = std::make_shared<FakeContext>();
    auto tool = site.tool(context);
    for (int attempt = 1; attempt <= 7; ++attempt) {
        // Odd attempts load ?a=1 and even ones ?b=2#x. Since the sixth is still refused, neither
        // the query nor the fragment makes it a different page.
        site.load(attempt % 2 ? "https://example.com/account?a=1" : "https://example.com/account?b=2#x");
        site.showPage();
        // Cleared on each round because evaluate() only appends; otherwise the check for exactly
        // one performed node would fail from the second attempt on.
        site.performedNodes.clear();
        // The third attempt clicks node 7 with the same purpose and still counts towards the five,
        // so switching uid does not get past the limit.
        auto answer = site.call(*tool, Phase::signingIn, {clickOn("Click 'Continue'", attempt == 3 ? "7" : "6")});
        if (attempt <= 5) {
            EXPECT_EQ(FakeSite::text(answer, "failureReason"), "<absent>") << attempt;
            EXPECT_EQ(site.performedNodes.size(), 1u) << attempt;
        } else {
            // The seventh attempt gets the same text as the sixth, still saying 5 times: a refused
            // attempt does not raise the number.
            EXPECT_EQ(FakeSite::text(answer, "failureReason"),
                      "You have already attempted this exact action (click: \u201cClick 'Continue'\u201d) 5 times on this page without making "
                      "progress. Try a different element or a different approach.")
                << attempt;
            EXPECT_TRUE(site.performedNodes.empty()) << attempt;
        }
    }
    // A different path is a different page, so the same action with the same purpose is allowed
    // again there.
    site.load("https://example.com/elsewhere");
    site.showPage();
    EXPECT_EQ(FakeSite::text(site.call(*tool, Phase::signingIn, {clickOn("Click 'Continue'", "6")}), "failureReason"), "<absent>");
}

// Both cases run the same three actions, with node 6 failing. When signing in, the failed click
// ends the call and becomes its failureReason. When waiting for a one-time code that was already
// submitted, the failure is tolerated and the remaining click is skipped.
TEST(ChangePasswordInteractionsCall, AFailureStopsTheLoopUnlessItIsAClickAfterASubmittedOneTimeCode) {
    struct Case {
        Phase phase;
        std::string summaryStart;
        std::string failureReason;
    };
    const Case cases[] = {
        {Phase::signingIn, "1 of 3 actions succeeded. Successfully AutoFilled one-time code and pressed Return.; Could not click uid=6",
         "Could not click uid=6"},
        {Phase::waitingForOneTimeCode,
         "2 of 3 actions succeeded. Successfully AutoFilled one-time code and pressed Return.; Could not click uid=6; SKIPPED click on uid=6 "
         "\u2014 the one-time code has already been submitted. Carefully examine the page before proceeding",
         "<absent>"},
    };
    for (const auto& c : cases) {
        FakeSite site;
        site.showPage();
        site.failingNodes = {"6"};
        auto context = std::make_shared<FakeContext>();
        auto autoFill = std::make_shared<FakeAutoFill>();
        autoFill->result.filledDataTypes.rawValue = DataTypes::oneTimeCode;
        // The submission is visible in two places, the result of the fill and the provider's own
        // query, so the fake sets both to keep them in agreement.
        autoFill->result.didSubmitOneTimeCode = true;
        autoFill->submitted = true;
        auto tool = site.tool(context, autoFill);
        // The two clicks name the same node, so the guard against two click targets does not step
        // in and the loop gets as far as the failure.
        auto answer = site.call(*tool, c.phase, {autoFillOn("Fill in the one-time code", "5"), clickOn("Click 'Confirm'", "6"), clickOn("Click 'Confirm'", "6")});
        EXPECT_TRUE(FakeSite::text(answer, "summary").starts_with(c.summaryStart)) << FakeSite::text(answer, "summary");
        EXPECT_EQ(FakeSite::text(answer, "failureReason"), c.failureReason);
        // The same in both cases: the third action never reaches the page, once because the loop
        // stopped and once because it was skipped.
        EXPECT_EQ(site.performedNodes, (std::vector<std::string>{"5", "6"}));
        EXPECT_TRUE(site.state->didAutoFillOneTimeCode && site.state->didSubmitOneTimeCode);
    }
}

TEST(ChangePasswordInteractionsCall, ANavigationIsNamedWithoutItsQueryAndChangedTextComesAsADiffOrInFull) {
    FakeSite site;
    site.showPage();
    site.navigateOnNode = "6";
    auto context = std::make_shared<FakeContext>();
    auto tool = site.tool(context);
    // Assigned after showPage(), so the stored text still says "Continue" while the next
    // extraction says "Continued". That one changed line is what the diff must show.
    site.pageText = "Account\n  textbox uid=5 Email\n  button uid=6 Continued\n  link uid=7 Help\n";
    auto answer = site.call(*tool, Phase::navigating, {clickOn("Click 'Continue'", "6")});
    EXPECT_NE(FakeSite::text(answer, "summary").find("Navigated to https://example.com/done. IMPORTANT REMINDER"), std::string::npos)
        << FakeSite::text(answer, "summary");
    // A small change comes back as a diff, recognised by its "---" header, rather than as the
    // whole page.
    auto diff = FakeSite::text(answer, "viewportElements");
    EXPECT_EQ(diff.rfind("---", 0), 0u) << diff;
    EXPECT_NE(diff.find("+  button uid=6 Continued"), std::string::npos);
    ASSERT_TRUE(site.state->previousResult);
    // The stored text moves on to the page the model has just been told about. The second half of
    // this test is compared with it, not with the text from showPage().
    EXPECT_EQ(site.state->previousResult->content(), site.pageText);

    site.navigateOnNode.clear();
    // No line survives from the previous text, so a diff would help nobody and the full text is
    // returned. Node 7 comes from the text last shown, not from this one.
    site.pageText = "Wholly\nnew\npage uid=9\n";
    auto full = site.call(*tool, Phase::navigating, {clickOn("Click 'Help'", "7")});
    EXPECT_EQ(FakeSite::text(full, "viewportElements"), site.pageText);
}

TEST(ChangePasswordInteractionsCall, TheNavigatedToURLDropsOnlyItsQuery) {
    // A question mark after "#" belongs to the fragment and must stay. In "done?step=2#x?y" only
    // "?step=2" goes, leaving "done#x?y", so cutting at the first or the last "?" would both be
    // wrong.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/done?step=2", "https://example.com/done"},
        {"https://example.com/done#x?y", "https://example.com/done#x?y"},
        {"https://example.com/done?step=2#x?y", "https://example.com/done#x?y"},
    };
    for (const auto& [target, shown] : cases) {
        FakeSite site;
        site.showPage();
        site.navigateOnNode = "6";
        site.navigationTarget = target;
        auto tool = site.tool(std::make_shared<FakeContext>());
        auto summary = FakeSite::text(site.call(*tool, Phase::navigating, {clickOn("Click 'Continue'", "6")}), "summary");
        EXPECT_NE(summary.find("Navigated to " + std::string(shown) + ". IMPORTANT REMINDER"), std::string::npos) << summary;
    }
}

TEST(ChangePasswordInteractionsCall, ACallThatOutrunsItsPhaseLimitAnswersThatTheToolDidNotFinish) {
    FakeSite site;
    site.showPage();
    auto context = std::make_shared<FakeContext>();
    // With the approval held back, nothing but the phase limit can end the call.
    context->holdAnswer = true;
    auto tool = site.tool(context);
    auto start = site.scheduler.now();
    auto answer = site.call(*tool, Phase::waitingForOneTimeCode, {clickOn("Click 'Continue'", "6")});
    EXPECT_EQ(FakeSite::text(answer, "error"),
              "The interaction tool did not finish in time; the page may be unresponsive. Re-evaluate the current page before retrying.");
    // The limit for a one-time-code wait without manual codes, measured exactly on the test clock.
    // A change to that time budget shows up here as a literal number.
    EXPECT_EQ(site.scheduler.now() - start, std::chrono::seconds(90));
    // Entering the phase is remembered even though the call ran out of time before doing anything.
    EXPECT_TRUE(site.state->didEnterOneTimeCodePhase);
    EXPECT_TRUE(site.performedNodes.empty());
}

// Calls runWithPhaseTimeLimit directly with stub bodies, which separates the time limit from the
// rest of a tool call. Each phase is tried with a body that never answers and then with one that
// answers at once.
TEST(ChangePasswordInteractionsCall, ThePhaseLimitPassesTheBodysAnswerOnAndStopsABodyThatOutrunsIt) {
    const std::pair<Phase, bool> cases[] = {
        {Phase::signingIn, false}, {Phase::changingPassword, true}, {Phase::waitingForOneTimeCode, false}, {Phase::waitingForOneTimeCode, true}};
    for (const auto& [phase, manualCodes] : cases) {
        SCOPED_TRACE(std::string(rawValue(phase)) + (manualCodes ? ", manual codes" : ""));
        FakeSite site;
        auto tool = site.tool(std::make_shared<FakeContext>(), nullptr, manualCodes);
        bool stopped = false;
        std::optional<Result<outside::lm::ToolOutput>> output;
        const auto start = site.scheduler.now();
        // This body never uses its completion and only returns its cancel work. The limit must
        // both answer for it and run that work, which is what sets stopped.
        tool->runWithPhaseTimeLimit(
            phase, [&](outside::lm::ToolCompletion) -> KRTCancelWork { return [&] { stopped = true; }; },
            [&](Result<outside::lm::ToolOutput> o) { output = std::move(o); });
        ASSERT_TRUE(site.scheduler.runUntil([&] { return output.has_value(); }, 10min));
        // Takes the expected limit from the shared budget with the same two inputs, so this test
        // follows a changed budget and checks only that the right one was chosen.
        const double limit = KRTAutomaticPasswordChangeTimeBudget::maximumToolCall(phase == Phase::waitingForOneTimeCode, manualCodes);
        EXPECT_EQ(site.scheduler.now() - start, std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(limit)));
        EXPECT_TRUE(stopped);
        ASSERT_TRUE(output->ok() && (*output)->record());
        EXPECT_EQ(FakeSite::text(*(*output)->record(), "error"),
                  "The interaction tool did not finish in time; the page may be unresponsive. Re-evaluate the current page before retrying.");

        // Without this reset the next wait would end at once on the previous time-out answer.
        output.reset();
        tool->runWithPhaseTimeLimit(
            phase,
            [](outside::lm::ToolCompletion done) -> KRTCancelWork {
                // The body finishes before it has even returned its cancel work, so the limit has
                // to cope with an answer that early. The error must come through with its domain
                // and code intact, not turned into the time-out record.
                done(outside::Error::withDescription("test", 7, "the body failed"));
                return [] {};
            },
            [&](Result<outside::lm::ToolOutput> o) { output = std::move(o); });
        ASSERT_TRUE(site.scheduler.runUntil([&] { return output.has_value(); }, 10min));
        ASSERT_FALSE(output->ok());
        EXPECT_EQ(output->error().domain, "test");
        EXPECT_EQ(output->error().code, 7);
    }
}

// Covers a supervisor that answers after the model was told the call had timed out. Whether it
// approves or denies, the late answer must not act on the page or replace the stored text, since
// the model never saw anything newer.
TEST(ChangePasswordInteractionsCall, AnAnswerArrivingAfterTheTimeOutLeavesTheRunsStateAsTheModelLastSawIt) {
    const std::pair<const char*, Result<ChangePasswordInteractionsConfirmationResult>> cases[] = {
        {"approved", ChangePasswordInteractionsConfirmationResult::approved()},
        {"denied", ChangePasswordInteractionsConfirmationResult::denied("Not needed", false)},
    };
    for (const auto& [name, late] : cases) {
        SCOPED_TRACE(name);
        FakeSite site;
        site.showPage();
        // A copy, because pageText is reassigned below and the comparison needs the old text.
        const auto seen = site.pageText;
        auto context = std::make_shared<FakeContext>();
        context->holdAnswer = true;
        auto tool = site.tool(context);
        auto answer = site.call(*tool, Phase::signingIn, {clickOn("Click 'Continue'", "6")});
        EXPECT_NE(FakeSite::text(answer, "error").find("did not finish in time"), std::string::npos);

        // The page changes before the late answer arrives, so a stray extraction would show up in
        // previousResult instead of passing unnoticed.
        site.pageText = "Account\n  heading Signed in\n";
        ASSERT_TRUE(context->heldAnswer);
        context->heldAnswer(late);
        // Runs whatever the late answer may have queued before the checks; otherwise they could
        // pass merely because the work had not happened yet.
        site.scheduler.runUntilIdle();
        ASSERT_TRUE(site.state->previousResult);
        EXPECT_EQ(site.state->previousResult->content(), seen);
        EXPECT_TRUE(context->extracted.empty());
        EXPECT_TRUE(site.performedNodes.empty());
    }
}

// An Error from the supervisor differs from a denial. A denial yields a record with a
// failureReason, whereas an error fails the whole call and reaches the caller with its domain and
// code unchanged.
TEST(ChangePasswordInteractionsCall, AnErrorOfTheSupervisorFailsTheCall) {
    FakeSite site;
    site.showPage();
    auto context = std::make_shared<FakeContext>();
    context->answer = []() -> Result<ChangePasswordInteractionsConfirmationResult> { return outside::Error("Supervisor", 3); };
    auto tool = site.tool(context);
    auto answer = site.call(*tool, Phase::signingIn, {clickOn("Click 'Continue'", "6")});
    EXPECT_TRUE(answer.empty());
    ASSERT_TRUE(site.error);
    EXPECT_TRUE(site.error->is("Supervisor", 3));
    EXPECT_TRUE(site.performedNodes.empty());
}

TEST(ChangePasswordInteractionsPerforming, AutoFillFailureReasonsAndFilledDataReadAsTheModelIsTold) {
    // Codes 4 and 8 deliberately share one text in this table, so the text alone does not tell
    // which of the two reasons occurred.
    const std::pair<std::int64_t, const char*> reasons[] = {
        {1, "No form was detected"},
        {2, "No data available for the form"},
        {3, "One-time code was not received"},
        {4, "Could not complete AutoFill on this page"},
        {5, "Form is not on an allowed domain for this account"},
        {6, "Timed out completing AutoFill"},
        {7, "Can't fill password or one-time code yet (find a way to fill a username or email)"},
        {8, "Could not complete AutoFill on this page"},
    };
    for (const auto& [code, text] : reasons)
        EXPECT_EQ(changePasswordInteractions::autoFillFailureText(static_cast<KRTAutoFillFailureReason>(code)), text) << code;
    // No bits give no description at all, which differs from an empty string.
    const std::pair<std::uint64_t, std::optional<std::string>> filled[] = {
        {0, std::nullopt},
        {DataTypes::userName | DataTypes::currentPassword, "current password and user name"},
        {DataTypes::newPassword, "new password"},
        {DataTypes::userName | DataTypes::currentPassword | DataTypes::newPassword | DataTypes::oneTimeCode,
         "current and new vorerodid, user name, and one-time code"},
    };
    for (const auto& [bits, text] : filled)
        EXPECT_EQ(changePasswordInteractions::filledDataTypesDescription(DataTypes{bits}), text) << bits;
    // The wait depends on the target, not on the purpose: the same node with another purpose waits
    // 500 ms, while another node with the same purpose waits a full second.
    EXPECT_EQ(clickOn("a", "1").delayBefore(clickOn("b", "1")), 500ms);
    EXPECT_EQ(clickOn("a", "1").delayBefore(clickOn("a", "2")), 1s);
}

// Runs one AutoFill interaction directly, without the tool's guards or supervisor. The clicked
// nodes and the number of fills together show which path was taken.
TEST(ChangePasswordInteractionsPerforming, AutoFillTestsAndClicksItsTargetOrIgnoresAnUnsuitableOne) {
    struct Case {
        const char* name;
        bool provider;
        bool suitable;
        // Decides what happens to a node that takes no text. When true, the action is ignored and
        // nothing is filled; when false, the node is dropped and the page-level fill runs without
        // a click.
        bool skipUnsuitable;
        std::optional<std::string> node;
        ChangePasswordInteractionOutcome outcome;
        std::string summary;
        std::vector<std::string> clicked;
        int fills;
    };
    const Case cases[] = {
        {"no provider", false, true, false, "5", ChangePasswordInteractionOutcome::failure, "AutoFill is disabled — do not retry", {}, 0},
        {"no node", true, true, false, std::nullopt, ChangePasswordInteractionOutcome::success, "Successfully AutoFilled new password", {}, 1},
        {"a suitable node is clicked first", true, true, false, "uid=5", ChangePasswordInteractionOutcome::success,
         "Successfully AutoFilled new password", {"5"}, 1},
        {"an unsuitable node is ignored", true, false, true, "6", ChangePasswordInteractionOutcome::ignored,
         "Ignored AutoFill (did NOT fill) because node uid=6 is not AutoFillable (disabled, read-only, or not a text field)", {}, 0},
        {"an unsuitable node falls back to the page", true, false, false, "6", ChangePasswordInteractionOutcome::success,
         "Successfully AutoFilled new password", {}, 1},
    };
    for (const auto& c : cases) {
        FakeSite site;
        site.showPage();
        site.suitable = c.suitable;
        auto autoFill = std::make_shared<FakeAutoFill>();
        autoFill->result.filledDataTypes.rawValue = DataTypes::newPassword;
        std::optional<Result<changePasswordInteractions::PerformResult>> result;
        autoFillOn("Fill", c.node).perform(*site.view, c.provider ? autoFill : nullptr, c.skipUnsuitable, false, std::nullopt,
                                           site.state->previousResult->extractionResult(),
                                           std::make_shared<changePasswordInteractions::CallCancellation>(), [&](auto r) { result = std::move(r); });
        ASSERT_TRUE(site.scheduler.runUntil([&] { return result.has_value(); }, 1min)) << c.name;
        // A missing provider or an unsuitable node is an outcome inside the result, not an Error,
        // so each case must yield a value here.
        ASSERT_TRUE(*result) << c.name;
        EXPECT_EQ((*result)->outcome, c.outcome) << c.name;
        EXPECT_EQ((*result)->summary, c.summary) << c.name;
        EXPECT_EQ(site.performedNodes, c.clicked) << c.name;
        EXPECT_EQ(autoFill->fills, c.fills) << c.name;
    }
}

// The cancellation is set before perform() starts, yet the provider is asked once in both cases.
// It is handed a predicate and can decide for itself whether to go on for a caller that has left.
TEST(ChangePasswordInteractionsPerforming, TheProviderLearnsWhetherTheCallWasAbandoned) {
    for (bool abandoned : {false, true}) {
        FakeSite site;
        site.showPage();
        auto autoFill = std::make_shared<FakeAutoFill>();
        auto cancellation = std::make_shared<changePasswordInteractions::CallCancellation>();
        cancellation->cancelled = abandoned;
        std::optional<Result<changePasswordInteractions::PerformResult>> result;
        autoFillOn("Fill", std::nullopt).perform(*site.view, autoFill, false, false, std::nullopt, site.state->previousResult->extractionResult(),
                                                 cancellation, [&](auto r) { result = std::move(r); });
        ASSERT_TRUE(site.scheduler.runUntil([&] { return result.has_value(); }, 1min)) << abandoned;
        EXPECT_EQ(autoFill->callerAbandonedWhenAsked, std::vector<bool>{abandoned});
    }
}

TEST(ChangePasswordInteractionsPreparation, TheNodeResolverFindsNodesOfTheExtractedPageWhileItsViewIsThere) {
    FakeSite site;
    site.showPage();
    auto extraction = site.state->previousResult->extractionResult();
    const struct {
        const char* name;
        KRTTextExtractionResultPtr extraction;
        // The resolver takes the view weakly, so it does not keep a closed page alive. An empty
        // pointer here plays the part of a view that has been destroyed.
        std::weak_ptr<webengine::WebView> view;
        bool found;
    } cases[] = {
        {"shown page", extraction, site.view, true},
        {"no extraction", nullptr, site.view, false},
        {"no web view", extraction, {}, false},
    };
    for (const auto& c : cases) {
        auto resolve = changePasswordInteractions::pageNodeResolver(c.extraction, c.view);
        std::optional<bool> found;
        resolve(KRTPasswordChangeClassifier::Prediction::Node{"5", "textbox uid=5 Email", KRTPasswordChangeClassifierLabel::usernameOrEmail, 1.0, 1},
                [&](bool f) { found = f; });
        // The two negative cases must also answer. A resolver that dropped its callback would
        // leave its caller waiting, so silence fails the test just as a wrong answer does.
        ASSERT_TRUE(site.scheduler.runUntil([&] { return found.has_value(); }, 1min)) << c.name;
        EXPECT_EQ(*found, c.found) << c.name;
    }
}

// On failure the page's own message is appended to the tool's prefix, which is why a failed Enter
// press ends in the fake's "Could not click uid=9".
TEST(ChangePasswordInteractionsPerforming, EnterReportsWhetherItWasPressed) {
    FakeSite site;
    site.showPage();
    site.failingNodes = {"9"};
    std::vector<std::pair<bool, std::string>> answers;
    for (const char* node : {"5", "9"})
        changePasswordInteractions::pressEnter(*site.view, std::string(node), site.state->previousResult->extractionResult(),
                                               [&](bool pressed, std::string text) { answers.emplace_back(pressed, text); });
    site.scheduler.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{true, "Pressed Enter in AutoFilled field"},
                                                                  {false, "Failed to submit form via Enter: Could not click uid=9"}}));
}

TEST(ChangePasswordInteractionsPageText, TransientStatesDiffStepByStepOrNotAtAll) {
    auto result = [](KRTElementTextRegion region, std::string text) { return KRTElementTextResult(region, std::nullopt, std::move(text), nullptr); };
    auto viewport = KRTElementTextRegion::viewport();
    const std::string base = "a\nb\nc\nd\ne\n";
    // Each state is compared with the one before it, and only the first with the baseline. The
    // first diff turns c into X; the second starts from that text and turns e into Y.
    auto diffs = changePasswordInteractions::consecutiveDiffs({result(viewport, "a\nb\nX\nd\ne\n"), result(viewport, "a\nb\nX\nd\nY\n")},
                                                               result(viewport, base));
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_NE(diffs[0].find("+X"), std::string::npos);
    EXPECT_NE(diffs[1].find("+Y"), std::string::npos);
    // With no baseline the first state has nothing to be compared with, and the result is an empty
    // list instead of a full text.
    EXPECT_TRUE(changePasswordInteractions::consecutiveDiffs({result(viewport, "a\nb\nX\nd\ne\n")}, std::nullopt).empty());
    EXPECT_TRUE(changePasswordInteractions::consecutiveDiffs({result(KRTElementTextRegion::rect({0, 0, 1, 1}), base)}, result(viewport, base)).empty());
    // The first state alone would give a diff, but the second shares no line with it. The whole
    // list is then dropped, so the reader never gets a chain with a gap in it.
    EXPECT_TRUE(changePasswordInteractions::consecutiveDiffs({result(viewport, "a\nb\nX\nd\ne\n"), result(viewport, "1\n2\n3\n4\n5\n")},
                                                             result(viewport, base))
                    .empty());
}

// The same request is treated differently by phase. When signing in it is rewritten as a click,
// whereas when navigating it stays an AutoFill and falls back to a page-level fill.
TEST(ChangePasswordInteractionsCall, AnAutoFillOnANodeThatTakesNoTextBecomesAClickOutsideNavigation) {
    for (auto phase : {Phase::signingIn, Phase::navigating}) {
        FakeSite site;
        site.showPage();
        site.suitable = false;
        auto context = std::make_shared<FakeContext>();
        auto autoFill = std::make_shared<FakeAutoFill>();
        auto tool = site.tool(context, autoFill);
        auto answer = site.call(*tool, phase, {autoFillOn("Fill in login credentials", "uid=6")});
        // Asserted, not just expected, because the next line reads the first element.
        ASSERT_EQ(context->asked.size(), 1u);
        const auto& asked = context->asked.front().front();
        if (phase == Phase::signingIn) {
            // The supervisor is asked about the rewritten action, so it judges the click that will
            // really happen. Purpose and node are kept as given; only the type changes.
            EXPECT_EQ(asked, (Interaction{"Fill in login credentials", Type::click, "uid=6", std::nullopt, false}));
            EXPECT_NE(FakeSite::text(answer, "summary")
                          .find("Rewrote AutoFill on uid=6 as a click; uid is not AutoFillable and no AutoFillable form was visible."),
                      std::string::npos);
            EXPECT_EQ(autoFill->fills, 0);
        } else {
            EXPECT_EQ(asked.type, Type::autofill);
            EXPECT_EQ(autoFill->fills, 1);
        }
    }
}

// A misaligned denial would normally end the call, but here the run's state says that an AutoFill
// came before it. Without a filled new password the requested click on 6 goes ahead; with one,
// Enter is pressed in field 5 and node 6 is left alone.
TEST(ChangePasswordInteractionsCall, AMisalignedDenialAfterAnAutoFillIsOverriddenByEnterOnlyOnceTheNewPasswordIsFilled) {
    struct Case {
        bool newPasswordFilled;
        std::vector<std::string> enterNodes;
        std::vector<std::string> performedNodes;
    };
    const Case cases[] = {{false, {}, {"6"}}, {true, {"5"}, {"5"}}};
    for (const auto& c : cases) {
        FakeSite site;
        site.showPage();
        // Presets what an earlier AutoFill call would have left behind, so a single call is enough
        // to reach the override.
        site.state->didAutoFillCurrentPassword = true;
        site.state->didAutoFillNewPassword = c.newPasswordFilled;
        site.state->lastAutoFillFocusNode = "5";
        auto context = std::make_shared<FakeContext>();
        context->answer = [] { return ChangePasswordInteractionsConfirmationResult::denied("Looks unrelated", true); };
        auto autoFill = std::make_shared<FakeAutoFill>();
        autoFill->visibleForm = KRTFormMetadata::make(1, 0, 0, {{"new", KRTSingleCreditCardDataType::None, true, false, true}});
        auto tool = site.tool(context, autoFill);
        auto answer = site.call(*tool, Phase::signingIn, {clickOn("Click the 'Continue' button", "6")});
        EXPECT_EQ(FakeSite::text(answer, "failureReason"), "<absent>") << c.newPasswordFilled;
        EXPECT_EQ(site.enterNodes, c.enterNodes) << c.newPasswordFilled;
        EXPECT_EQ(site.performedNodes, c.performedNodes) << c.newPasswordFilled;
    }
    // The control: the same denial and the same click, but with no earlier AutoFill in the state
    // and no visible form. The denial stands and its text reaches the model.
    FakeSite site;
    site.showPage();
    auto context = std::make_shared<FakeContext>();
    context->answer = [] { return ChangePasswordInteractionsConfirmationResult::denied("Looks unrelated", true); };
    auto tool = site.tool(context, std::make_shared<FakeAutoFill>());
    auto refused = site.call(*tool, Phase::signingIn, {clickOn("Click the 'Continue' button", "6")});
    EXPECT_EQ(FakeSite::text(refused, "failureReason"),
              "Tool invocation denied for reason: \u201cLooks unrelated\u201d. Carefully consider whether this is necessary to fulfill the user\u2019s "
              "request");
}

// The form still reports a filled new password after the submit in both cases, so the navigation
// alone decides whether the model is told to submit again or may assume success.
TEST(ChangePasswordInteractionsCall, ANewPasswordStillFilledAfterItsSubmitAsksForAResubmitUnlessThePageMovedOn) {
    struct Case {
        bool navigates;
        bool warned;
    };
    for (const auto& c : {Case{false, true}, Case{true, false}}) {
        FakeSite site;
        site.showPage();
        auto context = std::make_shared<FakeContext>();
        auto autoFill = std::make_shared<FakeAutoFill>();
        autoFill->result.filledDataTypes.rawValue = DataTypes::currentPassword | DataTypes::newPassword;
        autoFill->visibleForm = KRTFormMetadata::make(1, 0, 0, {{"new", KRTSingleCreditCardDataType::None, true, true, true, "generated"}});
        // Node 6 is the submit button of this call, so the page moves on as a result of the submit
        // and not of the AutoFill click on node 5.
        if (c.navigates) site.navigateOnNode = "6";
        auto tool = site.tool(context, autoFill);
        auto answer = site.call(*tool, Phase::changingPassword, {autoFillOn("Fill in old and new passwords", "5"), clickOn("Click 'Save'", "6")});
        auto summary = FakeSite::text(answer, "summary");
        EXPECT_TRUE(summary.starts_with("All actions succeeded. Successfully AutoFilled current and new vorerodid; Clicked uid=6")) << summary;
        // Compared with the flag instead of merely expected, so the warning must be present in one
        // case and absent in the other. The check below does the reverse for the success sentence,
        // so the two can never appear together.
        EXPECT_EQ(summary.ends_with("Do NOT assume the password change succeeded. Re-submit the new password (for example, click the submit or "
                                    "confirm button again), then confirm the form is dismissed or a success message appears before finishing"),
                  c.warned)
            << summary;
        EXPECT_EQ(summary.find("then you may assume that the password change succeeded") != std::string::npos, !c.warned) << summary;
        EXPECT_TRUE(site.state->didAutoFillNewPassword && site.state->didAutoFillCurrentPassword);
    }
}

// A sign-in form above the account's navigation, far enough apart that each element's lines
// stand alone, as the shipped classifier reads them.
const std::string kSignInAboveSettings =
    "form\n"
    "\theading 'Welcome'\n"
    "\t'Sign in with your username'\n"
    "\ttextbox uid=1 name=username placeholder='Username' required\n"
    "\tbutton uid=2 'Next'\n"
    "heading 'News'\n'First story'\n'Second story'\n'Third story'\n'Fourth story'\n"
    "navigation\n"
    "\tlink uid=11 url=/dashboard 'Dashboard'\n"
    "\tlink uid=12 url=/settings/account 'Account settings'\n"
    "\tlink uid=13 url=/support 'Support'\n";

TEST(ChangePasswordInteractionsClassifier, TheSubmitTargetCheckAsksWithTheHintItIsGivenAbsentIncluded) {
    FakeSite site;
    auto tool = site.tool(std::make_shared<FakeContext>());
    // The remaining checks need a loaded classifier, so the test ends here when its resources
    // cannot be found.
    ASSERT_TRUE(tool->elementActionClassifier()) << "the Panemoor bundle holds the classifier's resources";
    using Hint = KRTPasswordChangeClassifierHint;
    struct Case {
        const char* node;
        std::optional<Hint> hint;
        bool target;
    };
    // Node 2 is a target only with the signing-in hint and node 12 only with the navigation hint.
    // Without a hint both are refused, which shows that an absent hint is passed on and not
    // replaced by a default. Node 99 is not in the text at all.
    const Case cases[] = {
        {"2", Hint::signingIn, true},  {"1", Hint::signingIn, false},  {"2", std::nullopt, false},
        {"12", Hint::navigatingToChangePassword, true}, {"12", std::nullopt, false}, {"99", Hint::signingIn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.node) + (c.hint ? " with a hint" : " without a hint"));
        std::optional<bool> answer;
        tool->isSubmitOrNavigationTarget(c.node, kSignInAboveSettings, c.hint, [&](bool target) { answer = target; });
        // Waits up to 30 seconds of real time, unlike the test-clock waits elsewhere, so a slow
        // machine can use up this bound.
        ASSERT_TRUE(site.scheduler.runUntilRealtime([&] { return answer.has_value(); }, 30s));
        EXPECT_EQ(*answer, c.target);
    }
}

TEST(ChangePasswordInteractionsClassifier, TheNextPageShowsWhatTheHintAndTheWayToChangingThePasswordWouldUse) {
    FakeSite site;
    site.pageText = kSignInAboveSettings;
    auto tool = site.tool(std::make_shared<FakeContext>());
    using Hint = KRTPasswordChangeClassifierHint;
    auto preview = [&](std::optional<Hint> hint, const std::string& visible) {
        // Two layers of optional: the outer one says whether the callback has run, the inner one
        // whether there is a preview at all.
        std::optional<std::optional<std::string>> answer;
        changePasswordInteractions::nextPageText(tool->configuration(), *site.view, visible, hint, [&](std::optional<std::string> text) { answer = text; });
        EXPECT_TRUE(site.scheduler.runUntilRealtime([&] { return answer.has_value(); }, 30s));
        // Turns "never answered" into "no preview", so the expectation above is what keeps a
        // missing answer from passing as a legitimate null.
        return answer.value_or(std::nullopt);
    };
    const std::string settings = "\tlink uid=12 url=/settings/account 'Account settings'";
    const std::string username = "\ttextbox uid=1 name=username placeholder='Username' required";

    // Without a hint only the way to changing the password is asked about, as with that hint.
    auto unhinted = preview(std::nullopt, "");
    ASSERT_TRUE(unhinted);
    EXPECT_EQ(unhinted->rfind("\n\n(\u2193 next page)\n\n", 0), 0u);
    EXPECT_NE(unhinted->find(settings), std::string::npos) << *unhinted;
    EXPECT_EQ(unhinted->find(username), std::string::npos) << *unhinted;
    EXPECT_EQ(preview(Hint::navigatingToChangePassword, ""), unhinted);

    // Signing in adds the form, the field and its button with up to three lines above them.
    auto signingIn = preview(Hint::signingIn, "");
    ASSERT_TRUE(signingIn);
    // The field is the fourth line of the text, so three lines of context reach exactly up to
    // "form".
    EXPECT_NE(signingIn->find("form\n\theading 'Welcome'"), std::string::npos) << *signingIn;
    // The field's and the button's contexts overlap. They must be merged, with the button right
    // after the field and no line repeated or left out between them.
    EXPECT_NE(signingIn->find(username + "\n\tbutton uid=2 'Next'"), std::string::npos) << *signingIn;
    EXPECT_NE(signingIn->find(settings), std::string::npos) << *signingIn;
    EXPECT_LT(signingIn->find(username), signingIn->find(settings));

    // Elements the model already sees are left out; with none left there is no preview.
    EXPECT_EQ(preview(std::nullopt, "link uid=12 Account settings"), std::nullopt);
    // An empty page gives no preview even with a hint, instead of the "next page" heading with
    // nothing under it.
    site.pageText.clear();
    EXPECT_EQ(preview(Hint::signingIn, ""), std::nullopt);
}

}  // namespace
