#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/StoreComponents.h"
#include "Outside/Desktop/StoreMediaService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsSuggestions.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsWareyardResultsView.h"
#include "Panemoor/GeneratedExtensionUI/Tests/AppTerminationMark.h"

using namespace outside;
using namespace outside::ui;
using CreationView = KRTVimbleExtensionsCreationView;
using Model = CreationView::Model;
using Code = KRTVimbleExtensionsTools::GenerationError::Code;
using Bridge = KRTVimbleExtensionsController::Bridge;

namespace {

// What the store's catalog and the policy model were asked, and what they answer.
struct Calls {
    // The catalog requests, as addresses.
    std::vector<std::string> searches;
    // The text of each prompt entry the policy model received, in order. A check that then fails
    // or declines is still listed, so the size tells how many checks were made.
    std::vector<std::string> policyPrompts;
    // Read when a search is made, not when a held one is released: each answer carries the flag
    // and the app list of its own request.
    bool searchFails = false;
    // The apps each search finds: their identifiers, which the store's tiles show as titles.
    std::vector<std::string> storeApps;
    // Held searches answer when the test calls them.
    bool holdSearches = false;
    // In the order of the requests, so index 0 is the oldest search. Calling an entry leaves it in
    // place, which lets a test answer them in any order by index.
    std::vector<std::function<void()>> heldSearches;
    // Empty means approve. It is read when the policy model is asked, which can be later than the
    // submission if the search is held.
    std::optional<Code> declineWith;
    // Wins over `declineWith`: with both set, the model fails and no verdict is given.
    bool policyFails = false;
    // Repeated prompts are kept, so creating twice shows up as two entries.
    std::vector<std::string> created;
    std::vector<Bridge::DismissReason> dismissals;
    int failuresReported = 0;
    int metricsReported = 0;
    int submissions = 0;
    // Has to be set before the bridge is built, because `fakeBridge` decides then whether to
    // install the callback at all. The callback reads the value again when it is called, so it
    // must still hold one at that point.
    std::optional<bool> authorization;  // none: no authorization callback
};

// The catalog request the search sends for a prompt (the search-terms model of these tests
// answers with the prompt itself).
std::string catalogRequestFor(const std::string& prompt) {
    // The host and the country must equal what `CatalogBag` answers; if one side changes alone,
    // the comparisons with `searches` fail.
    return KRTWareyardExtensionSearchController::catalogURL("catalog.test", "gb", prompt)->absoluteString();
}

// Completes before returning, and gives "gb" for every key except the host's, so a newly requested
// key silently gets the country code too.
class CatalogBag final : public desktop::StoreMediaBag {
public:
    void stringForKey(std::string key, std::function<void(Result<std::string>)> completion) override {
        completion(key == "apps-media-api-host" ? std::string("catalog.test") : std::string("gb"));
    }
};

// The store's catalog: each search finds the apps of `storeApps`, or fails.
class Catalog final : public desktop::StoreMediaService {
public:
    explicit Catalog(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    std::shared_ptr<desktop::StoreMediaBag> catalogBag() override { return bag_; }
    // Each identifier serves as the app's id, name and bundle identifier alike, so one string in
    // `storeApps` can be followed from the catalog answer to the tile. With no apps the answer is
    // still a success, holding one group with an empty list.
    void performCatalogRequest(const URL& url, const std::string&, const std::shared_ptr<desktop::StoreMediaBag>&,
                               std::function<void(std::optional<desktop::StoreMediaResult>, std::optional<Error>)> finish) override {
        // Recorded before the outcome is decided, so failed and held searches count as well.
        calls_->searches.push_back(url.absoluteString());
        std::string apps;
        for (const auto& id : calls_->storeApps)
            apps += std::string(apps.empty() ? "" : ",") + R"({"id": ")" + id + R"(", "attributes": {"name": ")" + id +
                    R"(", "platformAttributes": {"korvel": {"bundleId": ")" + id + R"("}}}})";
        // Captures copies of the flag and the app list instead of `calls_`, so that a test can
        // change its settings for the next search while this one is held.
        auto answer = [fails = calls_->searchFails, apps, finish] {
            if (fails) return finish(std::nullopt, Error("Tests.Store", 1));
            finish(desktop::StoreMediaResult{*json::decode(R"({"results": {"groups": [{"id": "g", "data": [)" + apps + "]}]}}")}, std::nullopt);
        };
        // Returning here leaves `finish` uncalled; the search stays open until the test calls the
        // stored closure.
        if (calls_->holdSearches) return calls_->heldSearches.push_back(answer);
        answer();
    }

private:
    std::shared_ptr<Calls> calls_;
    std::shared_ptr<CatalogBag> bag_ = std::make_shared<CatalogBag>();
};

// The search-terms model: the terms for a request are the request.
class EchoModel final : public lm::LanguageModelBackend {
public:
    std::string modelName() const override { return "terms"; }
    lm::Availability availability() const override { return lm::Availability::available(); }
    // Overwrites the text for each prompt entry, so with several in the transcript the last one is
    // the answer. The completion runs before the handle is returned.
    std::shared_ptr<lm::ModelRequestHandle> complete(lm::ModelRequest request, lm::ModelTurnCompletion completion) override {
        lm::ModelTurn turn;
        for (const auto& entry : request.transcript.entries())
            if (const auto* prompt = std::get_if<lm::PromptEntry>(&entry)) turn.text = prompt->prompt.text();
        completion(std::move(turn));
        return answered();
    }
    // By the time a caller holds this handle the completion has already run, so cancelling has
    // nothing to stop. `PolicyModel` returns the same kind.
    static std::shared_ptr<lm::ModelRequestHandle> answered() {
        struct Done : lm::ModelRequestHandle {
            void cancel() override {}
        };
        return std::make_shared<Done>();
    }
};

// The policy agent's model: records each prompt and approves, declines with `declineWith`, or
// fails as a model that refuses the credentials.
class PolicyModel final : public lm::LanguageModelBackend {
public:
    explicit PolicyModel(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    std::string modelName() const override { return "policy"; }
    lm::Availability availability() const override { return lm::Availability::available(); }
    // Answers with structured content, where the search-terms model answers with text. Like that
    // model, it completes before returning.
    std::shared_ptr<lm::ModelRequestHandle> complete(lm::ModelRequest request, lm::ModelTurnCompletion completion) override {
        for (const auto& entry : request.transcript.entries())
            if (const auto* prompt = std::get_if<lm::PromptEntry>(&entry)) calls_->policyPrompts.push_back(prompt->prompt.text());
        if (calls_->policyFails) {
            completion(lm::makeError(lm::LanguageModelErrorCode::AuthorizationFailed, "refused"));
        } else {
            // Builds the object without its closing brace, which is added when it is decoded
            // below. Approval gives {"reason": "because", "approved": true}; a decline has false
            // there and gains an "errorCode" member with the raw value of the code.
            std::string answer = R"({"reason": "because", "approved": )" + std::string(calls_->declineWith ? "false" : "true");
            if (calls_->declineWith) answer += R"(, "errorCode": ")" + std::string(KRTVimbleExtensionsTools::GenerationError::rawValue(*calls_->declineWith)) + "\"";
            lm::ModelTurn turn;
            turn.content = lm::GeneratedContent(*json::decode(answer + "}"));
            completion(std::move(turn));
        }
        return EchoModel::answered();
    }

private:
    std::shared_ptr<Calls> calls_;
};

// The blocks capture the `Calls` they are given, not the fixture's member. A bridge therefore goes
// on recording into the old object after a test replaces `calls`, and a model made earlier does
// not see the new one.
std::shared_ptr<Bridge> fakeBridge(const std::shared_ptr<Calls>& calls) {
    auto bridge = std::make_shared<Bridge>();
    bridge->userSubmittedPromptBlock.set([calls] { ++calls->submissions; });
    // Completes at once with an empty optional; the tests expect the window to be dismissed after
    // that.
    bridge->createExtensionBlock.set([calls](std::string prompt, auto completion) {
        calls->created.push_back(prompt);
        completion(std::nullopt);
    });
    bridge->reportInitialPolicyCheckFailureBlock.set([calls](outside::Error) { ++calls->failuresReported; });
    bridge->reportInitialPolicyCheckMetricsBlock.set([calls](std::optional<KRTAgentControllerMetrics>) { ++calls->metricsReported; });
    bridge->dismissBlock.set([calls](Bridge::DismissReason reason) { calls->dismissals.push_back(reason); });
    // A block that was never set and one that answers false are different situations for the
    // model, and `ACoveredWindowCreatesOnlyWhenTheControllerAuthorizes` covers both.
    if (calls->authorization)
        bridge->requestAuthorizationBlock.set([calls](std::function<void(bool)> completion) { completion(*calls->authorization); });
    return bridge;
}

// The view's search, lockups and policy check run as in the product, over the store's services
// and the configured models that the test puts in place.
class CreationModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caches are shared by the whole process and several tests search for the same words.
        // Without this, `searches` could depend on which test ran before.
        KRTWareyardExtensionSearchController::clearCaches();
        // Kept before the slot is overwritten, since `TearDown` puts this very service back.
        storeMedia = desktop::StoreMediaService::shared();
        desktop::StoreMediaService::setShared(std::make_shared<Catalog>(calls));
        KRTAgentControllerModel::replaceConfigured(
            KRTAgentControllerModel::Kind::vimbleExtensionsWareyardSearchTerms,
            KRTAgentControllerModel::custom("terms", lm::LanguageModel::make(std::make_shared<EchoModel>())));
        usePolicyModel();
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        desktop::StoreMediaService::setShared(storeMedia);
        // An empty optional removes the replacement made for that kind.
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensionsWareyardSearchTerms, std::nullopt);
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
        KRTWareyardExtensionSearchController::clearCaches();
    }
    // The policy agent's model answers from `calls` (after the test replaced them).
    void usePolicyModel() {
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions,
                                                   KRTAgentControllerModel::custom("policy", lm::LanguageModel::make(std::make_shared<PolicyModel>(calls))));
        // The catalog is renewed for the same reason as the model: searches and policy checks have
        // to be recorded in the same object.
        desktop::StoreMediaService::setShared(std::make_shared<Catalog>(calls));
    }

    // Declared first so that it exists before `model` is built and is destroyed after it.
    dispatch::TestScheduler scheduler;
    // Must stay above `model`, whose initializer calls `make` and so reads this pointer; members
    // are initialized in the order of their declaration.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::shared_ptr<desktop::StoreMediaService> storeMedia;
    std::shared_ptr<Model> model = make(std::nullopt, std::nullopt);

    std::shared_ptr<Model> make(std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage) {
        // Takes the bridge from the current `calls`, so replace that object and set its
        // `authorization` before calling this.
        auto m = std::make_shared<Model>(std::move(startingPrompt), std::move(errorMessage));
        m->bridge = fakeBridge(calls);
        return m;
    }
    void submit(const std::string& text) {
        (model->isShowingResults() ? model->editableResultsPrompt : model->prompt) = text;
        // Types into the field of the page on top, the results page's own field or the root
        // page's, as the user would, then submits. On return the deferred work has run, but a held
        // search is still unanswered.
        model->submitPrompt();
        scheduler.runUntilIdle();
    }
    // The protection's view has said it is visible (its report heard as the window hears it).
    void makeVisible() {
        // Applies to the model current at the time of the call, as the observer captures that
        // model's protection. A test that replaces `model` and needs an uncovered window has to
        // call this again.
        auto view = OcclusionDetectionView::make();
        model->clickjackingProtection->attach(view);
        keptViews.push_back(view);
        auto protection = model->clickjackingProtection;
        // Listens only to notifications posted for this one view, and hands their details on to
        // the protection.
        heard.push_back(NotificationCenter::defaultCenter().addObserver(
            std::string(OcclusionDetectionView::kUnoccludedNotification), view.get(), nullptr,
            [protection](const Notification& n) { protection->didBecomeUnoccluded(n.details); }));
        view->reportUnoccluded();
        // A failed assertion in a helper returns from the helper only; the calling test is marked
        // as failed but carries on.
        ASSERT_TRUE(model->clickjackingProtection->isInteractionAllowed());
    }
    // The view itself, with the test's bridge.
    Element shownView() { return Element(CreationView{}).environment(kVimbleExtensionsBridgeKey, fakeBridge(calls)); }
    // The observers are matched by the raw address of a view, so each view is kept for as long as
    // its observer is.
    std::vector<std::shared_ptr<OcclusionDetectionView>> keptViews;
    std::vector<Subscription> heard;
};

TEST_F(CreationModelTest, ABlankPromptIsNeverSubmittedAndOthersAreKeptUntrimmed) {
    // ASCII blanks, and Unicode's: no-break, next-line, line separator, ideographic, thin spaces.
    for (const char* blank : {"  \n\t ", "\u00a0", "\u0085", " \u2028 ", "\u3000\u3000", "\u2009\u202f\u205f"}) {
        // The page never changes in this loop, so each blank goes into the root page's field and a
        // single model is enough.
        submit(blank);
        EXPECT_FALSE(model->isShowingResults()) << blank;
        EXPECT_FALSE(model->isConfirmButtonEnabled()) << blank;
    }
    EXPECT_EQ(calls->submissions, 0);
    submit("  Hide the comments  ");
    EXPECT_EQ(model->submittedPrompt, "  Hide the comments  ");
    EXPECT_EQ(model->editableResultsPrompt, "  Hide the comments  ");
    // The expected address is built from the text with its outer blanks, which shows that the
    // search gets the prompt untrimmed too.
    EXPECT_EQ(calls->searches, std::vector<std::string>{catalogRequestFor("  Hide the comments  ")});
    EXPECT_EQ(calls->policyPrompts.size(), 1u);
    EXPECT_FALSE(model->fetchingWareyardResults);
    EXPECT_FALSE(model->checkingCreationPolicyAgent);
    // A second submission from the results page keeps one results page on top.
    submit("Hide the sidebar");
    // The path holds one entry after two submissions, so one step back leads to the root page.
    ASSERT_EQ(model->path.size(), 1u);
    EXPECT_TRUE(model->isShowingResults());
    EXPECT_EQ(calls->submissions, 2);
}

// Follows one refusal: the message blocks the same text, an edit lifts the block, and the next
// submission clears the message.
TEST_F(CreationModelTest, ADeclinedRequestShowsItsMessageAndIsNotSubmittedAgainUnchanged) {
    calls->declineWith = Code::requiresSystemAccess;
    submit("Read my files");
    EXPECT_EQ(model->errorMessage, KRTVimbleExtensionsTools::GenerationError::userMessage(Code::requiresSystemAccess));
    EXPECT_EQ(calls->failuresReported, 1);
    EXPECT_EQ(calls->metricsReported, 1);
    // The text still equals the submitted one, which would give "Create" without a message. With
    // the message the title goes back to "Next", disabled until the text is edited.
    EXPECT_STREQ(model->confirmButtonTitle().title, "Next");
    EXPECT_FALSE(model->isConfirmButtonEnabled());
    submit(" Read my files ");  // the same after trimming
    // Still the one search of the first submission: the comparison with the refused request
    // ignores outer blanks, so this submission was dropped.
    EXPECT_EQ(calls->searches.size(), 1u);
    EXPECT_FALSE(model->isConfirmButtonEnabled());
    calls->declineWith.reset();
    model->editableResultsPrompt = "Read my files!";
    EXPECT_TRUE(model->isConfirmButtonEnabled());
    model->submitPrompt();
    // Checked before the scheduler runs: the old message goes away on submission, not when the new
    // verdict arrives.
    EXPECT_FALSE(model->errorMessage);
    scheduler.runUntilIdle();
    EXPECT_EQ(calls->searches.size(), 2u);
    EXPECT_FALSE(model->errorMessage);
}

TEST_F(CreationModelTest, AFailedCheckWithoutACodeShowsTheUnknownMessage) {
    // The model's error is a language-model error that carries none of the generation codes, hence
    // the fallback to `Code::unknown`.
    calls->policyFails = true;
    submit("Make it blue");
    EXPECT_EQ(model->errorMessage, KRTVimbleExtensionsTools::GenerationError::userMessage(Code::unknown));
    EXPECT_EQ(calls->failuresReported, 1);
}

TEST_F(CreationModelTest, AnEarlierRequestAnsweringLateChangesNothingOfTheNewerOne) {
    // The searches answer when the test says, the first one last.
    calls->holdSearches = true;
    auto& answers = calls->heldSearches;
    // Set only around the first submission. If the check did not wait for the search, it would run
    // inside this `submit` and be declined.
    calls->declineWith = Code::requestTooVague;
    submit("Hide");
    calls->declineWith.reset();
    submit("Hide the comments");
    ASSERT_EQ(answers.size(), 2u);
    // The newer search answers first and completes its request; the older answer then arrives when
    // nothing is waiting for it.
    answers[1]();
    scheduler.runUntilIdle();
    answers[0]();
    scheduler.runUntilIdle();
    // With no result names the policy prompt is the bare request, so it can be compared with the
    // typed text directly.
    EXPECT_EQ(calls->policyPrompts, std::vector<std::string>{"Hide the comments"}) << "the earlier request was never checked";
    EXPECT_FALSE(model->errorMessage);
    EXPECT_FALSE(model->fetchingWareyardResults);
    EXPECT_FALSE(model->checkingCreationPolicyAgent);
}

TEST_F(CreationModelTest, AFailedSearchStillChecksThePolicyWithTheNamesItHad) {
    calls->searchFails = true;
    // Stands for the names left by a previous search. A failed search empties the shown results
    // but leaves this list as it is, and the policy prompt is built from it.
    model->bridge->wareyardExtensionNames.set({"Earlier Result"});
    submit("Hide ads");
    EXPECT_TRUE(model->wareyardResultViews.empty());
    EXPECT_EQ(model->bridge->wareyardExtensionNames.get(), std::vector<std::string>{"Earlier Result"});
    EXPECT_EQ(calls->policyPrompts, std::vector<std::string>{KRTVimbleExtensionsCreationPolicyAgentController::makePrompt("Hide ads", {"Earlier Result"}, std::nullopt)});
}

// Checks the button's title and state for combinations of five inputs, each on a model of its own.
TEST_F(CreationModelTest, TheConfirmButtonFollowsThePageTheMessageAndTheSelection) {
    using Item = CreationView::SelectableItem;
    struct Case {
        bool onResults;
        const char* typed;  // on the results page, after submitting "Hide ads"
        std::optional<std::string> error;
        std::optional<Item> selection;
        bool fieldFocused;
        const char* title;
        bool enabled;
    };
    // On the results page a message, or text that differs from "Hide ads" after trimming, turns
    // the button into "Next"; otherwise the selection decides. "Hide ads " with a trailing blank
    // stays "Create", "Hide banners" becomes "Next". A message over unchanged text disables the
    // button, and over edited text does not. The store result 7 is in no list, yet gives an
    // enabled "View": the title and state go by the kind of selection.
    const Case cases[] = {
        {false, "", std::nullopt, std::nullopt, false, "Next", false},
        {false, "Hide ads", std::nullopt, std::nullopt, false, "Next", true},
        {true, "Hide ads", std::nullopt, std::nullopt, false, "Create", false},
        {true, "Hide ads", std::nullopt, Item::customLockup(), false, "Create", true},
        {true, "Hide ads", std::nullopt, Item::customLockup(), true, "Create", false},
        {true, "Hide ads", std::nullopt, Item::wareyardResult(7), false, "View", true},
        {true, "Hide ads ", std::nullopt, Item::customLockup(), false, "Create", true},
        {true, "\u3000Hide ads\u00a0", std::nullopt, Item::customLockup(), false, "Create", true},
        {true, "Hide banners", std::nullopt, Item::customLockup(), false, "Next", true},
        {true, "Hide ads", std::string("Declined"), Item::customLockup(), false, "Next", false},
        {true, "Hide banners", std::string("Declined"), std::nullopt, false, "Next", true},
    };
    for (const auto& c : cases) {
        model = make(std::nullopt, std::nullopt);
        if (c.onResults) {
            submit("Hide ads");
            model->editableResultsPrompt = c.typed;
        } else {
            model->prompt = c.typed;
        }
        // The message, selection and focus are set after `submit`, because a submission changes
        // the model's state, clearing the message for one.
        model->errorMessage = c.error;
        model->wareyardResultSelection = c.selection;
        // Assigned directly, without `focusedPromptFieldChanged`, which would clear the selection
        // when the main field gains focus. The row with both a selection and a focused field
        // depends on this.
        model->focusedPromptField = c.fieldFocused ? std::optional(CreationView::FocusedPromptField::primary()) : std::nullopt;
        EXPECT_STREQ(model->confirmButtonTitle().title, c.title) << c.typed;
        EXPECT_EQ(model->isConfirmButtonEnabled(), c.enabled) << c.typed << " " << c.title;
    }
}

TEST_F(CreationModelTest, CreatingHandsOverTheSubmittedPromptOnceAndClosesTheWindow) {
    // Without this the tap would need the controller's authorization, which this bridge does not
    // offer.
    makeVisible();
    submit(" Hide ads ");
    model->wareyardResultSelection = CreationView::SelectableItem::customLockup();
    model->confirmButtonTapped();
    // Tapped again before the scheduler runs, so the second tap comes while the first may still be
    // in progress. One creation and one dismissal must result.
    model->confirmButtonTapped();
    scheduler.runUntilIdle();
    EXPECT_EQ(calls->created, std::vector<std::string>{" Hide ads "});
    ASSERT_EQ(calls->dismissals.size(), 1u);
    EXPECT_EQ(calls->dismissals[0], Bridge::DismissReason::programmaticTransition);
}

// The protection is never told that the window is visible here, so each tap has to go through the
// authorization callback.
TEST_F(CreationModelTest, ACoveredWindowCreatesOnlyWhenTheControllerAuthorizes) {
    struct Case {
        std::optional<bool> authorization;
        bool creates;
    };
    for (const Case c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
        calls = std::make_shared<Calls>();
        calls->authorization = c.authorization;
        usePolicyModel();
        model = make(std::nullopt, std::nullopt);
        submit("Hide ads");
        model->wareyardResultSelection = CreationView::SelectableItem::customLockup();
        std::vector<std::string> logged;
        // The sink refers to the local `logged`, so it has to be removed before this turn of the
        // loop ends.
        log::setSinkForTesting([&logged](const log::Record& record) { logged.push_back(record.message); });
        model->confirmButtonTapped();
        scheduler.runUntilIdle();
        log::setSinkForTesting(nullptr);
        EXPECT_EQ(calls->created.size(), c.creates ? 1u : 0u);
        EXPECT_EQ(calls->dismissals.size(), c.creates ? 1u : 0u);
        // Matches the whole message, so rewording the log line in the view means changing it here.
        // A missing callback and a refusal both give the warning.
        const bool warned = std::find(logged.begin(), logged.end(), "Ignoring confirmation button tap while window is occluded") != logged.end();
        EXPECT_EQ(warned, !c.creates);
    }
}

TEST_F(CreationModelTest, ClickingASelectedCreateRowDoesNotCreate) {
    // Makes the window count as uncovered, so that the absence of a creation comes from the click
    // and not from the protection.
    makeVisible();
    submit("Hide ads");
    const auto item = CreationView::SelectableItem::customLockup();
    // The first click selects the row; the second one hits a row already selected, which for a
    // store result would open its product.
    model->handleItemTapped(item);
    model->handleItemTapped(item);
    scheduler.runUntilIdle();
    EXPECT_TRUE(calls->created.empty()) << "only the confirm button creates";
    EXPECT_TRUE(calls->dismissals.empty());
    EXPECT_EQ(model->wareyardResultSelection, item);
    EXPECT_TRUE(model->isListFocused);
}

// The store's tiles: the app of a bundle is the app of that identifier, titled by it ("Untitled"
// has no title); it records the products it was asked to show.
class TitledStore final : public desktop::StoreComponentsService {
public:
    void loadLockup(const desktop::StoreLockupRequest& request, std::function<void(Result<desktop::StoreLockup>)> completion) override {
        desktop::StoreLockup lockup;
        lockup.identifier = request.identifier;
        // For "Untitled" the title is left as the lockup's default.
        if (request.identifier != "Untitled") lockup.title = request.identifier;
        completion(lockup);
    }
    void lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const desktop::StoreLockupContext& context,
                                          std::function<void(Result<desktop::StoreLockupRequest>)> completion) override {
        // Uses the bundle identifier as the product identifier. As `Catalog` writes the same
        // string in both places, an entry of `storeApps` comes back as the title and in `opened`.
        completion(desktop::StoreLockupRequest{bundleIdentifier, desktop::kStoreLockupKindApp, context, "tests"});
    }
    void openProduct(const desktop::StoreLockupRequest& request) override { opened.push_back(request.identifier); }
    std::vector<std::string> opened;
};

// "View", or a second click on a selected store result, opens that product; the window stays.
TEST_F(CreationModelTest, ViewOpensTheSelectedStoreProductAndKeepsTheWindowOpen) {
    // The fixture does not touch this service, so the test saves it and puts it back by itself.
    const auto installed = desktop::StoreComponentsService::shared();
    auto store = std::make_shared<TitledStore>();
    desktop::StoreComponentsService::setShared(store);
    calls->storeApps = {"Quiet Pages", "Comment Hider"};
    makeVisible();
    submit("Hide the comments");
    ASSERT_EQ(model->wareyardResultViews.size(), 2u);
    // A store result is selected by the id of its view, not by its position in the list.
    const auto second = CreationView::SelectableItem::wareyardResult(model->wareyardResultViews[1].id());
    model->handleItemTapped(second);
    EXPECT_STREQ(model->confirmButtonTitle().title, "View");
    model->confirmButtonTapped();
    // Checked before the scheduler runs: the button opens the product within the tap.
    EXPECT_EQ(store->opened, std::vector<std::string>{"Comment Hider"});
    model->handleItemTapped(second);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->opened, (std::vector<std::string>{"Comment Hider", "Comment Hider"})) << "a second click opens it too";
    // A result no longer in the list is not opened.
    model->wareyardResultSelection = CreationView::SelectableItem::wareyardResult(7);
    model->confirmButtonTapped();
    // Only the shared slot is reset; the local pointer keeps the store alive, so what it recorded
    // can still be read below.
    desktop::StoreComponentsService::setShared(installed);
    EXPECT_EQ(store->opened.size(), 2u);
    EXPECT_TRUE(calls->created.empty());
    EXPECT_TRUE(calls->dismissals.empty()) << "the window stays open";
}

// Both cases submit "Hide ads" and then edit the results field to "Hide ads everywhere". Submitted
// from no particular field, the edit replaces the root page's prompt; submitted from suggestion 1,
// the prompt stays "Hide ads". The message goes in both.
TEST_F(CreationModelTest, GoingBackCarriesAnEditOfTheMainFieldOnlyAndClearsTheMessage) {
    struct Case {
        std::optional<CreationView::FocusedPromptField> from;
        const char* promptAfter;
    };
    for (const auto& c : {Case{std::nullopt, "Hide ads everywhere"}, Case{CreationView::FocusedPromptField::suggestion(1), "Hide ads"}}) {
        model = make(std::nullopt, std::nullopt);
        model->prompt = "Hide ads";
        submit("Hide ads");
        // Set after `submit`, so that the value of the case is the one in force when the path
        // changes.
        model->submittedFromField = c.from;
        model->errorMessage = "Declined";
        model->editableResultsPrompt = "Hide ads everywhere";
        // A copy taken before clearing, as `pathChanged` needs both paths. The test calls it by
        // hand because it changes the model's path directly, with no view around it.
        auto old = model->path;
        model->path.clear();
        model->pathChanged(old, model->path);
        EXPECT_EQ(model->prompt, c.promptAfter);
        EXPECT_FALSE(model->errorMessage);
    }
}

TEST_F(CreationModelTest, FocusReturnsOnACategoryPageAndAPrimaryFieldClearsTheSelection) {
    // Focus is put back with a category page on top, where the suggestion fields are the ones in
    // use.
    model->path = {CreationView::Destination::forCategory({outside::UUID::random(), "Reading", "", {"Make text larger"}, "book", Color::blue()})};
    model->focusedPromptFieldChanged(CreationView::FocusedPromptField::suggestion(0));
    // Reports that no field has focus; the model answers by focusing the suggestion it last heard
    // of.
    model->focusedPromptFieldChanged(std::nullopt);
    EXPECT_EQ(model->focusedPromptField, CreationView::FocusedPromptField::suggestion(0));
    model->wareyardResultSelection = CreationView::SelectableItem::customLockup();
    model->focusedPromptFieldChanged(CreationView::FocusedPromptField::primary());
    EXPECT_FALSE(model->wareyardResultSelection);
    model->wareyardResultSelection.reset();
    // When the list gains focus with nothing selected, the create row becomes the selection.
    model->listFocusChanged(true);
    EXPECT_EQ(model->wareyardResultSelection, CreationView::SelectableItem::customLockup());
}

TEST_F(CreationModelTest, AStartingPromptOpensTheResultsWithItsMessageAndNoPolicyCheck) {
    model = make("Hide ads", "Try again later.");
    EXPECT_TRUE(model->isShowingResults());
    EXPECT_EQ(model->editableResultsPrompt, "Hide ads");
    EXPECT_EQ(model->prompt, "Hide ads") << "going back finds the prompt in the root page's field";
    // Starts the search for the starting prompt, but no policy check. Unlike a submission it keeps
    // the message, which would otherwise vanish before the user could read it.
    model->appeared();
    // The search counts as running straight after the page appears, before any deferred work.
    EXPECT_TRUE(model->fetchingWareyardResults);
    scheduler.runUntilIdle();
    EXPECT_EQ(calls->searches, std::vector<std::string>{catalogRequestFor("Hide ads")});
    EXPECT_TRUE(calls->policyPrompts.empty());
    EXPECT_EQ(model->errorMessage, "Try again later.");
    // An empty starting prompt is the root page, without the message.
    model = make("", "Ignored");
    EXPECT_FALSE(model->isShowingResults());
    EXPECT_FALSE(model->errorMessage);
}

TEST_F(CreationModelTest, StoreResultsAreShownInOrderAndTheirTitlesGoToThePolicyCheck) {
    const auto installed = desktop::StoreComponentsService::shared();
    desktop::StoreComponentsService::setShared(std::make_shared<TitledStore>());
    // Two tiles that show their app's title, and one whose app has none (no title to pass on).
    calls->storeApps = {"Quiet Pages", "Untitled", "Comment Hider"};
    submit("Hide the comments");
    // Can be put back here already, because `submit` has drained the scheduler and the tiles have
    // their lockups.
    desktop::StoreComponentsService::setShared(installed);
    EXPECT_EQ(model->wareyardResultViews.size(), 3u);
    const std::vector<std::string> names{"Quiet Pages", "Comment Hider"};
    // Three tiles give two names: the untitled app keeps its place in the list of views and is
    // left out of the names, which stay in the order of the results.
    EXPECT_EQ(model->bridge->wareyardExtensionNames.get(), names);
    EXPECT_EQ(calls->policyPrompts, std::vector<std::string>{KRTVimbleExtensionsCreationPolicyAgentController::makePrompt("Hide the comments", names, std::nullopt)});
}

TEST_F(CreationModelTest, PagesFieldsAndRowsAreKeysByTheirCaseAndPayload) {
    using D = CreationView::Destination;
    using F = CreationView::FocusedPromptField;
    using Item = CreationView::SelectableItem;
    const KRTVimbleExtensionsSuggestionCategory reading{outside::UUID::random(), "Reading", "", {}, "book", Color::blue()};
    // A copy keeps the id, so the renamed category must be the same key as the original, while
    // `focus` with its own id is another.
    auto renamed = reading;
    renamed.title = "Reading, renamed";
    const KRTVimbleExtensionsSuggestionCategory focus{outside::UUID::random(), "Focus", "", {}, "eye", Color::blue()};
    const std::unordered_set<D> pages{D::results(), D::results(), D::forCategory(reading), D::forCategory(renamed), D::forCategory(focus)};
    // Five entries make three keys: the results page, `reading` together with its renamed copy,
    // and `focus`.
    EXPECT_EQ(pages.size(), 3u);
    const std::unordered_set<F> fields{F::primary(), F::primary(), F::suggestion(0), F::suggestion(1), F::suggestion(0)};
    EXPECT_EQ(fields.size(), 3u);
    const std::unordered_set<Item> rows{Item::customLockup(), Item::wareyardResult(7), Item::wareyardResult(7), Item::wareyardResult(8)};
    EXPECT_EQ(rows.size(), 3u);
    // A category page made without its category is only ever equal to another such page.
    const D bare{D::Kind::category, std::nullopt};
    // Compared both ways round, since either side may be the one that lacks a category.
    EXPECT_FALSE(bare == D::forCategory(reading));
    EXPECT_FALSE(D::forCategory(reading) == bare);
    EXPECT_TRUE(bare == bare);
}

TEST_F(CreationModelTest, TheToolbarButtonsAreLarge) {
    Inspector ui{shownView()};
    for (const char* id : {"VimbleExtensionCancelButton", "VimbleExtensionNextButton"}) {
        auto button = ui.byId(id);
        ASSERT_TRUE(button.exists()) << id;
        // Null when the style was not set, hence the assertion before it is read.
        const auto* size = button.style("controlSize").get<std::string>();
        ASSERT_TRUE(size) << id;
        EXPECT_EQ(*size, "large") << id;
    }
}

TEST_F(CreationModelTest, ReturnPressesTheConfirmButtonOnlyWhileItIsEnabled) {
    Inspector ui{shownView()};
    // The shortcut reports whether something took it; a disabled button does not.
    EXPECT_FALSE(ui.shortcut(KeyboardShortcut::defaultAction())) << "Next is disabled without a request";
    scheduler.runUntilIdle();
    EXPECT_EQ(calls->submissions, 0);
    ASSERT_TRUE(ui.byId("VimbleExtensionPromptField").byKind(Kind::textField).type("Hide ads"));
    EXPECT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    scheduler.runUntilIdle();
    // The inspector shows the tree of its last update, so the results page can be found only after
    // this.
    ui.update();
    EXPECT_EQ(calls->submissions, 1);
    EXPECT_TRUE(ui.byId("VimbleExtensionsWareyardResultView").exists());
}

// The whole view: typed into the field, Return, the results, Create, Cancel.
TEST_F(CreationModelTest, TheViewSubmitsFromItsFieldAndCreatesFromTheResultsPage) {
    auto bridge = fakeBridge(calls);
    Inspector ui{Element(CreationView{}).environment(kVimbleExtensionsBridgeKey, bridge)};
    auto field = ui.byId("VimbleExtensionPromptField");
    ASSERT_TRUE(field.exists());
    EXPECT_FALSE(ui.byId("VimbleExtensionNextButton").isEnabled());
    ASSERT_TRUE(field.byKind(outside::ui::Kind::textField).type("Hide the comments"));
    ASSERT_TRUE(ui.byId("VimbleExtensionNextButton").isEnabled());
    ASSERT_TRUE(ui.byId("VimbleExtensionNextButton").press());
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_TRUE(ui.byId("VimbleExtensionsWareyardResultView").exists());
    ASSERT_TRUE(ui.byText("Create Extension").exists());
    EXPECT_TRUE(ui.byText("“Hide the comments”").exists());
    // Selects the create row, which gives the results page its "Create" button.
    ASSERT_TRUE(ui.byId("VimbleExtensionCreateExtensionRow").press());
    ui.update();
    // The root page under it keeps its own toolbar, hidden.
    auto results = ui.byId("VimbleExtensionsWareyardResultView");
    ASSERT_TRUE(results.byId("VimbleExtensionCreateButton").exists());
    // Looked up inside the results page, because the root page below has a cancel button with the
    // same id.
    ASSERT_TRUE(results.byId("VimbleExtensionCancelButton").press());
    ASSERT_EQ(calls->dismissals.size(), 1u);
    EXPECT_EQ(calls->dismissals[0], Bridge::DismissReason::userInitiated);
    // The header's back button returns to the root page.
    ASSERT_TRUE(ui.byId("VimbleExtensionBackButton").press());
    EXPECT_FALSE(ui.byId("VimbleExtensionsWareyardResultView").exists());
    // The root page's field kept the typed text, so "Next" is enabled without typing again.
    EXPECT_TRUE(ui.byId("VimbleExtensionNextButton").isEnabled());
}

// The fixed width, the height bounds and the fixed size set on the view's outermost stack.
struct Sizing {
    // Empty means that no frame sets that dimension, which is different from a bound of zero.
    std::optional<double> width, minHeight, maxHeight;
    std::pair<bool, bool> fixedSize{false, false};
};
// Gathers the values from all frame modifiers of the stack, since width and height bounds may sit
// in separate ones. If two set the same dimension, the later one counts. Without a stack
// everything stays at its default.
Sizing sizingOf(Inspector& ui) {
    Sizing sizing;
    auto stack = ui.byKind(Kind::vstack);
    if (!stack) return sizing;
    for (const auto& m : stack->modifiers()) {
        if (m.kind != ModKind::frame) continue;
        const auto& frame = m.as<Frame>();
        if (frame.width) sizing.width = frame.width;
        if (frame.minHeight) sizing.minHeight = frame.minHeight;
        if (frame.maxHeight) sizing.maxHeight = frame.maxHeight;
    }
    // The pair gives width first and height second, so (false, true) fixes only the height.
    if (const auto* fixed = stack.style("fixedSize").get<std::pair<bool, bool>>()) sizing.fixedSize = *fixed;
    return sizing;
}

// Each page is one accessibility element that contains its children.
bool containsItsChildren(const NodeRef& page) {
    // A page without the style gives null here and counts as not containing its children.
    const auto* element = page.style("accessibilityElement").get<std::string>();
    return element && *element == "contain";
}

TEST_F(CreationModelTest, TheRootPageListsTheCategoriesAndEachOpensItsExamplesUnderTheHeader) {
    Inspector ui{shownView()};
    auto root = ui.byId("VimbleExtensionsView");
    EXPECT_TRUE(containsItsChildren(root));
    ASSERT_TRUE(root.byId("VimbleExtensionsSuggestionsView").exists());
    ASSERT_TRUE(root.byId("VimbleExtensionPromptField").exists()) << "the field under the categories";
    EXPECT_FALSE(ui.byId("VimbleExtensionsHeader").exists()) << "no header on the root page";
    // Presses the category by its visible title; the title and the description expected below
    // belong to the built-in categories, so rewording them breaks this test.
    ASSERT_TRUE(ui.byText("Improve Focus").press());
    auto page = ui.byId("VimbleExtensionsCategoryView");
    ASSERT_TRUE(page.exists());
    ASSERT_TRUE(page.byType<KRTVimbleExtensionsSuggestionCategoryView>().exists());
    EXPECT_TRUE(containsItsChildren(page));
    EXPECT_TRUE(page.byText("Stay on task and minimize distractions.").exists());
    ASSERT_TRUE(ui.byId("VimbleExtensionsHeader").exists());
    EXPECT_FALSE(ui.byId("VimbleExtensionsHeaderTitle").exists()) << "the title is the results page's";
    // Going back must remove the header along with the page, as the root page has none.
    ASSERT_TRUE(ui.byId("VimbleExtensionBackButton").press());
    EXPECT_FALSE(ui.byId("VimbleExtensionsCategoryView").exists());
    EXPECT_FALSE(ui.byId("VimbleExtensionsHeader").exists());
}

// The header's back button is a plain button whose label is the chevron in its 36 by 36
// circle, the circle being where it takes clicks.
TEST_F(CreationModelTest, TheBackButtonIsAPlainButtonLabelledByItsCircle) {
    Inspector ui{shownView()};
    ASSERT_TRUE(ui.byText("Improve Focus").press());
    auto back = ui.byId("VimbleExtensionBackButton");
    ASSERT_TRUE(back.exists());
    EXPECT_EQ(back.kind(), Kind::button);
    const auto* style = back.style("buttonStyle").get<std::string>();
    ASSERT_TRUE(style);
    EXPECT_EQ(*style, "plain");
    // The circle is searched for inside the button, which proves that it is the button's label and
    // not a neighbour.
    auto circle = back.byKind(Kind::zstack);
    ASSERT_TRUE(circle);
    const auto* shape = circle.style("contentShape").get<std::string>();
    ASSERT_TRUE(shape);
    EXPECT_EQ(*shape, "circle");
    EXPECT_TRUE(circle.style("strokeBorder").get<Color>());
    // Keeps the last frame modifier found, so a frame added after the 36 by 36 one would be the
    // one compared.
    std::optional<Frame> frame;
    for (const auto& m : circle->modifiers())
        if (m.kind == ModKind::frame) frame = m.as<Frame>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 36);
    EXPECT_EQ(frame->height, 36);
    EXPECT_TRUE(circle.byKind(Kind::image)) << "the chevron";
}

// Quitting while the view is shown goes ahead: the view says that it does not hold the app.
TEST_F(CreationModelTest, TheViewDoesNotKeepTheApplicationFromQuitting) {
    auto bridge = fakeBridge(calls);
    AppHost app{"Browser", {Scene::WindowGroup("Extension Assistant", "assistant", [bridge] {
                    return Element(CreationView{}).environment(kVimbleExtensionsBridgeKey, bridge);
                })}};
    auto& window = app.window(0);
    ASSERT_TRUE(window.byId("VimbleExtensionsView").exists());
    // Two separate checks: the mark on the window's root node, and below it the effect, Command-Q
    // leading to a quit request.
    EXPECT_TRUE(marksItselfAsNotKeepingTheAppFromQuitting(window.root().node())) << "the view says it does not keep the app from quitting";
    ASSERT_TRUE(app.shortcut({"q", EventModifiers::command}));
    EXPECT_TRUE(app.quitRequested());
}

TEST_F(CreationModelTest, TheResultsPageHasTheTitleGrowsWithTheWindowAndShowsTheResultsView) {
    Inspector ui{shownView()};
    // A copy of the values, so the later measurement of the results page does not alter it.
    auto rootSizing = sizingOf(ui);
    EXPECT_EQ(rootSizing.width, 360);
    EXPECT_EQ(rootSizing.minHeight, 532);
    EXPECT_FALSE(rootSizing.maxHeight);
    EXPECT_EQ(rootSizing.fixedSize, std::make_pair(false, true)) << "the root page keeps its height";
    auto field = ui.byId("VimbleExtensionPromptField");
    ASSERT_TRUE(field.byKind(Kind::textField).type("Hide the comments"));
    // Submits from the text field itself, where the other view tests use the button or the Return
    // shortcut.
    ASSERT_TRUE(field.byKind(Kind::textField).submit());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.byId("VimbleExtensionsHeaderTitle").text(), "Describe an Extension");
    EXPECT_TRUE(ui.byId("VimbleExtensionBackButton").exists());
    auto results = ui.byId("VimbleExtensionsWareyardResultView");
    ASSERT_TRUE(results.byType<KRTVimbleExtensionsWareyardResultsView>().exists());
    EXPECT_TRUE(containsItsChildren(results));
    EXPECT_TRUE(results.byText("“Hide the comments”").exists());
    // Measured again after the update: width and minimum height stay as on the root page, while
    // the unlimited maximum and the dropped fixed height let the page grow.
    auto resultsSizing = sizingOf(ui);
    EXPECT_EQ(resultsSizing.width, 360);
    EXPECT_EQ(resultsSizing.minHeight, 532);
    EXPECT_EQ(resultsSizing.maxHeight, Frame::infinity);
    EXPECT_EQ(resultsSizing.fixedSize, std::make_pair(false, false));
}

}  // namespace
