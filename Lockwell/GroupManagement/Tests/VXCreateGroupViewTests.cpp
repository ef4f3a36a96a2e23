/*
 * Runs the new-group sheet in an inspector: tests type into its fields, press its buttons, let the
 * scheduler carry out the queued work, and then read the refreshed tree and the actions the sheet
 * reported. A manager double supplies the outcome, at once or when told to, so success, failure
 * and the time in between can all be seen. The order press, runUntilIdle, update matters wherever
 * a result arrives through the queue, because the inspector shows the new state after its update.
 */
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/GroupManagement/Tests/GroupManagerDouble.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/UI/Inspector.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;

namespace {

// Answers every creation with the same result, and remembers the names it was given.
class AnsweringGroupManager final : public GroupManagerDouble {
public:
    explicit AnsweringGroupManager(outside::Result<VXSharingGroup> answer) : answer_(std::move(answer)) {}
    void createGroup(std::string name, std::vector<VXGroupMember>, GroupCompletion completion) override {
        names.push_back(std::move(name));
        // Without holding, the completion runs inside createGroup(), before the call returns; with
        // it, the creation stays open until answerHeld().
        if (holdCreations) held = std::move(completion);
        else completion(answer_);
    }
    // std::exchange empties the field before the completion runs, so a completion may start a new
    // held creation. One must be held, or the empty function throws.
    void answerHeld() { std::exchange(held, nullptr)(answer_); }

    std::vector<std::string> names;
    bool holdCreations = false;
    GroupCompletion held;

private:
    outside::Result<VXSharingGroup> answer_;
};

// Gives each test a signed-in user in a temporary home and collects what the sheet reports in
// `actions`. The home override is set before the account is written and removed before the
// directory is destroyed.
class CreateGroupViewTest : public ::testing::Test {
protected:
    CreateGroupViewTest() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        // Signed in, so that the device question is answered (with no devices).
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", std::nullopt, std::nullopt}));
    }
    ~CreateGroupViewTest() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    VXCreateGroupView sheet(std::shared_ptr<VXGroupManager> manager) {
        VXGroupMember me;
        me.handle = VXUserHandle{"ada@example.com"};
        me.displayName = "Ada Park";
        me.isCurrentUser = true;
        VXCreateGroupView view("", {}, [this](const VXCreateGroupView::Action& action) { actions.push_back(action); });
        // Replaces the view's way of making its model with one that uses the test's manager. The
        // closure captures by value because it is run after this function has returned; the action
        // handler above captures the fixture, which outlives the view.
        view.model = [manager, me] { return VXCreateGroupViewModel::make(manager, me); };
        return view;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::vector<VXCreateGroupView::Action> actions;
};

}  // namespace

TEST_F(CreateGroupViewTest, CreateNeedsANameAndLongNamesAreCutToTheLimit) {
    auto manager = std::make_shared<AnsweringGroupManager>(VXSharingGroup{{"g"}, "  ", ""});
    Inspector ui(sheet(manager));
    EXPECT_FALSE(ui.byId("CreateGroupButton").byKind(Kind::button).isEnabled());
    // The condition fails the test when the style is present and true; an absent style passes as
    // well as a false one.
    EXPECT_FALSE(ui.byId("CreateGroupView").style("interactiveDismissDisabled").get<bool>() &&
                 *ui.byId("CreateGroupView").style("interactiveDismissDisabled").get<bool>())
        << "nothing typed: the sheet may be closed";

    // Each "é" is one character of two bytes.
    std::string long_;
    // 70 characters make 140 bytes. The expected text below is two bytes for each permitted
    // character, so a cut that counted bytes would keep half as many and fail.
    for (int i = 0; i < 70; ++i) long_ += "\xC3\xA9";
    ASSERT_TRUE(ui.byId("GroupNameField").type(long_));
    scheduler.runUntilIdle();  // the cut is made on the next main-queue turn
    ui.update();
    EXPECT_EQ(ui.byId("GroupNameField").fieldValue(), long_.substr(0, 2 * VXCreateGroupView::maxGroupNameCharacterCount));

    // Typing replaces the field's text: the manager later receives the two spaces alone, not the
    // long name with spaces behind it.
    ASSERT_TRUE(ui.byId("GroupNameField").type("  "));
    ui.update();
    EXPECT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).isEnabled()) << "spaces count as a name; the manager trims";
    EXPECT_TRUE(*ui.byId("CreateGroupView").style("interactiveDismissDisabled").get<bool>());
    ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
    scheduler.runUntilIdle();
    ui.update();
    // The view passes the name on untouched, spaces included.
    EXPECT_EQ(manager->names, std::vector<std::string>{"  "});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, VXCreateGroupView::Action::Kind::groupCreated);
    EXPECT_EQ(actions[0].group.id, KRTSavedAccount::GroupID{"g"});
    ASSERT_NE(actions[0].deviceSharingAvailability, nullptr) << "no devices file: two empty lists";
}

// The sheet's title is the new-group view title, which is translated under a key of its own:
// the button that opens the sheet shows the same English text under another key.
TEST_F(CreateGroupViewTest, TheTitleIsTheViewTitleOfTheStringTable) {
    // Made before the sheet, so the title is looked up with these strings in place. The two keys
    // have different translations, so the text found tells which key the title used.
    const lockwell::testing::TranslatedLibraryBundle french(
        "fr", {{"New Share Group (view title)", "Nouveau groupe (titre)"}, {"New Shared Group (button title)", "Nouveau groupe (bouton)"}});
    Inspector ui(sheet(std::make_shared<AnsweringGroupManager>(VXSharingGroup{{"g"}, "Family", ""})));
    EXPECT_TRUE(ui.byText("Nouveau groupe (titre)")) << ui.dump();
    EXPECT_FALSE(ui.byText("New Shared Group"));
}

// Offline is recognised from a URL session error, from the same error wrapped inside another, and
// from a POSIX network error. The last row has the domain and code of the wrapped one but no
// underlying error, so it is the inner error that decides the title.
TEST_F(CreateGroupViewTest, AFailureShowsTheOfflineOrTheGeneralTitleAndReportsNothing) {
    outside::Error offline(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(outside::URLSessionErrorCode::CannotConnect));
    outside::Error wrapped("com.example.groups", 3);
    wrapped.setUnderlyingError(offline);
    struct Case {
        outside::Error error;
        const char* title;
    };
    const Case cases[] = {
        {offline, "Failed to create group. The internet connection appears to be offline."},
        {wrapped, "Failed to create group. The internet connection appears to be offline."},
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETDOWN), "Failed to create group. The internet connection appears to be offline."},
        {outside::Error("com.example.groups", 3), "Failed to create group. Please try again later."},
    };
    for (const auto& c : cases) {
        // The fixture's list is shared by all rounds; the sheet, its model and the manager are new
        // in each.
        actions.clear();
        Inspector ui(sheet(std::make_shared<AnsweringGroupManager>(c.error)));
        ASSERT_TRUE(ui.byId("GroupNameField").type("Family"));
        ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_EQ(ui.alertTitle(), c.title);
        EXPECT_TRUE(actions.empty());
        EXPECT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).isEnabled()) << "the user may try again";
    }
}

TEST_F(CreateGroupViewTest, MembersAreAddedFromTheContactsRemovedAndCancelIsReported) {
    // The contact has to be there before the people sheet opens, since its suggestions come from
    // the contacts.
    lockwell::testing::addContactWhoCanJoin("Bob", "bob@example.com");
    Inspector ui(sheet(std::make_shared<AnsweringGroupManager>(VXSharingGroup{})));
    EXPECT_TRUE(ui.byText("Ada Park").exists()) << "the user is listed first";
    ASSERT_TRUE(ui.byId("AddPeopleButton").press());
    // Pressing a suggestion just chooses the person; the member row appears in the group after the
    // separate press on the add button.
    ASSERT_TRUE(ui.sheet().byId("AddGroupMembersSuggestions").byText("Bob").press());
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_TRUE(ui.sheet().byId("AddMembersButton").press());
    ui.update();
    ASSERT_TRUE(ui.byId("GroupMemberRow-bob@example.com").exists());
    ASSERT_TRUE(ui.byId("RemoveFromGroupButton").press());
    ui.update();
    EXPECT_FALSE(ui.byId("GroupMemberRow-bob@example.com").exists());

    ASSERT_TRUE(ui.byId("CancelButton").byKind(Kind::button).press());
    // A count of one also shows that adding and removing a member reported nothing to the caller.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, VXCreateGroupView::Action::Kind::cancel);
}

// The sheet stays open until its caller closes it: a second group made meanwhile is reported too.
TEST_F(CreateGroupViewTest, EveryCreatedGroupIsReportedWhileTheSheetStaysOpen) {
    auto manager = std::make_shared<AnsweringGroupManager>(VXSharingGroup{{"g"}, "Family", ""});
    Inspector ui(sheet(manager));
    ASSERT_TRUE(ui.byId("GroupNameField").type("Family"));
    for (int i = 0; i < 2; ++i) {
        // The second press needs no new typing, so the name must survive the first creation and
        // the button must be enabled again after it.
        ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
        scheduler.runUntilIdle();
        ui.update();
    }
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].kind, VXCreateGroupView::Action::Kind::groupCreated);
}

// The name field has the focus when the sheet appears. Creating holds the window lock off
// until the creation has ended, while the sheet is held back; the sheet uses the enforcer of
// the store it was made under.
TEST_F(CreateGroupViewTest, TheNameFieldTakesTheFocusAndCreatingHoldsTheWindowLockOff) {
    auto enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    auto manager = std::make_shared<AnsweringGroupManager>(VXSharingGroup{{"g"}, "Family", ""});
    // Holding keeps the creation open across runUntilIdle(); answered at once, it would be over
    // before the lock override and the progress row could be looked at.
    manager->holdCreations = true;
    std::optional<VXCreateGroupView> view;
    {
        // The override ends with this block, before the inspector evaluates the view. The view
        // must therefore take the enforcer when it is constructed, and the optional lets it be
        // built inside the block and used after it.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
        view.emplace(sheet(manager));
    }
    EXPECT_EQ(view->lockPolicyEnforcer, enforcer);
    Inspector ui(*view);
    ASSERT_NE(ui.graph().focusedNode(), nullptr);
    // Compares node identity, so the focus must be on the text field itself and not on a container
    // with the same identifier.
    EXPECT_EQ(ui.graph().focusedNode(), ui.byId("GroupNameField").byKind(Kind::textField).shared());

    ASSERT_TRUE(ui.byId("GroupNameField").type("Family"));
    ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
    scheduler.runUntilIdle();
    ui.update();
    // The count goes from 1 while the creation is held to 0 after the answer, so the override
    // taken at the start is given back once the creation ends.
    EXPECT_EQ(enforcer->lockOverrideCount(), 1u);
    EXPECT_TRUE(ui.byId("CreatingGroupProgress").exists());
    EXPECT_FALSE(ui.byId("CancelButton").byKind(Kind::button).isEnabled());
    manager->answerHeld();
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(enforcer->lockOverrideCount(), 0u);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, VXCreateGroupView::Action::Kind::groupCreated);
}
