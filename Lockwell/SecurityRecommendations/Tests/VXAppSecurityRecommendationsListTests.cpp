/*
 * Builds the recommendations list in an Inspector over a model fed by the recording store, then
 * checks the node tree, the model and the store's records against each other. A test publishes
 * recommendations, acts on a node or sets a model value, and calls ui.update() before it reads the
 * tree again. Hiding and deleting reach the store only on a later scheduler turn, so those tests
 * run the scheduler before they read the records. Rows are found by the account id in their tag,
 * the same id that the model's selection holds.
 */
#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsList.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

// Short names for the issues that tell the test accounts apart. They also decide the order of the
// rows: a leaked password is listed before a weak one.
constexpr auto weak = KRTPasswordWarningIssueTypeWeak;
constexpr auto reused = KRTPasswordWarningIssueTypeReused;
constexpr auto leaked = KRTPasswordWarningIssueTypeCompromised;

// An environment with just the horizontal size class set; nullopt stands for a window that reports
// none.
EnvironmentValues window(std::optional<UserInterfaceSizeClass> sizeClass) {
    return EnvironmentValues().with(VXWindowHorizontalSizeClass, sizeClass);
}

// The group node carries the title, the subtitle and the toolbar. It is looked up at each call, so
// the result belongs to the tree as last updated.
NodeRef screen(Inspector& ui) { return ui.byKind(Kind::group); }
std::string subtitle(Inspector& ui) {
    // A missing style, or one that is not a string, gives a null pointer here and so an empty
    // subtitle; the comparison in the test then fails instead of the test crashing.
    const auto* text = screen(ui).style("navigationSubtitle").get<std::string>();
    return text ? *text : std::string();
}

// The rows' account ids in the order shown.
std::vector<std::string> shownIDs(Inspector& ui) {
    std::vector<std::string> out;
    // Children of a forEach whose tag is not a string are passed over, so only rows tagged with an
    // account id count.
    for (const auto& each : ui.root().allByKind(Kind::forEach))
        for (const auto& child : each.children())
            if (const auto* id = child->tag().get<std::string>()) out.push_back(*id);
    return out;
}

// Gives the row tagged with the recommendation's id, or an empty NodeRef when the list does not
// show it, as with a hidden recommendation while the switch is off.
NodeRef rowOf(Inspector& ui, const VXSecurityRecommendation& r) {
    for (const auto& each : ui.root().allByKind(Kind::forEach))
        for (const auto& child : each.children())
            if (const auto* id = child->tag().get<std::string>(); id && *id == r.id()) return child;
    return {};
}

// Keeps the order of the items, because the tests press swipe actions by index: 0 is Delete, 1 is
// Hide or Unhide.
std::vector<std::string> labels(const std::vector<NodeRef>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text());
    return out;
}

// The recommendations exist only as values until a test publishes them; their accounts are never
// saved to the saved-account store. Cat's warning is marked hidden for the very issue it has,
// which gives it the hidden status.
class SecurityListTest : public SecurityListFixture {
protected:
    VXSecurityRecommendation ann = warned("ann", weak);
    VXSecurityRecommendation bob = warned("bob", leaked);
    VXSecurityRecommendation cat = warned("cat", reused, /*hidden=*/true);
};

// Nothing is published at first, so the store's loaded flag is still unset and the list has to
// tell "not loaded" from "loaded and empty".
TEST_F(SecurityListTest, BeforeTheStoreHasLoadedOnlyTheIndicatorWithTitleAndSubtitle) {
    auto model = makeModel();
    Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_TRUE(ui.byKind(Kind::progress).exists());
    EXPECT_FALSE(ui.byKind(Kind::list).exists());
    EXPECT_TRUE(screen(ui).toolbar().empty());
    EXPECT_EQ(screen(ui)->navigationTitle(), "Security");
    EXPECT_EQ(subtitle(ui), "0 Recommendations");

    // Publishing sets the loaded flag last, after the recommendations are in place; the update
    // then replaces the indicator with the rows.
    publish({ann});
    ui.update();
    EXPECT_FALSE(ui.byKind(Kind::progress).exists());
    EXPECT_EQ(shownIDs(ui), std::vector<std::string>{ann.id()});
    EXPECT_TRUE(model->isViewVisible.get()) << "the list reported its appearance";
}

// The line on monitoring follows the breach detection switch alone: with it on, it names data
// leaks also before a breached-password list has been chosen.
TEST_F(SecurityListTest, TheMonitoringLineFollowsTheBreachDetectionSwitch) {
    publish({ann});
    auto model = makeModel();
    // Without a chosen list, the pass with detection on shows that the switch alone decides the
    // text.
    KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
    for (const bool detecting : {true, false}) {
        KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(detecting);
        // A new Inspector for each pass builds the list after the setting was changed.
        Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular));
        const auto explanation = ui.byId("SecurityRecommendationsExplanation");
        ASSERT_TRUE(explanation.exists()) << detecting;
        EXPECT_EQ(explanation.byText(VXAppSecurityRecommendationsList::monitoringText(true)).exists(), detecting);
        EXPECT_EQ(explanation.byText(VXAppSecurityRecommendationsList::monitoringText(false)).exists(), !detecting);
    }
    // The setting is static and outlives the test, so it is left switched on for the tests that
    // follow.
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
}

// Published as ann, cat, bob but shown as bob, ann: the model orders by the warnings, and cat is
// left out while hidden ones are not shown.
TEST_F(SecurityListTest, RowsInTheModelsOrderWithSubtitleAndToolbarFollowingTheModel) {
    publish({ann, cat, bob});
    auto model = makeModel();
    Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_EQ(shownIDs(ui), ids({bob, ann}));
    EXPECT_TRUE(ui.byType<VXPlatterView>().byId("SecurityRecommendationsExplanation").exists()) << "the explanation stands on a platter";
    EXPECT_TRUE(rowOf(ui, ann).byText("Weak password").exists()) << "the row's status line: the warning's short phrase";

    struct Case {
        const char* name;
        std::set<std::string> selection;
        bool showHidden;
        std::string subtitle;
    };
    // The subtitle counts listed rows, so cat raises it from 2 to 3 only once hidden ones are
    // shown. A selection is mentioned from two rows on; a single selected row leaves the text as
    // it was.
    const Case cases[] = {
        {"nothing selected", {}, false, "2 Recommendations"},
        {"one selected", {ann.id()}, false, "2 Recommendations"},
        {"two selected", {ann.id(), bob.id()}, false, "2 Recommendations, 2 Selected"},
        {"hidden shown", {}, true, "3 Recommendations, 1 Hidden"},
    };
    for (const auto& c : cases) {
        model->showHiddenRecommendations.set(c.showHidden);
        model->selectedAccountIDs.set(c.selection);
        ui.update();
        EXPECT_EQ(subtitle(ui), c.subtitle) << c.name;
    }
    // Relies on the last case above, which leaves the switch for hidden ones on; cat then stands
    // after the shown rows.
    EXPECT_EQ(shownIDs(ui), ids({bob, ann, cat}));
    EXPECT_TRUE(rowOf(ui, cat).byId("HiddenRecommendationBadge").exists());
    EXPECT_FALSE(rowOf(ui, bob).byId("HiddenRecommendationBadge").exists()) << "no other badge in this list";

    // With a hidden recommendation the toolbar holds the switch; without, the placeholder.
    auto toggle = ui.byId("ToggleHiddenRecommendations");
    ASSERT_TRUE(toggle.exists());
    EXPECT_EQ(toggle.help(), "Hide Hidden Recommendations");
    // Each change of the switch adds the animation of the transaction it runs in. Comparing with a
    // vector of one element therefore checks both that the change is animated and that it is
    // announced once.
    std::vector<Animation> switched;
    auto watching = model->showHiddenRecommendations.observe([&](bool, bool) { switched.push_back(Transaction::animation()); });
    ASSERT_TRUE(toggle.toggle());
    EXPECT_FALSE(model->showHiddenRecommendations.get());
    EXPECT_EQ(switched, std::vector<Animation>{Animation::standard}) << "a change through the switch is animated";
    EXPECT_EQ(ui.byId("ToggleHiddenRecommendations").help(), "Show Hidden Recommendations");
    // Cat is missing from this table, so no hidden recommendation is left for the switch to show.
    publish({ann, bob});
    ui.update();
    EXPECT_FALSE(ui.byId("ToggleHiddenRecommendations").exists());
    EXPECT_TRUE(ui.byId("SeamlessToolbarItemPlaceholder").exists());
}

// Hidden ones are shown from the start, since cat needs a row before its actions can be read.
TEST_F(SecurityListTest, SwipeActionsAndMenusHideUnhideOrDelete) {
    publish({ann, bob, cat});
    auto model = makeModel();
    model->showHiddenRecommendations.set(true);
    Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_EQ(labels(rowOf(ui, cat).swipeActions()), (std::vector<std::string>{"Delete", "Unhide"}));
    EXPECT_EQ(labels(rowOf(ui, ann).swipeActions()), (std::vector<std::string>{"Delete", "Hide"}));
    EXPECT_EQ(rowOf(ui, ann).swipeActions()[0].style("allowsFullSwipe"), AnyTag(true)) << "a full swipe deletes (after the confirmation)";

    struct Case {
        const char* name;
        std::set<std::string> selection;
        const VXSecurityRecommendation* opened;
        std::vector<std::string> menu;
    };
    // One row's menu offers the manual change on its website first.
    const std::string website = "Change Password on Website…";
    // A menu opened on a selected row acts on the whole selection, and one opened on another row
    // acts on that row alone. With ann and cat selected, opening on cat offers the plural Hide,
    // because ann is not hidden yet, and no website entry; opening on bob gives the menu of a
    // single row.
    const Case cases[] = {
        {"one row", {}, &ann, {website, "Hide Recommendation", "Delete"}},
        {"one hidden row", {}, &cat, {website, "Unhide Recommendation", "Delete"}},
        {"a hidden and a shown row", {ann.id(), cat.id()}, &cat, {"Hide Recommendations", "Delete"}},
        {"an unselected row keeps its own", {ann.id(), cat.id()}, &bob, {website, "Hide Recommendation", "Delete"}},
    };
    for (const auto& c : cases) {
        model->selectedAccountIDs.set(c.selection);
        ui.update();
        EXPECT_EQ(labels(rowOf(ui, *c.opened).contextMenu()), c.menu) << c.name;
    }

    // The last case left ann and cat selected; the swipes below are tried without a selection.
    model->selectedAccountIDs.set({});
    ui.update();
    ASSERT_TRUE(rowOf(ui, ann).swipeActions()[1].press());
    EXPECT_TRUE(store->hidden.empty()) << "hiding starts after the swipe returns";
    scheduler.runUntilIdle();
    EXPECT_EQ(store->hidden, std::vector<std::string>{ann.id()});
    // Cat still has its row, because the recording store changes no status. Unhiding is recorded
    // within the press, so no scheduler turn is needed here, unlike for hiding.
    ASSERT_TRUE(rowOf(ui, cat).swipeActions()[1].press());
    EXPECT_EQ(store->unhidden, std::vector<std::string>{cat.id()});
}

// Four ways to ask for a delete lead to one dialog, and the store hears of it only after the
// dialog's button was pressed.
TEST_F(SecurityListTest, EveryDeleteAsksTheSameConfirmationAndConfirmingDeletesAndEmptiesTheSelection) {
    publish({ann, bob});
    auto model = makeModel();
    Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.byKind(Kind::list).performAccessibilityAction("Delete")) << "no delete command without a selection";

    struct Case {
        const char* name;
        std::function<bool()> ask;
        std::vector<std::string> deleted;
    };
    // Each lambda finds its row or list when it is called, not when the table is built, so it
    // works on the current tree. Ann and bob both serve two cases, which relies on their rows
    // still being listed after a recorded delete.
    const Case cases[] = {
        {"swipe", [&] { return rowOf(ui, ann).swipeActions()[0].press(); }, {ann.id()}},
        {"menu", [&] { return rowOf(ui, bob).contextMenu().back().byText("Delete").press(); }, {bob.id()}},
        {"delete command", [&] {
             model->selectedAccountIDs.set({ann.id()});
             ui.update();
             return ui.byKind(Kind::list).performAccessibilityAction("Delete");
         }, {ann.id()}},
        {"delete key", [&] {
             model->selectedAccountIDs.set({bob.id()});
             ui.update();
             // The list has to take the focus before the key is sent; if it cannot, the lambda
             // returns false and the case stops at the first assertion.
             return ui.byKind(Kind::list).focus() && ui.shortcut({"delete", EventModifiers::none});
         }, {bob.id()}},
    };
    for (const auto& c : cases) {
        // The store keeps adding to its record, so it is emptied to let the comparison below see
        // the deletes of this case alone.
        store->deleted.clear();
        ASSERT_TRUE(c.ask()) << c.name;
        ASSERT_TRUE(model->deleteItemsAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list)) << c.name;
        EXPECT_TRUE(store->deleted.empty()) << c.name << ": only asks";
        ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press()) << c.name;
        scheduler.runUntilIdle();
        // Exactly one call with exactly one account: a second call or a further id would change
        // the nested vector.
        EXPECT_EQ(store->deleted, std::vector<std::vector<std::string>>{c.deleted}) << c.name;
        EXPECT_TRUE(model->selectedAccountIDs.get().empty()) << c.name;
        EXPECT_TRUE(model->deleteItemsAlertConfiguration.get().empty()) << c.name;
    }
}

// The list's own operations: the accounts behind a set of ids, the delete of the selection and
// the handler of a confirmed delete.
TEST_F(SecurityListTest, TheListsOperationsFindTheAccountsAndDeleteWhatWasConfirmed) {
    publish({ann, bob});
    auto model = makeModel();
    // The list is used as a plain value without an Inspector, so its methods are called directly
    // and no tree is built.
    const VXAppSecurityRecommendationsList list{model};
    struct Case {
        VXAppSecurityRecommendationsList::AccountIDs ids;
        std::vector<std::string> accounts;
    };
    // Ids without a recommendation are skipped, not reported: {ann, "no-such-account"} gives ann
    // alone, and a set of only unknown ids gives an empty result just as the empty set does.
    for (const Case& c : {Case{{ann.id(), "no-such-account"}, {ann.id()}}, Case{{}, {}}, Case{{"no-such-account"}, {}}}) {
        std::vector<std::string> found;
        for (const auto& account : list.recommendationAccounts(c.ids)) found.push_back(account.id());
        EXPECT_EQ(found, c.accounts);
    }
    list.deleteSelection();
    EXPECT_FALSE(model->deleteItemsAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list)) << "nothing selected";
    model->selectedAccountIDs.set({bob.id()});
    list.deleteSelection();
    EXPECT_TRUE(model->deleteItemsAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list));
    EXPECT_TRUE(store->deleted.empty()) << "only asks";
    // Hands the confirmed item straight to the handler, as no dialog button exists to be pressed
    // here. The handler deletes on a later turn and also empties the selection, which still holds
    // bob.
    list.deleteConfirmedItems({VXItem(list.recommendationAccounts({bob.id()}).front())});
    scheduler.runUntilIdle();
    EXPECT_EQ(store->deleted, std::vector<std::vector<std::string>>{{bob.id()}});
    EXPECT_TRUE(model->selectedAccountIDs.get().empty());
}

// The field's model comes in through the environment and is a different object from the list's
// model, so the text has to be carried over in both directions.
TEST_F(SecurityListTest, TheSearchFieldAndTheModelsSearchFollowEachOther) {
    publish({ann, bob});
    auto model = makeModel();
    auto field = std::make_shared<VXSearchModel>();
    Inspector ui(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::regular).with(VXSearchModelEnvironmentKey, field));

    field->searchText.set("ann");
    ui.update();
    EXPECT_EQ(model->searchText.get(), "ann") << "typing drives the search";
    EXPECT_EQ(screen(ui)->navigationTitle(), "Searching “Security”");

    model->searchText.set("");
    ui.update();
    EXPECT_EQ(field->searchText.get(), "") << "a search cleared on the model clears the field";
    EXPECT_EQ(screen(ui)->navigationTitle(), "Security");
    // Setting the model's text changes the field, whose change comes back to the model. Both must
    // end on "bob"; an echo of the older, empty text would wipe the new search.
    model->searchText.set("bob");
    ui.update();
    EXPECT_EQ(field->searchText.get(), "bob");
    EXPECT_EQ(model->searchText.get(), "bob") << "the field's echo settles on the model's text";
}

TEST_F(SecurityListTest, EmptyPageSearchAndTheRequestForTheAutomaticFixSheet) {
    // Publishing an empty table still sets the loaded flag, so the empty page is shown and not the
    // progress indicator.
    publish({});
    auto model = makeModel();
    Inspector compact(VXAppSecurityRecommendationsList{model}, window(UserInterfaceSizeClass::compact));
    EXPECT_TRUE(compact.byText("No Security Recommendations").exists());
    EXPECT_FALSE(compact.byKind(Kind::list).exists());

    // A search text is enough to bring the list back. The store holds no recommendations, so the
    // result is empty whether or not the search has run yet.
    model->searchText.set("zzz");
    compact.update();
    EXPECT_TRUE(compact.byKind(Kind::list).exists()) << "a search keeps the list";
    EXPECT_TRUE(compact.byText("No Results for “zzz”").exists());
    EXPECT_FALSE(compact.byId("SecurityRecommendationsExplanation").exists());
    EXPECT_EQ(screen(compact)->navigationTitle(), "Searching “Security”");

    // Takes a new model, since the search text "zzz" left on the first one would keep the list by
    // itself and hide the effect of the size class.
    Inspector regular(VXAppSecurityRecommendationsList{makeModel()}, window(std::nullopt));
    EXPECT_TRUE(regular.byKind(Kind::list).exists()) << "no size class is not compact";

    auto requested = makeModel();
    // Set before the list is built, so the request is already waiting when the list appears;
    // appearing turns it into the showing flag and clears it.
    requested->shouldPresentAutomaticUpgradesModal.set(true);
    Inspector appearing(VXAppSecurityRecommendationsList{requested}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(requested->shouldPresentAutomaticUpgradesModal.get());
    EXPECT_TRUE(requested->isShowingAutomaticUpgradesModal.get());
}

// The list in a window whose scene phase the test moves.
struct ListInScene {
    std::shared_ptr<VXAppSecurityRecommendationsModel> model;
    std::shared_ptr<outside::Observable<ScenePhase>> phase;
    // Compares the two pointers, not what they point to: two values are equal while they share the
    // same model and the same phase object.
    bool operator==(const ListInScene&) const = default;
    // Reading the phase through observe ties this body to it, so a phase set by the test reaches
    // the list's environment with the next update.
    Element body(Context& cx) const { return Element(VXAppSecurityRecommendationsList{model}).environment(env::scenePhase, observe(cx, *phase)); }
};

// The counterpart of a request that waits at appearance: here the list is already on screen in an
// active scene, so neither appearing nor a change of phase takes the request at once.
TEST_F(SecurityListTest, ARequestForTheFixSheetWaitsUntilTheSceneBecomesActiveAgain) {
    auto model = makeModel();
    auto phase = std::make_shared<outside::Observable<ScenePhase>>(ScenePhase::active);
    Inspector ui(Element(ListInScene{model, phase}), window(UserInterfaceSizeClass::regular));
    EXPECT_TRUE(ui.byType<VXAllowsTwoLineLargeTitlesModifier>().exists()) << "the title may take two lines";
    model->shouldPresentAutomaticUpgradesModal.set(true);
    ui.update();
    EXPECT_TRUE(model->shouldPresentAutomaticUpgradesModal.get()) << "the screen is already shown";
    phase->set(ScenePhase::inactive);
    ui.update();
    EXPECT_TRUE(model->shouldPresentAutomaticUpgradesModal.get()) << "only becoming active takes it";
    // The step from inactive to active is what counts. The scene was active when the request was
    // made, and that alone did not take it.
    phase->set(ScenePhase::active);
    ui.update();
    EXPECT_FALSE(model->shouldPresentAutomaticUpgradesModal.get());
    EXPECT_TRUE(model->isShowingAutomaticUpgradesModal.get());
}

}  // namespace
