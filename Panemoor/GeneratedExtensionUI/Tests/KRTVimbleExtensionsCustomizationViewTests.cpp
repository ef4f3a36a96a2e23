/*
 * Checks the extension customization sheet at two levels: the model behind it, driven directly,
 * and the rendered view tree, queried through an inspector by identifier, kind and style. Model
 * tests go through a fixture that builds a model, attaches a fake bridge, loads the editing state
 * and drains a test scheduler; the fake writes each request into a shared log, so the order of
 * effects can be compared as a list of strings. Edits stay in the model until a confirm commits
 * them to the extension, which the models of one test share. Layout tests bind sub-views to local
 * variables and read back what a tap, a press or typing wrote there. The permissions editor has a
 * fixture of its own that holds the list it edits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/GeneratedExtensionUI/Tests/AppTerminationMark.h"

namespace customization_view_tests {

using namespace outside;
using View = KRTVimbleExtensionsCustomizationView;
using Model = View::Model;
using Bridge = KRTVimbleExtensionsController::Bridge;
using Permission = View::Permission;
using Color = KRTVimbleExtension::Color;

// What the bridge was asked, in order.
struct Calls {
    // Tests compare the whole vector, so an extra, missing or swapped request fails as surely as a
    // wrong one. A test that loops over cases clears it before each case.
    std::vector<std::string> events;
    // Read at two moments: fakeBridge looks at whether it holds a value when the bridge is built,
    // and the callback reads the value itself when it runs. Set it before make(), or the bridge
    // gets no authorization callback and a later assignment has no effect on that.
    std::optional<bool> authorization;  // none: no authorization callback
};

// Builds a bridge whose blocks log a word and then call their completion before returning, so a
// chain of awaited steps can run through without a real extension behind it. The closures share
// ownership of the log, which therefore lives as long as the bridge does.
std::shared_ptr<Bridge> fakeBridge(const std::shared_ptr<Calls>& calls) {
    auto bridge = std::make_shared<Bridge>();
    // The reason goes into the log because the two ways out differ: confirming is expected to
    // dismiss programmatically, deleting to dismiss as the user.
    bridge->dismissBlock.set([calls](Bridge::DismissReason reason) {
        calls->events.push_back(reason == Bridge::DismissReason::userInitiated ? "dismiss user" : "dismiss programmatic");
    });
    bridge->tryExtensionBlock.set([calls](Bridge::Done done) {
        calls->events.push_back("try");
        done();
    });
    bridge->reloadExtensionBlock.set([calls](Bridge::Done done) {
        calls->events.push_back("reload");
        done();
    });
    // The prompt is logged exactly as received after "refine " with its space. An empty prompt
    // thus reads "refine " and " Bigger " reads "refine  Bigger " with two spaces, which lets the
    // tests see whether the text was trimmed on the way.
    bridge->refineExtensionBlock.set([calls](std::string prompt, auto done) {
        calls->events.push_back("refine " + prompt);
        // The empty optional is what the fake reports as the outcome of a refinement; no test here
        // makes one end otherwise.
        done(std::nullopt);
    });
    bridge->deleteExtensionBlock.set([calls](Bridge::Done done) {
        calls->events.push_back("delete");
        done();
    });
    bridge->reportFeedbackBlock.set([calls](std::int64_t action) { calls->events.push_back("feedback " + std::to_string(action)); });
    // Leaving the block unset is a case of its own, distinct from a block that answers false: with
    // no value there is no "authorize" in the log at all.
    if (calls->authorization)
        bridge->requestAuthorizationBlock.set([calls](std::function<void(bool)> done) {
            calls->events.push_back("authorize");
            done(*calls->authorization);
        });
    return bridge;
}

// Holds what the model tests share: one extension named "Tint" with the symbol "star" in green,
// one permissions storage and one log. A commit in one step of a test is therefore seen by the
// models made after it.
class CustomizationModelTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the other members and destroyed after them. Work
    // the model defers runs when a test drains this scheduler, which keeps the tests free of real
    // waiting.
    dispatch::TestScheduler scheduler;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    // The values here are the baseline for "no change": an edit counts as a change when it differs
    // from "Tint", "star" or green. Tests that commit something have to reckon with the new
    // baseline or put the old one back.
    KRTVimbleExtensionPtr extension = std::make_shared<KRTVimbleExtension>(1, UUID::random(), Date{0}, Date{0}, "Tint", "Tints pages.", "",
                                                                           "star", Color::green, "Tint the page", "/nonexistent/tint");
    std::shared_ptr<View::PermissionsStorage> storage = std::make_shared<View::PermissionsStorage>();

    // Stands in for the view appearing: the bridge is attached, the editing state is loaded, and
    // the deferred turn is run so the model is ready for input. Whatever a test wants treated as
    // the starting state, in the extension, the storage or the authorization, has to be set before
    // this call.
    std::shared_ptr<Model> make(bool initial, bool saved, std::optional<std::string> startingPrompt = std::nullopt) {
        auto model = std::make_shared<Model>(View::inputsFor(extension, storage, initial, saved, std::move(startingPrompt), std::nullopt));
        model->bridge = fakeBridge(calls);
        model->loadEditingState();
        scheduler.runUntilIdle();
        return model;
    }
    // Derives the pattern from the same name that is displayed, so pattern and name agree here;
    // the test of row identity builds its entries by hand to pull them apart.
    static View::DomainEntry entry(const std::string& name, Permission permission) {
        return {KRTWebExtensionMatchPattern::matchPatternForDomain(name), name, permission};
    }
    // Runs a confirm to its end and insists that the completion is called, including when there is
    // nothing to confirm or authorization is refused. The callback captures a local by reference,
    // so the scheduler must be drained before this returns.
    void confirm(const std::shared_ptr<Model>& model) {
        bool finished = false;
        model->performConfirmAction([&] { finished = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(finished);
    }
};

// The first flag of a case decides most: an initial extension reads "Try" and is enabled whatever
// the prompt. Otherwise a prompt with visible text gives "Update", and without one the title is
// "Done", enabled only by another change such as the new colour.
TEST_F(CustomizationModelTest, TheConfirmButtonReadsTryUpdateOrDoneAndIsEnabledOnlyWithSomethingToConfirm) {
    struct Case {
        bool initial;
        std::string prompt;
        bool recolour;
        const char* title;
        bool enabled;
    } cases[] = {
        {true, "", false, "Try", true},       {true, "Make it blue", false, "Try", true}, {false, "", false, "Done", false},
        {false, " ", false, "Done", false},   {false, "", true, "Done", true},            {false, "Make it blue", false, "Update", true},
        // No-break, ideographic and line separator spaces are white space too.
        {false, "\u00a0\u3000\u2028\n", false, "Done", false},
    };
    for (const auto& c : cases) {
        auto model = make(c.initial, true);
        model->refinementPromptText = c.prompt;
        // The fixture's extension is green, so red is a real change; assigning green would leave
        // the button disabled.
        if (c.recolour) model->editingColor = Color::red;
        EXPECT_EQ(model->confirmButtonTitle(), c.title) << c.initial << " '" << c.prompt << "'";
        EXPECT_EQ(model->isConfirmEnabled(), c.enabled) << c.initial << " '" << c.prompt << "'";
    }
}

// Two rules meet here. A name made of white space alone is ignored, both when looking for changes
// and when committing, while a name with visible text is kept to the letter, its leading space
// included.
TEST_F(CustomizationModelTest, ABlankNameIsNoChangeAndIsNotCommittedWhileSpacesAroundANameAre) {
    auto model = make(false, true);
    model->editingName = "\u00a0\u3000";
    EXPECT_FALSE(model->hasCustomizationChanges()) << "a name of no-break spaces is blank";
    model->editingName = "   ";
    EXPECT_FALSE(model->hasCustomizationChanges());
    // The new symbol gives the commit something to save while the name is still blank. The commit
    // must then store "bolt" and leave "Tint" alone, so one ignored field does not hold back the
    // others.
    model->editingSymbol = "bolt";
    EXPECT_TRUE(model->hasCustomizationChanges());
    model->commitCustomizations();
    EXPECT_EQ(extension->name(), "Tint");
    EXPECT_EQ(extension->selectedSymbol(), "bolt");

    // A fresh model loads its editing values from the extension as just committed, so "bolt" is
    // now the baseline and the leading space in the name is the one difference left.
    auto other = make(false, true);
    other->editingName = " Tint";
    EXPECT_TRUE(other->hasCustomizationChanges());
    other->commitCustomizations();
    EXPECT_EQ(extension->name(), " Tint");
}

TEST_F(CustomizationModelTest, PermissionChangesAreMeasuredAgainstTheSnapshotTakenOnAppear) {
    // Set before make(), because loading the editing state is what fixes the snapshot; storage
    // written afterwards is compared with it.
    storage->setDomainPermissions({entry("news.example", Permission::allow), entry("shop.example", Permission::ask)});
    storage->setOtherWebsitesPermission(Permission::ask);
    auto model = make(false, true);
    EXPECT_FALSE(model->hasPermissionChanges());

    storage->setOtherWebsitesPermission(Permission::deny);
    EXPECT_TRUE(model->hasPermissionChanges());
    // Putting the old value back makes the change disappear again: the comparison is by value, and
    // having been written to does not count.
    storage->setOtherWebsitesPermission(Permission::ask);
    EXPECT_FALSE(model->hasPermissionChanges());

    // This is a copy of the list, so editing the second row, shop.example, does nothing until the
    // list is stored again.
    auto entries = storage->domainPermissions();
    entries[1].permission = Permission::deny;
    storage->setDomainPermissions(entries);
    EXPECT_TRUE(model->hasPermissionChanges());
    // A permission change is enough to enable the button, with the name, symbol, colour and prompt
    // untouched.
    EXPECT_TRUE(model->isConfirmEnabled());

    // A row that was not there on appear counts, even with the default permission; a removed
    // row does not.
    storage->setDomainPermissions({entry("news.example", Permission::allow), entry("blog.example", Permission::ask)});
    EXPECT_TRUE(model->hasPermissionChanges());
    storage->setDomainPermissions({entry("news.example", Permission::allow)});
    EXPECT_FALSE(model->hasPermissionChanges());
}

// "é" written as one letter and as "e" with a combining accent are the same text.
TEST_F(CustomizationModelTest, CanonicallyEquivalentNamesSymbolsAndWebsitesAreNoChange) {
    // Both display as the same word but differ in bytes: the first ends in the single code point
    // U+00E9, the second in a plain e followed by U+0301. A byte-wise comparison would report a
    // change where the person sees none.
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    struct Case {
        const char* label;
        std::string saved, edited;
        bool symbol;  // else the name
        bool changed;
    } cases[] = {
        {"the same name spelled apart", composed, decomposed, false, false},
        {"the same name spelled together", decomposed, composed, false, false},
        {"another name", composed, "Cafe", false, true},
        {"the same symbol spelled apart", composed, decomposed, true, false},
        {"another symbol", composed, "star", true, true},
    };
    for (const auto& c : cases) {
        // The field not under test is reset to its usual value in each case, since the extension
        // is shared and would otherwise carry the spelling left by the case before. Both setters
        // come before make(), which loads them as the baseline.
        extension->setName(c.symbol ? "Tint" : c.saved);
        extension->setSelectedSymbol(c.symbol ? c.saved : "star");
        auto model = make(false, true);
        (c.symbol ? model->editingSymbol : model->editingName) = c.edited;
        EXPECT_EQ(model->hasCustomizationChanges(), c.changed) << c.label;
        EXPECT_EQ(model->isConfirmEnabled(), c.changed) << c.label;
    }

    // The same rule for website rows, in two steps. With an equal permission the respelled row
    // must count as the old one, not as a new row, which would be a change by itself; with deny it
    // must be matched and found different.
    storage->setDomainPermissions({entry(composed + ".example", Permission::allow)});
    auto model = make(false, true);
    storage->setDomainPermissions({entry(decomposed + ".example", Permission::allow)});
    EXPECT_FALSE(model->hasPermissionChanges()) << "the row is found under the other spelling of its name";
    storage->setDomainPermissions({entry(decomposed + ".example", Permission::deny)});
    EXPECT_TRUE(model->hasPermissionChanges());
}

// The view says outright that it does not hold the app: quitting while it is shown goes ahead.
TEST_F(CustomizationModelTest, TheViewDoesNotKeepTheApplicationFromQuitting) {
    // The log's authorization is left empty, as this test neither confirms nor reads the log. The
    // scene's closure captures the bridge and the inputs by value, so it can build the view
    // independently of these locals.
    auto bridge = fakeBridge(calls);
    auto inputs = View::inputsFor(extension, storage, false, true, std::nullopt, std::nullopt);
    ui::AppHost app{"Browser", {ui::Scene::WindowGroup("Customize Extension", "customize", [bridge, inputs] {
                        return ui::Element(View{inputs}).environment(kVimbleExtensionsBridgeKey, bridge);
                    })}};
    auto& window = app.window(0);
    ASSERT_TRUE(window.byId("VimbleExtensionsCustomizationView").exists());
    // The mark is looked for on the window's root node, and the shortcut below then checks the
    // effect: with the view on screen, Command-Q still leads to a quit request.
    EXPECT_TRUE(marksItselfAsNotKeepingTheAppFromQuitting(window.root().node()));
    ASSERT_TRUE(app.shortcut({"q", ui::EventModifiers::command}));
    EXPECT_TRUE(app.quitRequested());
}

// Reads as a decision table. A non-empty prompt refines in the cases given. With an empty one, an
// initial extension is tried and a saved one reloaded, while one that is neither initial nor saved
// is still sent to refine, with the empty prompt. Authorization comes first and the dismissal
// precedes the work in all five.
TEST_F(CustomizationModelTest, ConfirmingCommitsThenDismissesThenTriesReloadsOrRefines) {
    struct Case {
        bool initial;
        bool saved;
        std::string prompt;
        std::vector<std::string> events;
    } cases[] = {
        {true, false, "", {"authorize", "dismiss programmatic", "try"}},
        {true, false, "Make it blue", {"authorize", "dismiss programmatic", "refine Make it blue"}},
        {false, true, "", {"authorize", "dismiss programmatic", "reload"}},
        {false, true, " Bigger ", {"authorize", "dismiss programmatic", "refine  Bigger "}},
        {false, false, "", {"authorize", "dismiss programmatic", "refine "}},
    };
    // Has to precede the loop, because make() builds a new bridge per case and installs the
    // authorization block according to this value.
    calls->authorization = true;
    for (const auto& c : cases) {
        calls->events.clear();
        auto model = make(c.initial, c.saved);
        model->refinementPromptText = c.prompt;
        // Gives each case something to confirm. Without it the row that is saved, not initial and
        // has no prompt would stop at a disabled "Done" and log nothing.
        model->editingColor = Color::purple;
        confirm(model);
        EXPECT_EQ(calls->events, c.events) << c.initial << c.saved << " '" << c.prompt << "'";
        EXPECT_EQ(extension->selectedColor(), Color::purple);
        // Undoes the commit. If the shared extension stayed purple, the next model would load
        // purple as its baseline and the assignment above would no longer be a change.
        extension->setSelectedColor(Color::green);
    }
}

// Covers the two ways a confirm ends early. With no change it asks the bridge for nothing; with a
// change and a refused authorization it stops right after asking, so the name is not committed and
// the window is not dismissed. In both, confirm() still sees the completion called.
TEST_F(CustomizationModelTest, NothingToConfirmOrACoveredWindowWithoutAuthorizationChangesNothing) {
    auto idle = make(false, true);
    confirm(idle);
    EXPECT_TRUE(calls->events.empty());

    // Assigned between the two models on purpose: the first bridge was built without an
    // authorization block, the second gets one that answers false.
    calls->authorization = false;
    auto covered = make(false, true);
    covered->editingName = "Shade";
    confirm(covered);
    EXPECT_EQ(calls->events, std::vector<std::string>{"authorize"});
    EXPECT_EQ(extension->name(), "Tint");
    EXPECT_FALSE(covered->bridge->didDismiss.get());
}

// The log shows the order: the delete is requested and completed, then the dismissal follows as
// the user's. The disclaimer link still reports after that, as feedback action 2, while the cancel
// leaves no second dismissal in the log.
TEST_F(CustomizationModelTest, DeletingAwaitsTheDeleteBeforeDismissingAndTheDisclaimerLinkReportsAConcern) {
    auto model = make(false, true);
    model->confirmDelete();
    model->handleDisclaimerLink();
    model->cancel();  // already dismissed: nothing more
    EXPECT_EQ(calls->events, (std::vector<std::string>{"delete", "dismiss user", "feedback 2"}));
}

// Builds the model by hand instead of through make(), which drains the scheduler and would hide
// the state in between. The editing values must be there as soon as loading returns, while focus
// is allowed only after the deferred turn has run.
TEST_F(CustomizationModelTest, AppearingTakesTheModelValuesAndEnablesTheContentOneTurnLater) {
    auto model = std::make_shared<Model>(View::inputsFor(extension, storage, false, true, "Add a border", std::nullopt));
    model->loadEditingState();
    EXPECT_FALSE(model->canFocusTextField);
    EXPECT_EQ(model->editingName, "Tint");
    EXPECT_EQ(model->editingSymbol, "star");
    EXPECT_EQ(model->editingColor, Color::green);
    EXPECT_EQ(model->refinementPromptText, "Add a border");
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->canFocusTextField);
}

TEST_F(CustomizationModelTest, TheErrorAndTheDisclaimerStandAtTheLeadingEdgeAndTheToolbarButtonsAreLarge) {
    ui::Inspector inspector(ui::Element(View{View::inputsFor(extension, storage, false, true, std::nullopt, std::string("The change failed."))}));
    // Climbs from a node towards the root and lets the nearest frame with an unbounded maximum
    // width decide, since that is the frame within which the text is aligned. Without such a frame
    // the answer is false, so a text merely as wide as its content fails the check.
    const auto leading = [](const ui::Node* node) {
        for (; node; node = node->parent)
            if (auto frame = node->frame(); frame && frame->maxWidth == ui::Frame::infinity) return frame->alignment == ui::Alignment::leading();
        return false;
    };
    auto error = inspector.byId("VimbleExtensionCustomizationErrorMessage");
    ASSERT_TRUE(error);
    EXPECT_TRUE(leading(&error.node())) << "the error message";
    const auto parsed = View::parseDisclaimer(View::disclaimerMarkup());
    ASSERT_TRUE(parsed);
    auto disclaimer = inspector.byText(parsed->text);
    ASSERT_TRUE(disclaimer) << "one sentence, its link inline";
    EXPECT_TRUE(leading(&disclaimer.node())) << "the disclaimer";
    ASSERT_EQ(parsed->linkRuns.size(), 1u);
    // The run's bounds are offsets into the parsed text, end exclusive. Cutting out the link's
    // words and finding no element with just that text shows that the link is part of the
    // sentence.
    const auto& link = parsed->linkRuns[0];
    EXPECT_FALSE(inspector.byText(parsed->text.substr(link.begin, link.end - link.begin))) << "no button of its own";

    auto root = inspector.byId("VimbleExtensionsCustomizationView");
    ASSERT_TRUE(root);
    const std::string* element = root.style("accessibilityElement").get<std::string>();
    ASSERT_TRUE(element);
    EXPECT_EQ(*element, "contain");
    // Collects the labels of the toolbar items styled large, in toolbar order. The last one reads
    // "Done" because the inputs are neither initial nor given a starting prompt, and nothing has
    // been edited.
    std::vector<std::string> large;
    for (const auto& item : root.toolbar())
        if (const std::string* size = item.style("controlSize").get<std::string>(); size && *size == "large") large.push_back(item.text());
    EXPECT_EQ(large, (std::vector<std::string>{"Delete", "Cancel", "Done"}));
}

// The disclaimer's link lies in its footnote sentence; following it, whatever its address,
// reports a concern through the bridge and opens nothing.
TEST_F(CustomizationModelTest, TheDisclaimerLinkIsInlineAndAnyAddressReportsAConcern) {
    // The bridge comes in through the environment here, as the view is given no model by the test;
    // the link's report can reach the log only along that path.
    ui::Inspector inspector(
        ui::Element(View{View::inputsFor(extension, storage, false, true, std::nullopt, std::nullopt)}).environment(kVimbleExtensionsBridgeKey, fakeBridge(calls)));
    scheduler.runUntilIdle();
    const auto parsed = View::parseDisclaimer(View::disclaimerMarkup());
    ASSERT_TRUE(parsed);
    auto sentence = inspector.byId("VimbleExtensionCustomizationDisclaimer");
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence.text(), "Describe an Extension may generate unexpected results. If something isn’t right, you can report a concern.");
    const auto* runs = sentence.style("linkRuns").get<std::vector<ui::TextLinkRun>>();
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    // The offsets count the bytes of the string, not the letters seen: in UTF-8 the curly
    // apostrophe before the link takes three. Cutting the sentence at the run must give back the
    // link's words exactly, full stop included.
    EXPECT_EQ(sentence.text().substr(runs->at(0).begin, runs->at(0).end - runs->at(0).begin), "report a concern.");
    EXPECT_EQ(runs->at(0).url, "report-a-concern://");
    const auto* font = sentence->modifier(ui::ModKind::font);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->as<ui::Font>().style, ui::Font::Style::footnote);
    // Calls the handler that the sentence's environment holds for opening addresses, once with the
    // link's own address and once with an ordinary web address. Two identical log entries show
    // that the handler does not look at the address.
    for (const std::string& url : {runs->at(0).url, std::string("https://example.com/")}) sentence->env.get(ui::env::openURL)(url);
    EXPECT_EQ(calls->events, (std::vector<std::string>{"feedback 2", "feedback 2"}));

    auto scrolling = inspector.root().allByKind(ui::Kind::scrollView);
    ASSERT_EQ(scrolling.size(), 1u);
    const auto* indicators = scrolling[0].style("showsIndicators").get<bool>();
    ASSERT_TRUE(indicators);
    EXPECT_TRUE(*indicators) << "the scroll view shows its indicators";
}

// Pins both sides of the threshold: up to two rows the content has no fixed height and does not
// scroll, from three on it scrolls at one constant height, the same for three rows as for seven.
TEST(CustomizationViewLayout, TheScrollingAreaIsFixedFromThreePermissionRows) {
    for (std::size_t rows : {0u, 1u, 2u}) {
        EXPECT_FALSE(View::scrollSizing(rows).scrollingEnabled);
        EXPECT_FALSE(View::scrollSizing(rows).height);
    }
    for (std::size_t rows : {3u, 7u}) {
        EXPECT_TRUE(View::scrollSizing(rows).scrollingEnabled);
        EXPECT_EQ(View::scrollSizing(rows).height, View::kScrollingHeight);
    }
}

// The disclaimer is read with the whole markup syntax: a translation that emphasises a word or
// quotes code shows it formatted, never its markup; one that cannot be read shows nothing.
TEST(CustomizationViewLayout, TheDisclaimerShowsItsMarkupFormattedOrNothingWhenItCannotBeRead) {
    // The markup characters vanish and the runs point into what is left. In "May surprise. You can
    // report a concern. now" the emphasis covers bytes 4 to 12, the link and the bold weight both
    // 22 to 39, and the code 40 to 43, ends exclusive.
    auto parsed = View::parseDisclaimer("May *surprise*. You can **[report a concern.](report-a-concern://)** `now`");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text, "May surprise. You can report a concern. now");
    // Looks positions up in the parsed text, so the expected runs follow from the words
    // themselves. The parts are chosen with care: " now" with its space marks the end of the link,
    // "now" without it the start of the code.
    const auto at = [&](const char* part) { return parsed->text.find(part); };
    EXPECT_EQ(parsed->linkRuns, (std::vector<ui::TextLinkRun>{{at("report"), at(" now"), "report-a-concern://"}}));
    EXPECT_EQ(parsed->weightRuns, (std::vector<ui::TextWeightRun>{{at("report"), at(" now"), ui::Font::Weight::bold}}));
    EXPECT_EQ(parsed->styleRuns, (std::vector<ui::TextStyleRun>{{at("surprise"), at(". You"), true, false, false}, {at("now"), parsed->text.size(), false, true, false}}));
    EXPECT_TRUE(View::parseDisclaimer(View::disclaimerMarkup()));
    // The byte 0xFF cannot occur in UTF-8, so this markup is unreadable as a whole; the result is
    // empty, with no partial text.
    EXPECT_FALSE(View::parseDisclaimer("May surprise. You can [report \xff](report-a-concern://)"));
}

// The order is part of the contract: the menu of a permission row is expected to list its titles
// in this same sequence.
TEST(CustomizationViewLayout, PermissionsAreListedAllowDenyAskWithTheirTitles) {
    ASSERT_EQ(View::allCases(), (std::vector<Permission>{Permission::allow, Permission::deny, Permission::ask}));
    EXPECT_EQ(View::localizedTitle(Permission::allow), "Allow");
    EXPECT_EQ(View::localizedTitle(Permission::deny), "Deny");
    EXPECT_EQ(View::localizedTitle(Permission::ask), "Ask");
    static_assert(sizeof(Permission) == 1, "a permission is one byte wide");
}

// Crosses the two fields to show which one makes the identity. Two patterns under one display name
// give equal ids, despite different permissions; one pattern under two names gives different ids.
TEST(CustomizationViewLayout, AWebsiteRowIsKnownByItsDisplayName) {
    const View::DomainEntry first{KRTWebExtensionMatchPattern::matchPatternForDomain("news.example"), "news.example", Permission::allow};
    const View::DomainEntry second{KRTWebExtensionMatchPattern::matchPatternForDomain("*.news.example"), "news.example", Permission::deny};
    const View::DomainEntry other{first.pattern, "shop.example", Permission::allow};
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first.id(), other.id());
}

// The bindings read and write these locals by reference, so the locals are declared before the
// inspector and outlive it. The tap must set the focus flag through one binding, and typing must
// replace the name through the other.
TEST(CustomizationViewLayout, AClickAnywhereInTheNameFieldsBorderStartsEditingIt) {
    std::string name = "Tint";
    bool focused = false;
    ui::Inspector inspector(ui::Element(View::ExtensionNameTextField{
        ui::Binding<std::string>([&] { return name; }, [&](std::string value) { name = std::move(value); }),
        ui::Binding<bool>([&] { return focused; }, [&](bool value) { focused = value; })}));
    auto field = inspector.byId("VimbleExtensionCustomizationNameTextField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field.fieldValue(), "Tint");
    const auto* style = field.style("textFieldStyle").get<std::string>();
    ASSERT_TRUE(style);
    EXPECT_EQ(*style, "plain") << "no label, no placeholder, the plain style";
    ASSERT_TRUE(field.tap()) << "the border around the field takes the click";
    EXPECT_TRUE(focused);
    ASSERT_TRUE(field.type("Shade"));
    EXPECT_EQ(name, "Shade");
}

// Focusing the name field eases its border in and out over 0.2 seconds: the separator's
// stroke fades as the accent at a quarter comes in and the border widens from 1 to 2.5 points,
// stroked over the field's fill inside its 12-point shape.
TEST(CustomizationViewLayout, TheNameFieldsBorderEasesInAndOutToItsFocusedLookOverAFifthOfASecond) {
    // Created before the inspector, so the animation that starts with the tap runs on this clock
    // and moves only when the test advances it.
    dispatch::TestScheduler scheduler;
    // Keeps name and focus in view state rather than in plain variables. Writing the focus then
    // belongs to the rendered tree, which the inspector brings up to date between the steps of the
    // animation.
    struct Field {
        ui::Element body(ui::Context& cx) const {
            auto name = cx.state<std::string>("name", std::string("Tint"));
            auto focused = cx.state<bool>("focused", false);
            return ui::Element(View::ExtensionNameTextField{name.binding(), focused.binding()});
        }
    };
    ui::Inspector inspector{ui::Element(Field{})};
    // One sample of the border: the opacity of the two strokes and their common width. A value of
    // -1 means that a stroke or its opacity was not found; it lies outside what the checks below
    // accept.
    struct Look {
        double separator, accent, width;
    };
    auto look = [&] {
        // Brings the tree up to date first; otherwise the sample would show the border as it was
        // before the clock was advanced.
        inspector.update();
        // The border's strokes lie over the field (its overlay), where a search by identifier
        // does not look.
        std::function<ui::NodeRef(const ui::NodeRef&, const std::string&)> find = [&](const ui::NodeRef& node, const std::string& id) -> ui::NodeRef {
            // Searches depth first, a node's children before its overlay, and hands back an empty
            // reference when nothing matches. It is a std::function so that it can call itself.
            if (node.identifier() == id) return node;
            for (const auto& slot : {node.children(), node.slot(ui::Slot::overlay)})
                for (const auto& child : slot)
                    if (auto found = find(child, id)) return found;
            return {};
        };
        const auto separator = find(inspector.root(), "VimbleExtensionCustomizationNameBorder");
        const auto accent = find(inspector.root(), "VimbleExtensionCustomizationNameFocusedBorder");
        EXPECT_TRUE(separator && accent) << "both strokes stand over the field";
        // GoogleTest's fatal assertions cannot be used in a function that returns a value, so the
        // lambda records the failure with EXPECT above and leaves here before an empty reference
        // is used.
        if (!separator || !accent) return Look{-1, -1, -1};
        EXPECT_EQ(*separator.style("strokeBorder").get<ui::Color>(), ui::Color::separator());
        // The quarter is part of the stroke's colour and stays constant; the fade is a separate
        // opacity going from 0 to 1. Mixing up the two would make the sampled accent end at 0.25
        // instead of 1.
        EXPECT_EQ(*accent.style("strokeBorder").get<ui::Color>(), ui::Color::accent().withOpacity(0.25));
        for (const auto& layer : {separator, accent}) {
            EXPECT_EQ(*layer.style("cornerRadius").get<double>(), 12);
            EXPECT_TRUE(*layer.style("continuousCorners").get<bool>());
        }
        EXPECT_EQ(*separator.style("strokeWidth").get<double>(), *accent.style("strokeWidth").get<double>()) << "one border, one width";
        auto opacity = [](const ui::NodeRef& layer) {
            const auto* modifier = layer->modifier(ui::ModKind::opacity);
            return modifier ? modifier->as<double>() : -1;
        };
        return Look{opacity(separator), opacity(accent), *accent.style("strokeWidth").get<double>()};
    };
    // The field's fill is the whole shape, under the border.
    const auto fieldNode = inspector.byId("VimbleExtensionCustomizationNameTextField");
    EXPECT_EQ(*fieldNode.style("cornerRadius").get<double>(), 12);
    EXPECT_EQ(*fieldNode.style("fill").get<ui::Color>(), ui::Color::background());
    const Look unfocused = look();
    EXPECT_DOUBLE_EQ(unfocused.separator, 1);
    EXPECT_DOUBLE_EQ(unfocused.accent, 0);
    EXPECT_DOUBLE_EQ(unfocused.width, 1);
    ASSERT_TRUE(inspector.byId("VimbleExtensionCustomizationNameTextField").tap());
    // No time has passed since the tap, so the width must still be 1: gaining focus starts the
    // animation and does not jump to its end.
    const Look started = look();
    EXPECT_DOUBLE_EQ(started.width, 1) << "the change starts from the unfocused look";
    // Half of the 200 milliseconds. The curve gives 0.5 at its middle, so the width is 1 + 0.5 *
    // (2.5 - 1) = 1.75 and both opacities are about 0.5; the tolerances leave room for where the
    // last frame fell.
    scheduler.advance(std::chrono::milliseconds(100));
    const Look halfway = look();
    EXPECT_NEAR(halfway.separator, 0.5, 0.06);
    EXPECT_NEAR(halfway.accent, 0.5, 0.06);
    EXPECT_NEAR(halfway.width, 1.75, 0.1);
    scheduler.advance(std::chrono::milliseconds(40));
    EXPECT_GT(look().width, 1.75) << "eased: faster in the middle than at the ends";
    // Brings the total to 240 milliseconds, past the end, so the final values are compared exactly
    // and no longer within a tolerance.
    scheduler.advance(std::chrono::milliseconds(100));
    const Look focused = look();
    EXPECT_DOUBLE_EQ(focused.separator, 0);
    EXPECT_DOUBLE_EQ(focused.accent, 1);
    EXPECT_DOUBLE_EQ(focused.width, 2.5);
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "no frames once the border is there";
    // Checks the curve on its own. A linear one would give 0.1 at 0.1 and miss the expected 0.02
    // by far more than the tolerance; 0.02 at 0.1 and 0.98 at 0.9 also show that it is
    // symmetrical.
    for (const auto& [x, eased] : {std::pair{0.0, 0.0}, std::pair{0.1, 0.0200}, std::pair{0.5, 0.5}, std::pair{0.9, 0.98}, std::pair{1.0, 1.0}})
        EXPECT_NEAR(View::ExtensionNameTextField::easedInOut(x), eased, 0.002) << x;
}

// The tile's symbol, and a symbol of the picker, are looked up among all the system's symbols.
TEST(CustomizationViewLayout, TheTilesSymbolIsFittedIntoItsFiftyPointFrame) {
    std::string symbol = "star";
    Color color = Color::green;
    ui::Inspector inspector(ui::Element(View::ExtensionIconView{ui::Binding<std::string>([&] { return symbol; }, [&](std::string value) { symbol = value; }),
                                                                ui::Binding<Color>([&] { return color; }, [&](Color value) { color = value; })}));
    // Goes through the tile to the image inside it, because the frame, the fitting and the symbol
    // lookup are set on the image and not on the tile.
    auto image = inspector.byId("VimbleExtensionCustomizationIcon").byKind(ui::Kind::image);
    ASSERT_EQ(image.symbol(), "star");
    const auto frame = image->frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 50);
    EXPECT_EQ(frame->height, 50);
    // A style that was never set comes back as a null pointer, so the presence is asserted before
    // the value is read. The same pattern guards the style lookups after it.
    const bool* resizable = image.style("resizable").get<bool>();
    ASSERT_TRUE(resizable) << "a symbol that is not resizable is drawn at its text size";
    EXPECT_TRUE(*resizable);
    const std::string* aspect = image.style("aspectRatio").get<std::string>();
    ASSERT_TRUE(aspect);
    EXPECT_EQ(*aspect, "fit");
    const bool* internal = image.style("includesInternalSymbols").get<bool>();
    ASSERT_TRUE(internal) << "looked up among all the system's symbols";
    EXPECT_TRUE(*internal);
    // So is a symbol of the picker's grid.
    ui::Inspector button(ui::Element(View::IconGridButton{"star", ui::Binding<std::string>([&] { return symbol; }, [&](std::string value) { symbol = value; }),
                                                          ui::Binding<Color>([&] { return color; }, [&](Color value) { color = value; })}));
    const bool* gridInternal = button.byKind(ui::Kind::image).style("includesInternalSymbols").get<bool>();
    ASSERT_TRUE(gridInternal);
    EXPECT_TRUE(*gridInternal);
}

// The pencil opens the picker in a popover with its arrow at the pencil's top edge that cannot
// be dragged away; a choice in it re-tints the tile at once and leaves it open.
TEST_F(CustomizationModelTest, ThePencilOpensThePickerInAPopoverArrowedAtItsTopEdgeThatDoesNotDetach) {
    ui::Inspector inspector(ui::Element(View{View::inputsFor(extension, storage, false, true, std::nullopt, std::nullopt)}));
    scheduler.runUntilIdle();
    EXPECT_FALSE(inspector.popover());
    ASSERT_TRUE(inspector.byId("VimbleExtensionCustomizationIconPencil").press());
    ASSERT_TRUE(inspector.popover().byId("VimbleExtensionColorAndIconPicker"));
    // The second option is whether the popover may be detached; false keeps it attached when
    // dragged.
    EXPECT_EQ(inspector.popoverOptions(), (ui::PopoverOptions{ui::Edge::top, false}));
    // The swatches are found by their accessibility label, among the buttons of the popover.
    // Should no label match, nothing is pressed and the purple fill expected below is what fails.
    auto swatches = inspector.popover().allByKind(ui::Kind::button);
    for (auto& swatch : swatches)
        if (swatch.accessibilityLabel() == KRTVimbleExtension::localizedAccessibilityLabel(Color::purple)) ASSERT_TRUE(swatch.press());
    EXPECT_TRUE(inspector.popover()) << "the picker stays open";
    // The choice has reached the editing state, which tints the tile, but not the extension; that
    // is written by a commit, which this test never triggers.
    EXPECT_EQ(extension->selectedColor(), Color::green) << "not before the person confirms";
    const auto* fill = inspector.byId("VimbleExtensionCustomizationIcon").style("fill").get<ui::Color>();
    ASSERT_TRUE(fill);
    EXPECT_EQ(*fill, ui::Color::purple()) << "the tile in the platform's purple";
}

TEST(CustomizationViewLayout, TheIconGetsRoomBelowOnlyForThePencilsGrowthAboveTheDefaultTextSize) {
    std::string symbol = "star";
    Color color = Color::green;
    // The half height is 14 at the default text size, so what exceeds 14 at the largest
    // accessibility size is the growth that needs extra room under the icon.
    const double grown = View::ExtensionIconView::scaledPencilButtonHalfHeight(ui::DynamicTypeSize::accessibility5) - 14;
    for (const auto& [size, below] : {std::pair{ui::DynamicTypeSize::large, 0.0}, std::pair{ui::DynamicTypeSize::accessibility5, grown}}) {
        ui::Inspector inspector(ui::Element(View::ExtensionIconView{ui::Binding<std::string>([&] { return symbol; }, [&](std::string value) { symbol = value; }),
                                                                    ui::Binding<Color>([&] { return color; }, [&](Color value) { color = value; })}),
                                ui::EnvironmentValues{}.with(ui::env::dynamicTypeSize, size));
        // Walks from the icon towards the root and takes the bottom inset of the nearest node that
        // has padding. At the default size the padding has to be present with 0, not absent, or
        // the assertion after the loop fails.
        std::optional<double> bottom;
        for (const ui::Node* node = &inspector.byId("VimbleExtensionCustomizationIcon").node(); node && !bottom; node = node->parent)
            for (const auto& modifier : node->modifiers())
                if (modifier.kind == ui::ModKind::padding) bottom = modifier.as<ui::EdgeInsets>().bottom;
        ASSERT_TRUE(bottom) << static_cast<int>(size);
        EXPECT_DOUBLE_EQ(*bottom, below) << static_cast<int>(size);
    }
    // Keeps the second case meaningful: if the pencil did not grow, both cases would expect 0 and
    // the test could not tell a missing inset from a right one.
    EXPECT_GT(grown, 0);
}

// The pencil's background and the name field's fill are the toolkit's dynamic colours, which
// the renderer draws in the appearance of the page.
TEST(CustomizationViewLayout, ThePencilFollowsTheAppearanceAndGrowsOnlyAboveTheDefaultTextSize) {
    // The pencil's background is chosen by the colour scheme, with the same 0.95 opacity in both,
    // whereas the name field below is expected to name one colour for either scheme.
    EXPECT_EQ(View::ExtensionIconView::pencilButtonBackground(ui::ColorScheme::light), ui::Color::background().withOpacity(0.95));
    EXPECT_EQ(View::ExtensionIconView::pencilButtonBackground(ui::ColorScheme::dark),
              ui::Color::unemphasizedSelectedContentBackground().withOpacity(0.95));
    std::string name = "Tint";
    bool focused = false;
    for (const auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        ui::Inspector field(ui::Element(View::ExtensionNameTextField{ui::Binding<std::string>([&] { return name; }, [&](std::string value) { name = value; }),
                                                                     ui::Binding<bool>([&] { return focused; }, [&](bool value) { focused = value; })}),
                            ui::EnvironmentValues{}.with(ui::env::colorScheme, scheme));
        const auto* fill = field.byId("VimbleExtensionCustomizationNameTextField").style("fill").get<ui::Color>();
        ASSERT_TRUE(fill) << "the field's fill";
        EXPECT_EQ(*fill, ui::Color::background()) << "the default background in either appearance";
    }
    EXPECT_DOUBLE_EQ(View::ExtensionIconView::scaledPencilButtonHalfHeight(ui::DynamicTypeSize::large), 14);
    EXPECT_GT(View::ExtensionIconView::scaledPencilButtonHalfHeight(ui::DynamicTypeSize::accessibility5), 14);
}

// The website permissions editor over a list and an "other websites" value of the test's own.
class PermissionsEditorTest : public ::testing::Test {
protected:
    std::vector<View::DomainEntry> entries;
    Permission other = Permission::ask;
    // Counts the writes as such, because choosing the value already in force leaves the variable
    // unchanged and could not be noticed otherwise.
    int otherWrites = 0;

    // Replaces the list with one row per name, all set to ask, so that a later deny or allow in a
    // row can only come from the editor.
    void list(std::vector<std::string> names) {
        entries.clear();
        for (const auto& name : names) entries.push_back({KRTWebExtensionMatchPattern::matchPatternForDomain(name), name, Permission::ask});
    }
    // The bindings capture the fixture, so the element must not outlive it. A choice hands back
    // the whole list, which replaces the old one; the tests look at the neighbouring rows to see
    // that they came through unchanged.
    ui::Element editor(bool showOther) {
        return ui::Element(View::ExtensionPermissionsView{
            ui::Binding<std::vector<View::DomainEntry>>([this] { return entries; }, [this](std::vector<View::DomainEntry> value) { entries = std::move(value); }),
            ui::Binding<Permission>([this] { return other; },
                                    [this](Permission value) {
                                        other = value;
                                        ++otherWrites;
                                    }),
            showOther});
    }
    // The rows' labels and whether a separator stands before each.
    static std::vector<std::pair<std::string, bool>> rowsOf(ui::NodeRef editor) {
        std::vector<std::pair<std::string, bool>> rows;
        // Visits the tree in order and carries one flag through the recursion: a divider raises
        // it, the next row records and lowers it. Row a, divider, row b gives {a, false}, {b,
        // true}. A row is not descended into, so a divider within one would not be counted, and
        // one after the last row goes unrecorded.
        std::function<void(const ui::NodeRef&, bool&)> walk = [&](const ui::NodeRef& node, bool& separated) {
            if (node.kind() == ui::Kind::divider) {
                separated = true;
                return;
            }
            // The space at the end of the prefix matters: the identifiers of the whole section and
            // of its container continue with an "s" instead and must not be taken for rows.
            if (const auto id = node.identifier(); id.starts_with("VimbleExtensionPermission ")) {
                rows.emplace_back(id.substr(std::string("VimbleExtensionPermission ").size()), separated);
                separated = false;
                return;
            }
            for (const auto& child : node.children()) walk(child, separated);
        };
        bool separated = false;
        walk(editor, separated);
        return rows;
    }
};

// The first row never has a separator before it, whether it is a website or the other websites
// row; the later ones do. That is why the same "Other Websites" row is expected without a
// separator when it stands alone and with one after two sites.
TEST_F(PermissionsEditorTest, RowsAndSeparatorsFollowTheListAndTheOtherWebsitesRow) {
    using Rows = std::vector<std::pair<std::string, bool>>;
    struct Case {
        std::vector<std::string> names;
        bool showOther;
        Rows rows;
    } cases[] = {
        {{}, true, {{"Other Websites", false}}},
        {{"a.example", "b.example", "c.example"}, false, {{"a.example", false}, {"b.example", true}, {"c.example", true}}},
        {{"a.example", "b.example"}, true, {{"a.example", false}, {"b.example", true}, {"Other Websites", true}}},
    };
    for (const auto& c : cases) {
        list(c.names);
        ui::Inspector inspector(editor(c.showOther));
        auto found = inspector.byId("VimbleExtensionPermissions");
        ASSERT_TRUE(found) << c.names.size();
        EXPECT_TRUE(found.byText("Permissions")) << c.names.size();
        EXPECT_EQ(rowsOf(found), c.rows) << c.names.size() << " " << c.showOther;
    }
    // With neither websites nor the other websites row the section disappears altogether, header
    // included.
    list({});
    ui::Inspector empty(editor(false));
    EXPECT_FALSE(empty.byId("VimbleExtensionPermissions"));
    EXPECT_FALSE(empty.byText("Permissions")) << "no header without a row";
}

// Denying the middle of three rows shows that the choice lands on its own row and not on the first
// or last, and that the other websites value is not written along the way.
TEST_F(PermissionsEditorTest, AChoiceRewritesOnlyItsOwnRowAndTheMenuKeepsItsOrder) {
    list({"a.example", "b.example", "c.example"});
    ui::Inspector inspector(editor(true));
    auto row = inspector.byId("VimbleExtensionPermission b.example");
    std::vector<std::string> titles;
    for (const auto& button : row.byKind(ui::Kind::menu).allByKind(ui::Kind::button)) titles.push_back(button.text());
    EXPECT_EQ(titles, (std::vector<std::string>{"Allow", "Deny", "Ask"}));
    ASSERT_TRUE(row.byText("Deny").press());
    EXPECT_EQ(entries[0].permission, Permission::ask);
    EXPECT_EQ(entries[1].permission, Permission::deny);
    EXPECT_EQ(entries[2].permission, Permission::ask);
    EXPECT_EQ(otherWrites, 0);
    auto otherRow = inspector.byId("VimbleExtensionPermission Other Websites");
    ASSERT_TRUE(otherRow.byKind(ui::Kind::menu).byText("Ask").press());
    EXPECT_EQ(otherWrites, 1) << "the current value is written again";
    EXPECT_EQ(other, Permission::ask);
}

// The container is filled in its continuous rounded shape with the quinary dynamic fill and
// bordered by a 1-point stroke of the quaternary one inside the shape's edge, the chevron's
// circle is the tertiary one; the tile and the name field's border have continuous corners too.
TEST_F(PermissionsEditorTest, TheContainerIsStrokedInsideItsContinuousShapeAndTheTileAndNameFieldAreContinuous) {
    // One website together with the other websites row gives two rows, and so a separator between
    // them for the colour check further down.
    list({"news.example"});
    ui::Inspector inspector(editor(true));
    auto container = inspector.byId("VimbleExtensionPermissionsContainer");
    ASSERT_TRUE(container);
    const auto* border = container.style("strokeBorder").get<ui::Color>();
    ASSERT_TRUE(border);
    EXPECT_EQ(*border, ui::Color::quaternarySystemFill());
    const auto* fill = container.style("fill").get<ui::Color>();
    ASSERT_TRUE(fill);
    EXPECT_EQ(*fill, ui::Color::quinarySystemFill());
    // The chevron belongs to the menu's label, which is held in a slot of its own and not among
    // the menu's children; the circle's fill is then read from that label.
    const auto label = inspector.byId("VimbleExtensionPermission news.example").byKind(ui::Kind::menu).slot(ui::Slot::label);
    ASSERT_EQ(label.size(), 1u);
    const auto* separatorColor = inspector.byKind(ui::Kind::divider)->modifier(ui::ModKind::foreground);
    ASSERT_TRUE(separatorColor) << "the separator before the other websites";
    EXPECT_EQ(separatorColor->as<ui::Color>(), ui::Color{ui::Color::Kind::tertiary}) << "the tertiary label colour, which follows the appearance";
    const auto* chevron = label[0].style("circleFill").get<ui::Color>();
    ASSERT_TRUE(chevron) << "the menu's circled chevron";
    EXPECT_EQ(*chevron, ui::Color::tertiarySystemFill());
    const auto* width = container.style("strokeWidth").get<double>();
    ASSERT_TRUE(width);
    EXPECT_EQ(*width, 1);
    const auto* radius = container.style("cornerRadius").get<double>();
    ASSERT_TRUE(radius);
    EXPECT_EQ(*radius, 8);
    // Counts a missing style as not continuous, so a shape that never states its corner style
    // fails like one that turns it off.
    const auto continuous = [](const ui::NodeRef& node) {
        const auto* value = node.style("continuousCorners").get<bool>();
        return value && *value;
    };
    EXPECT_TRUE(continuous(container));

    // Backing variables for the tile and the name field, which are rendered on their own here; the
    // bindings refer to them, so they have to live as long as the two inspectors.
    std::string symbol = "star", name = "Tint";
    Color color = Color::green;
    bool focused = false;
    ui::Inspector icon(ui::Element(View::ExtensionIconView{ui::Binding<std::string>([&] { return symbol; }, [&](std::string value) { symbol = value; }),
                                                           ui::Binding<Color>([&] { return color; }, [&](Color value) { color = value; })}));
    EXPECT_TRUE(continuous(icon.byId("VimbleExtensionCustomizationIcon"))) << "the tile";
    ui::Inspector field(ui::Element(View::ExtensionNameTextField{ui::Binding<std::string>([&] { return name; }, [&](std::string value) { name = value; }),
                                                                 ui::Binding<bool>([&] { return focused; }, [&](bool value) { focused = value; })}));
    EXPECT_TRUE(continuous(field.byId("VimbleExtensionCustomizationNameTextField"))) << "the name field's border";
}

}  // namespace customization_view_tests
