// Moving one account between shared groups through the picker and its alert, over a real
// saved-account store.
#include <algorithm>
#include <unordered_set>

#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsModel.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/VXShareAccountButton.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace move_picker_tests {

using Selection = VXMoveAccountToGroupPicker::Selection;
using State = VXMoveAccountToGroupPicker::PresentationState;
using Configuration = VXMoveAccountToGroupAlert::Configuration;
// The ids differ from the names "Work" and "Home", so a view that showed an id in place of a name
// would fail the text comparisons below.
const KRTSavedAccount::GroupID kWork{"work-group"};
const KRTSavedAccount::GroupID kHome{"home-group"};

// The embedding view of a menu: it keeps the picker's state and presents what the picker asks.
struct EmbeddingView {
    VXAccount account;
    // Shared with the test, which can read or reset the state while the view is on screen.
    std::shared_ptr<outside::Observable<State>> held;
    // Hears whether the new-group flow shows (none: nothing hears it).
    std::function<void(bool)> onNewGroupFlowPresentationChange = nullptr;
    Element body(Context& cx) const {
        // Makes the view draw again when the state changes; without it a request written through
        // the binding would not bring up its alert or sheet.
        observe(cx, *held);
        // The closures capture the shared pointer and not this view, so the binding keeps working
        // after this view value is gone.
        auto kept = held;
        Binding<State> binding([kept] { return kept->get(); }, [kept](State s) { kept->set(std::move(s)); });
        // The picker and the presentations share one binding: the picker writes its request there
        // and the presentations show it. In this form, with an outside binding and true as the
        // last argument, options can be chosen before the store has answered, which several tests
        // below rely on.
        return moveAccountToGroupPickerPresentations(Element(VXMoveAccountToGroupPicker{account, "Move to Group", false, true, binding, true}), binding,
                                                     onNewGroupFlowPresentationChange);
    }
};

struct AlertPresenter {
    // Empty means there is nothing to present. The tests set it from outside, and the alert clears
    // it when a move or a cancellation ends.
    std::shared_ptr<outside::Observable<std::optional<Configuration>>> configuration;
    // The account details the window has focused, if any.
    std::shared_ptr<VXCombinedAccountDetailsModel> focusedDetails = nullptr;
    std::shared_ptr<VXSignInWithZanticAccountDetailsModel> focusedSignInDetails = nullptr;
    Element body(Context& cx) const {
        observe(cx, *configuration);
        auto kept = configuration;
        Element content = Text("content");
        // Attached only when a test supplies a model, so the other tests run the alert with
        // nothing focused. The alert marks these models busy during a move.
        if (focusedDetails) content = content.focusedObject(focusedDetails, /*scene=*/true);
        if (focusedSignInDetails) content = content.focusedObject(focusedSignInDetails, /*scene=*/true);
        // The setter takes an optional so that the alert can write nullopt back through it.
        return moveAccountToGroupAlert(content, Binding<std::optional<Configuration>>([kept] { return kept->get(); },
                                                                                                [kept](std::optional<Configuration> c) { kept->set(std::move(c)); }));
    }
};

// Puts the picker over the account store and a mock-backed groups store. Drawing and store work
// advance separately: ui->update() redraws, run() lets the store's pending work finish, and most
// tests need both, in that order or the other, before they look at the result.
class MovePickerTest : public AccountStoreFixture {
protected:
    // The order matters: stores() hands out both the account store and the groups store, so the
    // scope can be made only after they exist.
    void SetUp() override {
        AccountStoreFixture::SetUp();
        groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        // The options list the groups in this order, and the expected lists below depend on it.
        groups->groups.set({{kWork, "Work", ""}, {kHome, "Home", ""}});
        scope.emplace(stores());
    }
    // The fixture's account and groups stores in the dependency store.
    VXDependencyStoreProxy stores() const {
        // Returns the overrides without installing them, so a test can add one of its own and
        // install the result as a nested scope.
        return VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store).overriding(VXDependencyKeyPaths::groupsStore, groups);
    }
    void TearDown() override {
        // The reverse of SetUp: the views go first because they may still use the stores, then the
        // scope that installs those stores, then the stores themselves.
        ui.reset();
        scope.reset();
        groups.reset();
        AccountStoreFixture::TearDown();
    }

    // The picker keeps its own state unless `external`; then the state lives here, with the
    // presentations attached around the picker, as a menu's embedding view does.
    void show(const VXAccount& account, bool external) {
        // Replacing the inspector discards the earlier views and their own state, but `held` lives
        // on in the test, so a test that shows several external pickers in turn has to reset it.
        if (external) return (void)ui.emplace(EmbeddingView{account, held});
        // Without a binding, and with false as the last argument, groups stay off until the store
        // has answered: tests call run() and update() before they choose a group.
        ui.emplace(Element(VXMoveAccountToGroupPicker{account, "Move to Group", false, true, std::nullopt, false}));
    }
    // Each option as its text, with "(off)" when it cannot be chosen, section after section.
    std::vector<std::string> options() {
        // Flattened across sections, so front() is the account's first place and back() the last
        // entry of the last section. For an account in Work the list is "Work (off)", "Home", "New
        // Group…", "Stop Sharing".
        std::vector<std::string> out;
        for (const auto& section : ui->byKind(Kind::picker).children())
            for (const auto& option : section.children()) out.push_back(option.text() + (option.isEnabled() ? "" : " (off)"));
        return out;
    }
    // Gives back whether the picker accepted the option, which is false for one that is off. The
    // redraw makes a resulting alert or sheet visible on return; the store has not been run, so
    // nothing has moved yet.
    bool choose(const Selection& option) {
        const bool chosen = ui->byKind(Kind::picker).choose(option);
        ui->update();
        return chosen;
    }
    // A VXAccount a test holds keeps the group it had when it was read. After a move the account
    // must be looked up again by its unique identifier, which the move leaves alone.
    VXAccount current(const VXAccount& account) {
        for (const auto& a : store->accounts.get())
            if (a.savedAccount()->uniqueIdentifier() == account.savedAccount()->uniqueIdentifier()) return a;
        // Records the failure and returns the argument, so the test goes on to its remaining
        // checks without a value made up here.
        ADD_FAILURE() << "no such account in the store";
        return account;
    }
    // Sets up a shared account directly through the store, without picker or alert. The status is
    // ignored, so it is the re-read account that shows whether the move took place; the argument
    // itself still has its old group.
    VXAccount inWork(const VXAccount& account) {
        store->moveAccount(account, kWork, false, [](outside::Status) {});
        run();
        return current(account);
    }

    std::shared_ptr<VXGroupsStore> groups;
    // Optional so that it can begin after the stores are made and end before they are released.
    std::optional<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<outside::Observable<State>> held = std::make_shared<outside::Observable<State>>(State{});
    State presented() const { return held->get(); }
    // Empty until a test shows something; emplacing again replaces what was shown.
    std::optional<Inspector> ui;
};

TEST_F(MovePickerTest, OptionsCanBeChosenOnlyWhereTheStoreOrTheEmbeddingViewAllows) {
    // ann is unshared and ben is in Work. The two cats have the same user name and site: one is in
    // Work, so the other cannot join it there but can still go to Home.
    const VXAccount ann = save("ann", "ann.example");
    const VXAccount ben = inWork(save("ben", "ben.example"));
    inWork(save("cat", "cat.example"));
    const VXAccount catAgain = save("cat", "cat.example", "Other-Horse-9");
    struct Case {
        const char* name;
        VXAccount account;
        // Chooses between the two forms of show(): the picker's own state, or the state kept in
        // `held` by the embedding view.
        bool external;
        // Whether the store's pending answers are delivered before the options are read.
        bool cacheFilled;
        std::vector<std::string> expected;
    };
    // The place the account is in now is off in each row, "New Group…" is on in each, and "Stop
    // Sharing" appears only for the shared account. What varies is whether another group is
    // offered: ann's Work and Home are off until the answers arrive.
    const Case cases[] = {
        {"own account, own state, before the answers", ann, false, false, {"Not Shared (off)", "Work (off)", "Home (off)", "New Group…"}},
        {"own account, own state, with the answers", ann, false, true, {"Not Shared (off)", "Work", "Home", "New Group…"}},
        {"shared account, assumed, before the answers", ben, true, false, {"Work (off)", "Home", "New Group…", "Stop Sharing"}},
        {"shared account, own state, with the answers", ben, false, true, {"Work (off)", "Home", "New Group…", "Stop Sharing"}},
        {"a name taken in the group, own state, with the answers", catAgain, false, true, {"Not Shared (off)", "Work (off)", "Home", "New Group…"}},
        {"a name taken in the group, in a menu, with the answers", catAgain, true, true, {"Not Shared (off)", "Work (off)", "Home", "New Group…"}},
    };
    for (const auto& c : cases) {
        show(c.account, c.external);
        if (c.cacheFilled) {
            // run() delivers the answers and update() draws them; with either left out the picker
            // would still show the options as before the answers.
            run();
            ui->update();
        }
        EXPECT_EQ(options(), c.expected) << c.name;
    }
}

TEST(MovePickerSelection, HashesByCaseAndGroup) {
    // Six entries with Work given twice leave five. No group and stop sharing count as different
    // options, although both are about an account without a group.
    const std::unordered_set<Selection> options = {Selection::group(std::nullopt), Selection::group(kWork), Selection::group(kHome),
                                                   Selection::stopSharing(), Selection::newGroup(), Selection::group(kWork)};
    EXPECT_EQ(options.size(), 5u);
    EXPECT_TRUE(options.contains(Selection::group(kHome)));
    EXPECT_FALSE(options.contains(Selection::group(KRTSavedAccount::GroupID{"elsewhere"})));
    // Equal selections must hash alike, or the set would keep both copies of Work and find neither
    // reliably.
    EXPECT_EQ(std::hash<Selection>{}(Selection::group(kWork)), std::hash<Selection>{}(Selection::group(kWork)));
}

// The groups come in a first section, headed where the embedding view asks for it; leaving a
// group comes in a second. The picker's current value is the option chosen, its icon only where
// the labels show icons.
TEST_F(MovePickerTest, TheGroupsAndLeavingTheGroupAreTwoSections) {
    // Only texts and structure are compared here, not whether options are on, so the store's
    // answers need not be awaited.
    const VXAccount ann = save("ann", "ann.example");
    const VXAccount ben = inWork(save("ben", "ben.example"));
    struct Case {
        const char* name;
        VXAccount account;
        bool displaysSectionHeader, displaysLabelIcons;
        std::vector<std::vector<std::string>> sections;
        // An empty header stands for no header at all. The header is written "Move To Group" while
        // the alert's button is "Move to Group", and both are matched exactly.
        std::string header, currentValue;
        bool currentValueTitleOnly;
    };
    const Case cases[] = {
        {"own account, a detail form", ann, true, false, {{"Not Shared", "Work", "Home", "New Group…"}}, "Move To Group", "Not Shared", true},
        {"shared account, a menu", ben, false, true, {{"Work", "Home", "New Group…"}, {"Stop Sharing"}}, "", "Work", false},
    };
    for (const auto& c : cases) {
        // The third and fourth values are the ones under test, the section header and the label
        // icons. The state is the picker's own.
        ui.emplace(Element(VXMoveAccountToGroupPicker{c.account, "Group", c.displaysSectionHeader, c.displaysLabelIcons, std::nullopt, false}));
        const auto picker = ui->byKind(Kind::picker);
        std::vector<std::vector<std::string>> sections;
        for (const auto& section : picker.children()) {
            EXPECT_EQ(section.kind(), Kind::section) << c.name;
            sections.emplace_back();
            for (const auto& option : section.children()) sections.back().push_back(option.text());
        }
        EXPECT_EQ(sections, c.sections) << c.name;
        const auto header = ui->byId("MoveToGroupOptions").slot(Slot::header);
        // An absent header has an empty slot, which is turned into an empty string so that one
        // comparison serves both rows.
        EXPECT_EQ(header.empty() ? std::string() : header.front().text(), c.header) << c.name;
        const auto current = picker.slot(Slot::currentValueLabel);
        // An assertion and not an expectation, because front() on an empty slot would be
        // undefined.
        ASSERT_EQ(current.size(), 1u) << c.name;
        EXPECT_EQ(current.front().text(), c.currentValue) << c.name;
        // Icons are dropped by giving the label the titleOnly style; a label with any other style,
        // or with none, counts as showing its icon.
        EXPECT_EQ(current.front().style("labelStyle") == AnyTag(std::string("titleOnly")), c.currentValueTitleOnly) << c.name;
    }
}

TEST_F(MovePickerTest, ChoosingAGroupAndConfirmingMovesTheAccountInTheStoreAndShowsItsGroupAgain) {
    const VXAccount ann = save("ann", "ann.example");
    show(ann, false);
    // This picker has its own state, so Work is off until the store's answers are in and drawn.
    // Without these two steps the choice below would be refused.
    run();
    ui->update();
    // Choosing merely proposes the move and brings up the alert; the store is asked when the
    // alert's button is pressed.
    ASSERT_TRUE(choose(Selection::group(kWork)));
    ASSERT_TRUE(ui->alert().exists());
    EXPECT_NE(ui->alertTitle().find("Work"), std::string::npos) << ui->alertTitle();
    ASSERT_TRUE(ui->alert().byText("Move to Group").press());
    // Finishes the move in the store; the redraw after it lets the alert's disappearance show.
    run();
    ui->update();
    // `ann` is still the value from before the move, so the group is read from the store's current
    // copy.
    EXPECT_EQ(current(ann).groupID(), std::optional(kWork));
    EXPECT_FALSE(ui->alert().exists());
    EXPECT_EQ(options().front(), "Not Shared (off)") << "the picker shows the group of the account it was given again";
}

// The members who lose the account are named as the contacts know them: a record-server
// group knows its members by handle only. They are the group's members as group sharing last
// reported them (the process's sharing-group provider), not those the configuration was made
// with, nor those of the groups store.
TEST_F(MovePickerTest, LeavingAGroupNamesTheOtherMembersAsGroupSharingLastReportedThem) {
    const auto contacts = outside::contacts::ContactStore::defaultStore();
    // The default contact store is shared beyond this test, so the contact is removed again below.
    ASSERT_TRUE(contacts->save({"", {{"c-1", "Robert", "Jones", {"robert.jones@example.com"}, {}}}, ""}).ok());
    // Both members have their handle as display name, so "Robert Jones" in the message can come
    // only from the contacts.
    VXGroupMember me, bob;
    me.handle = VXUserHandle{"ada@example.com"};
    me.displayName = "ada@example.com";
    me.isCurrentUser = true;
    bob.handle = VXUserHandle{"robert.jones@example.com"};
    bob.displayName = "robert.jones@example.com";
    VXSharingGroup asConfigured{kWork, "Work", ""};
    // cy is missing here and present in the reported group, so finding cy in the message shows
    // which member list was used.
    asConfigured.members = {me, bob};
    const Configuration leaving{inWork(save("ben", "ben.example")), asConfigured, std::nullopt, Configuration::MoveViability::canPerform};
    KRTOngoingSharingGroup reported{kWork.rawValue, "Work"};
    // ada is the current user and must not be among those who lose the account; the expected text
    // leaves no room for her before "Robert Jones". cy has no contact and is named by the handle.
    reported.participants = {{.handle = "ada@example.com", .isCurrentUser = true}, {.handle = "robert.jones@example.com"}, {.handle = "cy@example.com"}};
    struct Case {
        const char* name;
        std::vector<KRTOngoingSharingGroup> reported;
        std::optional<std::string> named;
    };
    const Case cases[] = {
        {"group sharing reported the group", {reported}, "Although Robert Jones and cy@example.com will no longer see this password in “Work”"},
        {"group sharing has not reported it, though the groups store holds it", {}, std::nullopt},
    };
    const auto provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // The provider is shared by the process. Its source is emptied so that the groups cached for
    // each case are what it answers with.
    provider->setSource({});
    // The groups store knows the group and its members in both cases, so the second case shows
    // that it is not used as a fallback.
    groups->groups.set({asConfigured, {kHome, "Home", ""}});
    // The messages are collected first and checked after the shared provider and contacts are
    // cleared, because a failed assertion leaves the test at once and would skip the clearing.
    std::vector<std::optional<std::string>> messages;
    for (const auto& c : cases) {
        provider->setCachedGroups(c.reported);
        messages.push_back(VXMoveAccountToGroupAlert::viabilityMessage(leaving));
    }
    provider->setCachedGroups({});
    ASSERT_TRUE(contacts->save({}).ok());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Must stop the test on a mismatch, as the next check dereferences the message.
        ASSERT_EQ(messages[i].has_value(), c.named.has_value()) << c.name << ": " << messages[i].value_or("(none)");
        if (c.named) EXPECT_NE(messages[i]->find(*c.named), std::string::npos) << c.name << ": " << *messages[i];
    }
}

// What the alert says of a move that cannot be made, by the saved account's credentials and
// who contributed it.
TEST_F(MovePickerTest, AMoveThatCannotBeMadeIsTitledByItsCredentialsAndExplainedByWhoContributedIt) {
    // A password is present in each account, so a title that says passkey or recovery key shows
    // that this kind goes before the password.
    auto account = [](bool passkey, bool recoveryKey, bool contributedByAnother) {
        KRTSavedAccount::Fields fields;
        fields.uniqueIdentifier = "credential";
        fields.user = "dee";
        fields.password = "Horse-dee-Battery-7";
        if (passkey) fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        fields.isDiskwardRecoveryKey = recoveryKey;
        // Left unset, the account counts as the user's own, which is what separates the last two
        // rows: "Permission denied." against the message about the contributor.
        if (contributedByAnother) fields.originalContributorParticipantID = "someone-else";
        return VXAccount(KRTSavedAccount::make(std::move(fields)));
    };
    using V = Configuration::MoveViability;
    const std::optional<VXSharingGroup> work = VXSharingGroup{kWork, "Work", ""};
    struct Case {
        const char* name;
        VXAccount account;
        // Empty means the user's own passwords. A conflict there is explained without a group
        // name, whereas one in Work ends with "in Work."
        std::optional<VXSharingGroup> to;
        V viability;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"a recovery key, a conflict in the own passwords", account(false, true, false), std::nullopt, V::conflictExists,
         "Cannot move this recovery key.", "There already is one saved with the same user name."},
        {"a passkey and a recovery key: the passkey first", account(true, true, false), work, V::permissionDenied, "Cannot move this passkey.",
         "Permission denied."},
        {"a password the user contributed", account(false, false, false), work, V::permissionDenied, "Cannot move this password.",
         "Permission denied."},
        {"a password another member contributed", account(false, false, true), work, V::permissionDenied, "Cannot move this password.",
         "Only the person who contributed the password can move it."},
    };
    for (const auto& c : cases) {
        // The values are the account, the group it leaves, the group it joins and the viability.
        // Title and message are worked out from these alone, so no alert has to be shown.
        const Configuration move{c.account, std::nullopt, c.to, c.viability};
        EXPECT_EQ(VXMoveAccountToGroupAlert::confirmationTitle(move), c.title) << c.name;
        EXPECT_EQ(VXMoveAccountToGroupAlert::viabilityMessage(move), std::optional<std::string>(c.message)) << c.name;
    }
}

// A successful move into a group tells the review controller once; one back to the user's
// own passwords tells it nothing.
TEST_F(MovePickerTest, OnlyAMoveIntoAGroupTellsTheReviewController) {
    // Replaces the one notification of interest with a counter; the controller beneath it is made
    // with a null argument.
    struct CountingReviews : VXWareyardReviewController {
        CountingReviews() : VXWareyardReviewController(nullptr) {}
        void movedAccountToSharedGroup() override { ++moves; }
        int moves = 0;
    };
    const VXAccount ann = save("ann", "ann.example");
    const VXAccount ben = inWork(save("ben", "ben.example"));
    struct Case {
        const char* name;
        Configuration move;
        const char* button;
        int told;
    };
    const Case cases[] = {
        {"into a group", {ann, std::nullopt, VXSharingGroup{kWork, "Work", ""}, Configuration::MoveViability::canPerform}, "Move to Group", 1},
        {"back to the own passwords", {ben, VXSharingGroup{kWork, "Work", ""}, std::nullopt, Configuration::MoveViability::canPerform},
         "Stop Sharing", 0},
    };
    for (const auto& c : cases) {
        // A new controller for each case, so the count starts from zero.
        auto reviews = std::make_shared<CountingReviews>();
        // Starts from stores() so that the account and groups stores stay overridden alongside the
        // controller. It is declared before the inspector, so the inspector is gone by the time
        // this scope ends with the iteration.
        VXDependencyStoreProxy::Scope withReviews(
            stores().overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>(reviews)));
        auto kept = std::make_shared<outside::Observable<std::optional<Configuration>>>(std::nullopt);
        Inspector alert(AlertPresenter{kept});
        // Set after the inspector exists with an empty configuration: the alert appears on a
        // change to a value.
        kept->set(c.move);
        alert.update();
        ASSERT_TRUE(alert.alert().byText(c.button).press()) << c.name;
        // The controller is told, and the configuration cleared, once the store has carried out
        // the move.
        run();
        alert.update();
        EXPECT_EQ(reviews->moves, c.told) << c.name;
        EXPECT_FALSE(kept->get()) << c.name;
        EXPECT_FALSE(alert.alert().exists()) << "moved: " << c.name;
    }
}

// The alert shows when the configuration changes to a value: setting the one already set
// shows nothing; clearing it and setting it again does.
TEST_F(MovePickerTest, OnlyANewConfigurationShowsTheAlert) {
    const Configuration move{save("ann", "ann.example"), std::nullopt, VXSharingGroup{kWork, "Work", ""}, Configuration::MoveViability::canPerform};
    auto kept = std::make_shared<outside::Observable<std::optional<Configuration>>>(std::nullopt);
    ui.emplace(AlertPresenter{kept});
    kept->set(move);
    ui->update();
    ASSERT_TRUE(ui->alert().exists());
    // Closes the alert without pressing a button, which hides it but does not clear the
    // configuration as the buttons do.
    ASSERT_TRUE(ui->alert().dismiss());
    ASSERT_FALSE(ui->alert().exists());
    EXPECT_TRUE(kept->get()) << "closing the alert alone keeps the configuration";
    kept->set(move);
    ui->update();
    EXPECT_FALSE(ui->alert().exists()) << "an equal configuration";
    kept->set(std::nullopt);
    // This redraw lets the alert see the empty configuration. Without it the two writes would run
    // together, and the view would find the same value as before and show nothing.
    ui->update();
    kept->set(move);
    ui->update();
    EXPECT_TRUE(ui->alert().exists()) << "the same value after none";
}

TEST_F(MovePickerTest, StopSharingAndCancelGoThroughTheSameAlert) {
    const VXAccount ben = inWork(save("ben", "ben.example"));
    // The embedding view's form, so that the state can be read through presented() and the choice
    // needs no wait for the store.
    show(ben, true);
    ASSERT_TRUE(choose(Selection::stopSharing()));
    ASSERT_TRUE(presented().moveAccountToGroupAlertConfiguration);
    // Leaving a group is a configuration with an existing group and no new one; the alert takes
    // its "Stop Sharing" button from that.
    EXPECT_FALSE(presented().moveAccountToGroupAlertConfiguration->newGroup);
    EXPECT_EQ(presented().moveAccountToGroupAlertConfiguration->existingGroup->name, "Work");
    ASSERT_TRUE(ui->byText("Cancel").press());
    run();
    EXPECT_FALSE(presented().moveAccountToGroupAlertConfiguration) << "the alert tells its end by clearing the configuration";
    // Cancelling leaves the account where it was, so the second half starts from the same place as
    // the first.
    EXPECT_EQ(current(ben).groupID(), std::optional(kWork));

    // Draws the cleared configuration, so that choosing Stop Sharing again is a change from
    // nothing to a value and shows the alert once more.
    ui->update();
    ASSERT_TRUE(choose(Selection::stopSharing()));
    ASSERT_TRUE(ui->alert().byText("Stop Sharing").press());
    run();
    EXPECT_EQ(current(ben).groupID(), std::nullopt);
}

TEST_F(MovePickerTest, AMoveThatCannotBeMadeIsExplainedAndNeverAttempted) {
    // Occupies the user name in Work, which makes the move of the second ann a conflict.
    const VXAccount first = inWork(save("ann", "ann.example"));
    const VXAccount second = save("ann", "ann.example", "Other-Horse-9");
    // Accounts made from MockData stand for demonstration data; both are expected to be refused
    // for lack of permission, and the passkey changes just the title.
    VXAccount::MockData passkey;
    passkey.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
    struct Case {
        const char* name;
        VXAccount account;
        Configuration::MoveViability viability;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"same user name in the group", second, Configuration::MoveViability::conflictExists, "Cannot move this password.",
         "There already is one saved with the same user name in Work."},
        {"demonstration data", VXAccount(VXAccount::MockData{}), Configuration::MoveViability::permissionDenied,
         "Cannot move this password.", "Only the person who contributed the password can move it."},
        {"demonstration passkey", VXAccount(passkey), Configuration::MoveViability::permissionDenied, "Cannot move this passkey.",
         "Only the person who contributed the password can move it."},
    };
    for (const auto& c : cases) {
        // show() does not reset `held`, so each case clears it to start without an earlier
        // request.
        held->set(State{});
        show(c.account, true);
        // Chosen without running the store first. Once the answers are in, a conflicting group is
        // off even in a menu, and the choice would be refused before the alert could explain it.
        ASSERT_TRUE(choose(Selection::group(kWork))) << c.name;
        ASSERT_TRUE(presented().moveAccountToGroupAlertConfiguration) << c.name;
        EXPECT_EQ(presented().moveAccountToGroupAlertConfiguration->moveViability, c.viability) << c.name;
        EXPECT_EQ(ui->alertTitle(), c.title) << c.name;
        EXPECT_TRUE(ui->byText(c.message).exists()) << c.name;
        // The alert offers no way to go ahead, so an impossible move cannot be sent to the store
        // from here.
        EXPECT_FALSE(ui->alert().byText("Move to Group").exists()) << c.name;
        ASSERT_TRUE(ui->alert().byText("OK").press()) << c.name;
        run();
        EXPECT_FALSE(presented().moveAccountToGroupAlertConfiguration) << c.name;
    }
    // Checked after all the cases: neither ann has changed place.
    EXPECT_EQ(current(second).groupID(), std::nullopt);
    EXPECT_EQ(current(first).groupID(), std::optional(kWork));
}

TEST_F(MovePickerTest, OptionsShownDisabledAreNeverTaken) {
    const VXAccount ann = save("ann", "ann.example");
    show(ann, false);
    // There is deliberately no run() before this: ann's groups are off until the store has
    // answered.
    EXPECT_FALSE(choose(Selection::group(kWork))) << "not choosable before the store has answered";
    EXPECT_FALSE(ui->alert().exists());
    // Refused for another reason: ann is in no group, so this is the place the account already
    // has.
    EXPECT_FALSE(choose(Selection::group(std::nullopt)));
    EXPECT_FALSE(ui->alert().exists());
}

TEST_F(MovePickerTest, NewGroupPresentsTheFlowAndTheStoreIgnoresOutsideChangesMeanwhile) {
    const VXAccount ann = save("ann", "ann.example");
    show(ann, false);
    // "New Group…" is on before the store's answers, so nothing has to be run first.
    ASSERT_TRUE(choose(Selection::newGroup()));
    ASSERT_TRUE(ui->sheet().exists());
    // Holds from the choice until the flow closes; the check after the dismissal makes sure the
    // store listens again.
    EXPECT_TRUE(store->isIgnoringAccountStoreChangeNotifications());
    // An unshared account normally has no "Stop Sharing" entry. While the new-group option is the
    // current value the list ends with one that is off, so its presence shows that the selection
    // has not gone back yet.
    EXPECT_EQ(options().back(), "Stop Sharing (off)") << "the chosen option stays until the flow ends";
    ASSERT_TRUE(ui->sheet().dismiss());
    // The end of the flow takes effect after the store has run and the view is drawn again; then
    // the list starts with the account's own place once more.
    run();
    ui->update();
    EXPECT_FALSE(ui->sheet().exists());
    EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications());
    EXPECT_EQ(options().front(), "Not Shared (off)");
}

// The embedding view hears true while the new-group flow is built and false once it closes.
TEST_F(MovePickerTest, TheEmbeddingViewHearsWhetherTheNewGroupFlowShows) {
    const VXAccount ann = save("ann", "ann.example");
    // Takes down each call in order. The view may report true more than once, so the checks count
    // the false entries and do not compare the whole sequence.
    std::vector<bool> heard;
    ui.emplace(EmbeddingView{ann, held, [&heard](bool shown) { heard.push_back(shown); }});
    ASSERT_TRUE(choose(Selection::newGroup()));
    ASSERT_TRUE(ui->sheet().exists());
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), false), 0) << "only true while the sheet shows";
    ASSERT_TRUE(ui->sheet().dismiss());
    run();
    ui->update();
    ASSERT_FALSE(heard.empty());
    // The last call must be false, or the embedding view would go on believing that the flow is
    // open.
    EXPECT_FALSE(heard.back());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), false), 1) << "false once, when it closes";
}

TEST_F(MovePickerTest, AMoveTheStoreRefusesIsFollowedByUnableToMove) {
    // The configuration claims the move can be made although the store will refuse demonstration
    // data. That gets past the alert's own explanation and reaches the failure of the move itself.
    Configuration move{VXAccount(VXAccount::MockData{}), std::nullopt, VXSharingGroup{kWork, "Work", ""}, Configuration::MoveViability::canPerform};
    auto kept = std::make_shared<outside::Observable<std::optional<Configuration>>>(std::nullopt);
    auto signInDetails = std::make_shared<VXSignInWithZanticAccountDetailsModel>();
    // Just the sign-in details are focused, so the busy mark must work without the other model.
    ui.emplace(AlertPresenter{kept, nullptr, signInDetails});
    kept->set(move);
    ui->update();
    EXPECT_EQ(ui->alertTitle(), "Are you sure you want to move this password?");
    ASSERT_TRUE(ui->alert().byText("Move to Group").press());
    // Read before run(): the mark is set by the press itself, while the store's answer is still
    // pending.
    EXPECT_TRUE(signInDetails->isPerformingAccountOperation.get());
    run();
    ui->update();
    EXPECT_FALSE(signInDetails->isPerformingAccountOperation.get()) << "a failed move ends the busy mark too";
    // The first request is finished and cleared even though it failed; "Unable to Move" is a
    // separate alert that follows it.
    EXPECT_FALSE(kept->get());
    EXPECT_EQ(ui->alertTitle(), "Unable to Move");
}

// The share button of an account: what its menu holds, and its picker, whose alert and
// new-group sheet the button presents and which starts again from the account's group after
// each of them.
TEST_F(MovePickerTest, TheShareButtonOffersItsEntriesAndMovesThroughTheAlert) {
    const VXAccount ann = save("ann", "ann.example");
    struct Case {
        const char* name;
        // What the button is asked to offer; the two flags below say which entries should then be
        // in its menu.
        bool toGroups, viaDriftpass;
        bool picker, link;
    };
    const Case cases[] = {
        {"neither: an empty menu, still shown", false, false, false, false},
        {"Driftpass only", false, true, false, true},
        {"both", true, true, true, true},
    };
    for (const auto& c : cases) {
        ui.emplace(Element(VXShareAccountButton{ann, c.toGroups, c.viaDriftpass}));
        ASSERT_TRUE(ui->byId("ShareButton").exists()) << c.name;
        // An element that was not found converts to false, so this compares presence with what the
        // case expects.
        EXPECT_EQ(bool(ui->byId("MoveToGroupPicker")), c.picker) << c.name;
        EXPECT_EQ(bool(ui->byId("DriftpassAccountLink")), c.link) << c.name;
        if (c.link) EXPECT_FALSE(ui->byId("DriftpassAccountLink").isEnabled()) << "no nearby sharing here: " << c.name;
    }

    ui.emplace(Element(VXShareAccountButton{ann, true, false}));
    // The button's picker takes a group at once, with no run() beforehand, as the embedding view's
    // form does.
    ASSERT_TRUE(choose(Selection::group(kHome)));
    ASSERT_TRUE(ui->alert().exists()) << "nothing moves before the alert";
    EXPECT_EQ(current(ann).groupID(), std::nullopt);
    ASSERT_TRUE(ui->alert().byText("Move to Group").press());
    run();
    ui->update();
    EXPECT_EQ(current(ann).groupID(), std::optional(kHome));
    // The button was given `ann` from before the move and still holds it, so its picker starts
    // from no group although the store now has the account in Home.
    EXPECT_EQ(options().front(), "Not Shared (off)") << "the picker is made anew from the account's group";

    // Takes the other route through the same button: the sheet in place of the alert, after which
    // the picker is made anew as well.
    ASSERT_TRUE(choose(Selection::newGroup()));
    ASSERT_TRUE(ui->sheet().exists()) << "the new-group flow";
    ASSERT_TRUE(ui->sheet().dismiss());
    ui->update();
    EXPECT_EQ(options().front(), "Not Shared (off)");
}

// A creator that keeps the picker's presentation and identity in view state of its own: the
// button presents from that state and renews that identity.
struct ShareButtonCreator {
    VXAccount account;
    // Held by pointer because body() is const and the view value may be copied; the record belongs
    // to the test and lasts through redraws.
    std::shared_ptr<std::vector<std::string>> identities;  // each identity the creator held when drawn

    // Compares the pointer to the record, not its contents, so adding an identity while drawing
    // does not make the creator count as a different view.
    bool operator==(const ShareButtonCreator& other) const { return account == other.account && identities == other.identities; }
    Element body(Context& cx) const {
        auto presentation = cx.state<VXMoveAccountToGroupPicker::PresentationState>("presentation", {});
        // The identity is kept in the view's state and made by the closure, so redraws see the
        // same one until the button writes another.
        auto identity = cx.lazyState<outside::UUID>("identity", [] { return outside::UUID::random(); });
        // Adds an identity only when it differs from the last one recorded, so the size counts
        // renewals and not redraws.
        if (identities->empty() || identities->back() != identity.get().uuidString()) identities->push_back(identity.get().uuidString());
        VXShareAccountButton button{account, true, false};
        // These bindings replace the button's own state: requests are written to the creator's
        // presentation, and a new identity to its `identity`.
        button.groupPickerPresentationState = presentation.binding();
        button.groupPickerID = identity.binding();
        return button;
    }
};

TEST_F(MovePickerTest, TheShareButtonUsesTheStateItsCreatorKeeps) {
    const VXAccount ann = save("ann", "ann.example");
    auto identities = std::make_shared<std::vector<std::string>>();
    ui.emplace(Element(ShareButtonCreator{ann, identities}));
    // One identity from the first drawing. The request then makes it two and the end of the flow
    // three, which the checks below follow step by step.
    ASSERT_EQ(identities->size(), 1u);
    ASSERT_TRUE(choose(Selection::newGroup()));
    ASSERT_TRUE(ui->sheet().exists()) << "the new-group flow, from the creator's state";
    EXPECT_EQ(identities->size(), 2u) << "the request renewed the creator's identity of the picker";
    ASSERT_TRUE(ui->sheet().dismiss());
    ui->update();
    EXPECT_EQ(identities->size(), 3u) << "and so did its end";
    EXPECT_EQ(options().front(), "Not Shared (off)");
}

TEST_F(MovePickerTest, TheShareButtonsPickerIsOffForANeverSaveMarker) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "never";
    // Marks a record saying that nothing is to be saved for the site. The button still shows the
    // picker for it but turns it off.
    fields.userIsNeverSaveMarker = true;
    ui.emplace(Element(VXShareAccountButton{VXAccount(KRTSavedAccount::make(std::move(fields))), true, false}));
    ASSERT_TRUE(ui->byId("MoveToGroupPicker").exists());
    EXPECT_FALSE(ui->byId("MoveToGroupPicker").isEnabled());
}

TEST_F(MovePickerTest, SharingAReusedPasswordSuggestsChangingItFirstUnlessTheGroupHasItAlready) {
    // The same password on two sites is what makes it a reused one.
    save("ann", "ann.example", "Shared-Secret-41");
    save("cat", "cat.example", "Shared-Secret-41");
    // The recommendations are worked out afterwards, so the accounts returned by save() do not
    // carry them; the accounts are looked up again below.
    store->reloadSecurityRecommendations();
    run();
    auto withRecommendation = [&](const std::string& site) {
        // Here an account's title is its site, since nothing else was given as a title.
        for (const auto& a : store->accounts.get())
            if (a.effectiveTitle() == site) return a;
        ADD_FAILURE() << site;
        return VXAccount(VXAccount::MockData{});
    };
    const std::string warning = KRTPasswordWarning::localizedAlertWarningForSharingReusedPassword();
    struct Case {
        const char* name;
        bool catInWorkFirst;
        bool suggests;
    };
    // The order matters: the second case moves cat into Work for good, and the first needs Work
    // without the password.
    for (const Case& c : {Case{"the group lacks the password", false, true}, Case{"the group has it", true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.catInWorkFirst) inWork(withRecommendation("cat.example"));
        // Read after cat's move, so that the configuration has ann as the store holds it now.
        const VXAccount ann = withRecommendation("ann.example");
        ASSERT_TRUE(ann.securityRecommendation);
        const Configuration move{ann, std::nullopt, VXSharingGroup{kWork, "Work", ""}, Configuration::MoveViability::canPerform};
        // In the first case Work has no account with this password, so sharing ann would hand it
        // to the group. In the second, cat has brought it there already and the warning has
        // nothing to add.
        EXPECT_EQ(VXMoveAccountToGroupAlert::shouldSuggestChangingReusedPassword(move, store), c.suggests);
        auto configuration = std::make_shared<outside::Observable<std::optional<Configuration>>>();
        auto details = VXCombinedAccountDetailsModel::make(ann);
        auto signInDetails = std::make_shared<VXSignInWithZanticAccountDetailsModel>();
        Inspector alert(AlertPresenter{configuration, details, signInDetails});
        configuration->set(move);
        alert.update();
        ASSERT_TRUE(alert.alert().exists());
        EXPECT_EQ(alert.byText(warning).exists(), c.suggests);
        EXPECT_EQ(alert.alert().byId("ChangePasswordOnWebsiteLink").exists(), c.suggests) << "the account has a website";
        // The first case ends without moving ann, so that ann is still unshared for the second.
        if (c.suggests) continue;
        // The move marks the focused details busy until the store is done.
        ASSERT_TRUE(alert.alert().byText("Move to Group").press());
        // Both focused models are marked by the press and released after the store has run; the
        // checks on either side of run() tell the two moments apart.
        EXPECT_TRUE(details->isPerformingAccountOperation.get());
        EXPECT_TRUE(signInDetails->isPerformingAccountOperation.get());
        run();
        EXPECT_FALSE(details->isPerformingAccountOperation.get());
        EXPECT_FALSE(signInDetails->isPerformingAccountOperation.get());
        EXPECT_EQ(current(ann).groupID(), std::optional(kWork));
    }
    // Never for an impossible move or one out of a group.
    const VXAccount ann = withRecommendation("ann.example");
    EXPECT_FALSE(VXMoveAccountToGroupAlert::shouldSuggestChangingReusedPassword(
        {ann, std::nullopt, VXSharingGroup{kHome, "Home", ""}, Configuration::MoveViability::conflictExists}, store));
}

// The reuse warning reads the destination's accounts from the store: when the destination
// gains the password while the alert is up, the warning and its link go.
TEST_F(MovePickerTest, TheReuseWarningFollowsTheStoreWhileTheAlertIsUp) {
    save("ann", "ann.example", "Shared-Secret-41");
    // Read before the recommendations exist, which is why it is passed through current() before
    // the move below.
    const VXAccount cat = save("cat", "cat.example", "Shared-Secret-41");
    store->reloadSecurityRecommendations();
    run();
    // Filled by the search, as save() returned ann without the recommendation the warning needs.
    std::optional<VXAccount> ann;
    for (const auto& a : store->accounts.get())
        if (a.effectiveTitle() == "ann.example") ann = a;
    ASSERT_TRUE(ann && ann->securityRecommendation);
    auto kept = std::make_shared<outside::Observable<std::optional<Configuration>>>(std::nullopt);
    ui.emplace(AlertPresenter{kept});
    kept->set(Configuration{*ann, std::nullopt, VXSharingGroup{kWork, "Work", ""}, Configuration::MoveViability::canPerform});
    ui->update();
    const std::string warning = KRTPasswordWarning::localizedAlertWarningForSharingReusedPassword();
    ASSERT_TRUE(ui->byText(warning).exists());
    ASSERT_TRUE(ui->alert().byId("ChangePasswordOnWebsiteLink").exists());

    // The move goes through the store and leaves the alert's configuration alone, so a change in
    // the alert can come only from its reading the store's accounts.
    inWork(current(cat));
    ui->update();
    // Checked first, since the warning would also be missing if the whole alert had closed.
    ASSERT_TRUE(ui->alert().exists()) << "the alert stays up";
    EXPECT_FALSE(ui->byText(warning).exists());
    EXPECT_FALSE(ui->alert().byId("ChangePasswordOnWebsiteLink").exists());
}

}  // namespace move_picker_tests
