/*
 * Renders the details pane through an inspector and checks what a user would see and press. Each
 * test loads accounts into a recording store, builds a pane for a set of ids and a list context,
 * then looks elements up by identifier. After a test changes a store or a list's selection
 * directly, it calls update() before looking again, and it drains the scheduler where an action
 * finishes on a later turn. Deletion, recovery, hiding and unhiding are judged by what the store
 * recorded. The recently deleted and recommendations lists also keep a selection of their own,
 * separate from the ids given to the pane.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"
#include "Lockwell/Model/VXLockwellStrings.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

using Status = VXSecurityRecommendation::Status;

// The three accounts differ on purpose: alice fills the text fields and has a code, bob has a
// passkey, and carol sits in a shared group. They are only built here, and a test sees them in the
// store after it loads them.
struct MultipleAccountsDetailsViewTest : DetailColumnTest {
    VXAccount alice = makeAccount(TestAccount("alice").withPassword("hunter2").withSite("zantic.com").withNotes("door code 12").withCode());
    VXAccount bob = makeAccount(TestAccount("bob").withPasskey());
    VXAccount carol = makeAccount(TestAccount("carol").inGroup("g"));

    // Each call makes a new model, so two panes share no confirmation state. The view returned
    // also carries the recording store, through which the tests observe its actions.
    VXMultipleAccountsDetailsView pane(std::set<std::string> ids, VXAccountDetailsContext context = VXAccountDetailsContext::standard(),
                                       std::optional<std::string> group = std::nullopt) {
        std::optional<KRTSavedAccount::GroupID> groupID;
        if (group) groupID = KRTSavedAccount::GroupID{*group};
        return {VXMultipleAccountsDetailsModel::make(std::move(ids), std::move(context), groupID), store};
    }
};

TEST_F(MultipleAccountsDetailsViewTest, EmptyPageFollowsTheListItStandsBeside) {
    struct Case {
        const char* name;
        VXAccountDetailsContext context;
        std::optional<std::string> group;
        bool listIsEmpty;
        std::string title;
        std::string symbol;
    };
    // The context is decided before the group: passkeys and recommendations keep their own title
    // and symbol even with group "g". Only the standard context switches to the group symbol, and
    // its title then depends on whether the group has members.
    const std::vector<Case> cases = {
        {"all, nothing selected", VXAccountDetailsContext::standard(), std::nullopt, false, "No Item Selected", "key.2.on.ring.fill"},
        {"all, empty list", VXAccountDetailsContext::standard(), std::nullopt, true, "No Saved Vorerodid", "key.2.on.ring.fill"},
        {"group", VXAccountDetailsContext::standard(), "g", false, "No Item Selected", "person.2.badge.key.fill"},
        {"empty group", VXAccountDetailsContext::standard(), "empty", true, "No Shared Vorerodid", "person.2.badge.key.fill"},
        {"passkeys with a group", VXAccountDetailsContext::passkeys(), "g", false, "No Passkey Selected", "person.badge.key.fill"},
        {"codes", VXAccountDetailsContext::verificationCodes(), std::nullopt, false, "No Verification Code Selected", "lock.badge.clock.fill"},
        {"recommendations", VXAccountDetailsContext::securityRecommendations(VXAppSecurityRecommendationsModel::make()), "g", false,
         "No Recommendation Selected", "shield"},
        {"recently deleted", VXAccountDetailsContext::recentlyDeleted(VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all())),
         std::nullopt, false, "No Item Selected", "trash.fill"},
    };
    // One account of every list, in group "g"; an empty list holds nothing of its kind.
    auto dave = makeAccount(TestAccount("dave").withPasskey().withCode().inGroup("g"), Status::standard);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only an empty case without a group loads no accounts. For "empty group" dave is still
        // loaded, but he is in "g", so the group named "empty" has no members while the store
        // does. The deleted account is loaded in every round, which keeps the recently deleted
        // list from being empty.
        load(c.listIsEmpty && !c.group ? std::vector<VXAccount>{} : std::vector<VXAccount>{dave}, {makeAccount(TestAccount("gone").deleted())});
        Inspector ui(pane({}, c.context, c.group));
        auto page = ui.byId("EmptyStateDetailView");
        ASSERT_TRUE(page.exists());
        EXPECT_TRUE(page.byText(c.title).exists());
        EXPECT_EQ(page.byKind(Kind::label).symbol(), c.symbol);
        // The toolbar keeps its layout with one empty item.
        EXPECT_TRUE(ui.byId("SeamlessToolbarItemPlaceholder").exists());
    }
}

TEST_F(MultipleAccountsDetailsViewTest, SingleAccountShowsItsFieldsWithThePasswordHidden) {
    load({alice, bob});
    Inspector ui(pane({alice.id()}));
    EXPECT_EQ(ui.byId("TitleText").text(), alice.effectiveTitle());
    EXPECT_TRUE(ui.byId("UserNameField").byText("alice").exists());
    EXPECT_TRUE(ui.byText("zantic.com").exists());
    EXPECT_TRUE(ui.byText("door code 12").exists());
    // The code reads in two halves; copying takes it whole.
    const auto generator = KRTTOTPGenerator::fromOTPAuthURL("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV").value();
    // The code depends on the time, so the expected text is computed from the wall clock during
    // the check instead of being written out.
    EXPECT_TRUE(ui.byId("VerificationCodeField").byText(formattedCode(generator, outside::dispatch::wallNow())).exists());

    auto password = ui.byId("PasswordField");
    EXPECT_FALSE(password.byText("hunter2").exists());
    ASSERT_TRUE(password.byId("FieldValueArea").hover(true));
    // The field is looked up again from the root, so the check reads the pane as it is after the
    // hover and not through the handle taken before it.
    EXPECT_TRUE(ui.byId("PasswordField").byText("hunter2").exists());
    ASSERT_TRUE(ui.byId("PasswordField").byId("FieldValueArea").hover(false));
    // This searches the whole pane, not just the password field, so the password must not be left
    // showing anywhere once the pointer leaves.
    EXPECT_FALSE(ui.byText("hunter2").exists());

    // Shown as the window's detail, not a sheet: editing is offered, closing is not.
    EXPECT_TRUE(ui.byId("EditButton").exists());
    EXPECT_FALSE(ui.byId("DoneButton").exists());
}

TEST_F(MultipleAccountsDetailsViewTest, SeveralAccountsShowTheirCountAndDeleteOnlyWhenConfirmed) {
    load({alice, bob, carol});
    // The view is kept in a variable so that its model can be read later. The inspector and this
    // variable work on the same model, which is how the cleared confirmation becomes visible
    // below.
    auto view = pane({alice.id(), carol.id()});
    Inspector ui(view);
    EXPECT_EQ(ui.byId("MultipleSelectionTitle").text(), "2 Items Selected");
    // Hiding and recovering belong to the recommendations and recently deleted lists, so a
    // standard list must offer neither.
    EXPECT_FALSE(ui.byId("HideButton").exists());
    EXPECT_FALSE(ui.byId("RecoverButton").exists());

    ASSERT_TRUE(ui.byId("DeleteButton").press());
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to delete these vorerodid?");
    EXPECT_TRUE(store->deleted.empty());  // the button only asks
    ASSERT_TRUE(ui.alert().byText("Cancel").press());
    scheduler.runUntilIdle();
    // Cancelling has to clear the model's configuration as well as close the alert, since that
    // value is what holds the pending question.
    EXPECT_FALSE(view.model->deleteItemAlertConfiguration.get().has_value());
    EXPECT_TRUE(store->deleted.empty());

    ASSERT_TRUE(ui.byId("DeleteButton").press());
    auto confirm = ui.byId("ConfirmationDialogDeleteButton");
    EXPECT_EQ(confirm.text(), "Delete 2 Vorerodid");
    ASSERT_TRUE(confirm.press());
    // The alert is gone right after the press, before the scheduler runs; the deletion itself is
    // checked after the queue has drained.
    EXPECT_FALSE(ui.alert().exists());
    scheduler.runUntilIdle();
    // Two accounts make one deletion call with two ids, not two calls.
    ASSERT_EQ(store->deleted.size(), 1u);
    EXPECT_EQ(store->deleted[0], (std::vector<std::string>{alice.id(), carol.id()}));  // in list order
    EXPECT_EQ(store->deletionAnimations, std::vector{Animation::standard}) << "the confirmed deletion is animated";
}

TEST_F(MultipleAccountsDetailsViewTest, TitleNamesWhatTheListHolds) {
    auto recs = VXAppSecurityRecommendationsModel::make();
    struct Case {
        VXAccountDetailsContext context;
        std::string title;
        // The table's entry: a format of one plural variable, whose forms carry the wording.
        std::string key, variable, one;
    };
    const std::vector<Case> cases = {
        {VXAccountDetailsContext::passkeys(), "2 Passkeys Selected", "%lu Passkeys Selected", "numberOfPasskeys", "%lu Passkey Selected"},
        {VXAccountDetailsContext::securityRecommendations(recs), "2 Recommendations Selected", "%lu Recommendations Selected",
         "numberOfRecommendations", "%lu Recommendation Selected"},
        {VXAccountDetailsContext::verificationCodes(), "2 Items Selected", "%lu Items Selected", "numberOfAccounts", "%lu Item Selected"}};
    // Both accounts have a passkey, a code and a standard recommendation, so every context in the
    // table lists both and the count is 2 each time. Only the wording can differ.
    auto a = makeAccount(TestAccount("a").withPasskey().withCode(), Status::standard);
    auto b = makeAccount(TestAccount("b").withPasskey().withCode(), Status::standard);
    load({a, b});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Inspector ui(pane({a.id(), b.id()}, c.context));
        EXPECT_EQ(ui.byId("MultipleSelectionTitle").text(), c.title);
        const auto entry = KRTLookUpLocalizedFormat(c.key, VXLockwellStrings);
        // The format is just a reference to its plural variable. For passkeys the expected text is
        // "%#@numberOfPasskeys@", and the wording is found in that variable's forms.
        EXPECT_EQ(entry.format, "%#@" + c.variable + "@");
        ASSERT_EQ(entry.variables.size(), 1u);
        const auto forms = entry.variables.find(c.variable);
        ASSERT_NE(forms, entry.variables.end());
        // One selected account shows its details instead of a count, so the singular wording is
        // read from the table here, not from a title.
        EXPECT_EQ(forms->second[static_cast<std::size_t>(outside::PluralCategory::one)], c.one);
        // The lookup key is the same text as the plural form, so changing one without the other
        // breaks this check.
        EXPECT_EQ(forms->second[static_cast<std::size_t>(outside::PluralCategory::other)], c.key);
    }
}

TEST_F(MultipleAccountsDetailsViewTest, RecentlyDeletedListOffersRecoveryOfItsOwnSelection) {
    auto deletedA = makeAccount(TestAccount("da").deleted());
    auto deletedB = makeAccount(TestAccount("db").deleted());
    load({alice}, {deletedA, deletedB});
    auto list = VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all());
    Inspector ui(pane({deletedA.id(), deletedB.id()}, VXAccountDetailsContext::recentlyDeleted(list)));

    auto deleteLabel = ui.byId("DeleteButton").byKind(Kind::text);
    ASSERT_TRUE(deleteLabel.exists());
    // The colour is optional, so its presence is asserted before the next line reads through it.
    ASSERT_TRUE(deleteLabel->foreground().has_value());
    EXPECT_EQ(deleteLabel->foreground()->kind, Color::Kind::red);

    EXPECT_FALSE(ui.byId("RecoverButton").isEnabled());  // the list has no selection yet
    list->selectedAccountIDs.set({deletedB.id()});
    ui.update();
    ASSERT_TRUE(ui.byId("RecoverButton").press());
    ASSERT_EQ(store->recovered.size(), 1u);
    // The pane was given both deleted accounts, but the list has only the second selected. A
    // single recovered id shows that the button acts on the list's selection.
    EXPECT_EQ(store->recovered[0], std::vector<std::string>{deletedB.id()});
}

TEST_F(MultipleAccountsDetailsViewTest, RecommendationsListOffersHideOrUnhideForItsSelection) {
    auto standardA = makeWarnedAccount(TestAccount("sa"), false);
    auto hiddenB = makeWarnedAccount(TestAccount("hb"), true);
    auto hiddenC = makeWarnedAccount(TestAccount("hc"), true);
    auto resolvedD = makeAccount(TestAccount("rd"), Status::resolved);
    load({standardA, hiddenB, hiddenC, resolvedD});
    // Hidden recommendations must be shown before the pane is built, because otherwise the two
    // hidden accounts would not count as listed and could not be offered for unhiding.
    store->showHiddenSecurityRecommendations.set(true);
    auto recs = VXAppSecurityRecommendationsModel::make();
    scheduler.runUntilIdle();  // the model reads the store's recommendations
    Inspector ui(pane({standardA.id(), hiddenB.id()}, VXAccountDetailsContext::securityRecommendations(recs)));

    struct Case {
        std::set<std::string> selection;
        bool hide, unhide;
    };
    // A resolved account offers neither action and does not affect the choice. If the rest are all
    // hidden the pane offers Unhide, and one standard account among them is enough to switch to
    // Hide. The last case stays selected after the loop, and the press below depends on it.
    for (const auto& c : std::vector<Case>{{{}, false, false},
                                           {{resolvedD.id()}, false, false},
                                           {{hiddenB.id(), hiddenC.id(), resolvedD.id()}, false, true},
                                           {{standardA.id(), hiddenB.id()}, true, false}}) {
        recs->selectedAccountIDs.set(c.selection);
        ui.update();
        EXPECT_EQ(ui.byId("HideButton").exists(), c.hide);
        EXPECT_EQ(ui.byId("UnhideButton").exists(), c.unhide);
    }

    ASSERT_TRUE(ui.byId("HideButton").press());
    scheduler.runUntilIdle();
    // The list's selection, not the pane's; the store leaves the one already hidden as it is.
    EXPECT_EQ(std::set<std::string>(store->hidden.begin(), store->hidden.end()), (std::set<std::string>{standardA.id(), hiddenB.id()}));
    EXPECT_TRUE(recs->selectedAccountIDs.get().empty()) << "while hidden ones are not shown, they leave the list and its selection";

    recs->selectedAccountIDs.set({hiddenB.id(), hiddenC.id()});
    ui.update();
    ASSERT_TRUE(ui.byId("UnhideButton").press());
    // No scheduler run comes between the press and this check, so unhiding has to reach the store
    // within the press itself. The ids are compared as sets because their order does not matter.
    EXPECT_EQ(std::set<std::string>(store->unhidden.begin(), store->unhidden.end()), (std::set<std::string>{hiddenB.id(), hiddenC.id()}));
}

TEST_F(MultipleAccountsDetailsViewTest, PaneFollowsTheStore) {
    load({alice, bob});
    Inspector ui(pane({alice.id(), bob.id()}));
    EXPECT_TRUE(ui.byId("MultipleSelectionTitle").exists());
    store->accounts.set({alice});
    ui.update();
    EXPECT_TRUE(ui.byId("UserNameField").byText("alice").exists());
    // Carol is listed but was never selected, so neither of the pane's ids matches any more. The
    // same pane has now gone from a count to one account's fields to the empty page.
    store->accounts.set({carol});
    ui.update();
    EXPECT_TRUE(ui.byId("EmptyStateDetailView").exists());
}

}  // namespace
