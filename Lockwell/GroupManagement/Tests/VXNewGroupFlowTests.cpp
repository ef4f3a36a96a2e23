/*
 * Drives the new-group flow from its introduction or name form, through picking accounts, listing
 * devices and messaging the invited, to the point where it asks to be dismissed. The fixture binds
 * real account and group stores and signs a user in, so the tests can check what the stores hold
 * as well as what is on screen. Work is queued on a test scheduler, so a press shows its result
 * after the queue has run and the view has been redrawn. The created group is published through
 * newlyCreatedGroup, and when that happens depends on the steps the flow goes through. Separate
 * tests cover the notify page and the family request.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Tests/Support/InstalledLocalGroupService.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/GroupManagement/VXNewGroupSheet.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;
using outside::lockwell::LocalSharingGroups;

namespace {

// The flow over the groups of a private home, the user signed in, and a real account store
// over a private secure item store (so that moves really happen or really fail).
class NewGroupFlowTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, not as listed here. The directory
    // has to exist before savedAccountStore() uses it, and both stores before the scope binds
    // them, so moving the fields around can break this constructor.
    NewGroupFlowTest()
        : environment(0),
          groups(VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>())),
          accounts(VXAccountStore::make(savedAccountStore())),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, accounts)
                    .overriding(VXDependencyKeyPaths::groupsStore, groups)
                    .overriding(VXDependencyKeyPaths::debugSettingsManager,
                                std::make_shared<VXDebugSettingsManager>(std::shared_ptr<outside::Defaults>(
                                    *outside::Defaults::makeUnshared("test.newgroupflow", directory.path()))))
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())) {
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", "Ada Park", "ada@example.com"}));
        // As the app does at start: the core library's group provider answers from the device's groups.
        outside::lockwell::installSharingGroupsAsMemberDataSource();
        // Runs whatever the setup has queued, so that each test starts with an idle scheduler.
        scheduler.runUntilIdle();
    }
    // The provider is shared and outlives the fixture, so its source is cleared to stop later
    // tests from being answered out of this one's groups.
    ~NewGroupFlowTest() override { KRTOngoingSharingGroupProvider::sharedProvider()->setSource({}); }

    std::shared_ptr<KRTSavedAccountStore> savedAccountStore() {
        KRTSavedAccountStore::Options options;
        // Keeps the saved accounts inside this fixture's temporary directory, so each test starts
        // without any.
        options.directory = directory.path() / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        return *KRTSavedAccountStore::makeWithOptions(options);
    }
    // The order matters: queued work changes the state first, then the redraw shows it. The other
    // way round, the inspector would still show the old screen.
    void settle(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }
    // Saves ada's mailbox account and runs until it is stored.
    KRTSavedAccountPtr saveMailbox() {
        KRTSavedAccountPtr record;
        accounts->savedAccountStore()->saveUser("ada", "correct horse", "mail.example.com", std::string("Mailbox"), std::nullopt, std::nullopt,
                                                std::nullopt, [&](KRTSavedAccountPtr made) { record = std::move(made); });
        // The save answers through a callback that writes to a local variable, so the queue has to
        // run before the function returns. Callers check the result, which stays null if no record
        // arrived.
        scheduler.runUntilIdle();
        return record;
    }
    // Names the group on the form and creates it.
    void create(Inspector& ui, const std::string& name) {
        // "Continue" belongs to the introduction, which a user who already has a group does not
        // see, so this helper suits a test's first group. A failing ASSERT in here leaves the
        // helper, not the test that called it.
        ASSERT_TRUE(ui.byText("Continue").press());
        settle(ui);
        ASSERT_TRUE(ui.byId("GroupNameField").type(name));
        ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
        settle(ui);
        settle(ui);  // the form reports the group as it redraws; the move then runs
    }

    // Declared first, so it is made before the objects that queue work on it and destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    LockwellMockEnvironment environment;
    std::shared_ptr<VXGroupsStore> groups;
    std::shared_ptr<VXAccountStore> accounts;
    // Puts the overrides in force for as long as this object lives, so views made in a test find
    // the stores above.
    VXDependencyStoreProxy::Scope scope;
    // The group manager's requests go to this device's groups, as in the app without a record server
    // (made last: the groups file of the test's home).
    outside::lockwell::testing::InstalledLocalGroupService groupService;
};

}  // namespace

TEST_F(NewGroupFlowTest, DevicesThatCannotReceiveSharedItemsAreShownBeforeTheEnd) {
    std::filesystem::create_directories(VXDeviceProvider::devicesFile().parent_path());
    // Both devices get the current time as lastUpdated, so they differ in model and system:
    // halvoOS 14.2 is expected among those that can receive items, brisOS 9.3 among those that
    // cannot. The stream is a temporary that closes with the statement, so the file is complete
    // before the flow runs.
    std::ofstream(VXDeviceProvider::devicesFile())
        << R"({"devices": [{"displayName": "Laptop", "modelCode": "Laptop3,1", "operatingSystemName": "halvoOS", "operatingSystemVersion": "14.2", "lastUpdated": ")"
        << outside::Date::now().iso8601()
        << R"("}, {"displayName": "Old Phone", "modelCode": "Phone9,1", "operatingSystemName": "brisOS", "operatingSystemVersion": "9.3", "lastUpdated": ")"
        << outside::Date::now().iso8601() << R"("}]})";
    // The picker is configured, but this test saved no account, and the form is followed directly
    // by the device list.
    Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), VXNewGroupContext::general()});
    create(ui, "Club");

    ASSERT_TRUE(ui.byId("DeviceListView").exists());
    EXPECT_TRUE(ui.byId("SharingUnavailableSection").byText("Old Phone").exists());
    EXPECT_TRUE(ui.byId("SharingAvailableSection").byText("Laptop").exists());
    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(ui.byId("ContinueButton").press());
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1);
    ASSERT_EQ(groups->groups.get().size(), 1u);
    // The second value is empty because no account was moved along with the new group.
    EXPECT_EQ(groups->newlyCreatedGroup.get(), (VXNewlyCreatedGroup{groups->groups.get()[0].id, std::nullopt}));
}

TEST_F(NewGroupFlowTest, TheGivenAccountMovesIntoTheNewGroupOrTheFailureIsShown) {
    KRTSavedAccountPtr record = saveMailbox();
    ASSERT_TRUE(record);
    const VXAccount mail(record);

    {
        Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(mail), VXNewGroupContext::general()});
        create(ui, "Household");
        EXPECT_EQ(ui.dismissRequests(), 1);
        ASSERT_EQ(groups->groups.get().size(), 1u);
        const auto group = groups->groups.get()[0].id;
        // An account's ID depends on the group it is in. The published ID is therefore the one
        // built for the new group, not the ID that mail had before the move.
        EXPECT_EQ(groups->newlyCreatedGroup.get(), (VXNewlyCreatedGroup{group, VXAccount::generateNewID(mail, group)}));
    }

    // An account the store cannot move (one made of mock data) stays where it is.
    groups->newlyCreatedGroup.set(std::nullopt);
    const VXAccount mock{VXAccount::MockData{}};
    Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(mock), VXNewGroupContext::general()});
    // The create() helper does not fit here: "Household" exists by now, so the flow opens on the
    // form and there is no "Continue" to press.
    settle(ui);
    ASSERT_TRUE(ui.byId("CreateGroupView").exists()) << "a user with a group skips the introduction";
    ASSERT_TRUE(ui.byId("GroupNameField").type("Second"));
    ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
    settle(ui);
    settle(ui);
    EXPECT_EQ(ui.alertTitle(), "Unable to Move");
    EXPECT_TRUE(ui.byText("Tallykeep was unable to move these vorerodid to “Second”.").exists()) << "names the kind and the group";
    // The flow stays open while the alert is up; pressing OK below is what ends it.
    EXPECT_EQ(ui.dismissRequests(), 0);
    ASSERT_TRUE(groups->newlyCreatedGroup.get());
    EXPECT_EQ(groups->newlyCreatedGroup.get()->movedAccountID, std::nullopt) << "the group exists; no account moved";
    ASSERT_TRUE(ui.alert().byText("OK").press());
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(NewGroupFlowTest, TheNewGroupSheetOfASharedAccountTellsItsPresentationAndClearsTheAccountWhenClosed) {
    std::optional<VXAccount> moving = VXAccount(VXAccount::MockData{});
    std::vector<bool> told;
    // The optional account is the sheet's presentation state: the sheet is shown while it holds a
    // value, and closing the sheet writes an empty one back.
    Binding<std::optional<VXAccount>> binding([&] { return moving; }, [&](std::optional<VXAccount> a) { moving = std::move(a); });
    Inspector ui(newGroupSheet(Text("Share"), binding, [&](bool shown) { told.push_back(shown); }));
    settle(ui);
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXNewGroupFlow>());
    // Builds the sheet's content directly, because the test needs the flow's own fields and not
    // just what is drawn.
    const VXNewGroupFlow flow = newGroupSheetContent(*moving);
    EXPECT_FALSE(flow.context.isFamily());
    ASSERT_TRUE(flow.moveAccountsConfiguration.account) << "never the accounts picker";
    EXPECT_EQ(flow.moveAccountsConfiguration.account->id(), moving->id());
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back());
    ASSERT_TRUE(ui.sheet().dismiss());
    settle(ui);
    EXPECT_FALSE(moving);
    // The callback hears of both changes: true when the sheet appears, false once it has closed.
    EXPECT_EQ(told.back(), false);
}

TEST_F(NewGroupFlowTest, TheNewGroupSheetContentTakesTheStoresBoundAsItIsBuiltAndTellsEachBuild) {
    auto bound = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    // Read before the inner scope begins, so this is the account store bound by the fixture. The
    // group store above is a new one, different from the fixture's.
    auto boundAccounts = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    std::vector<bool> told;
    // Declared outside the block so that the flow can be examined after the bindings it was built
    // under have ended.
    std::optional<VXNewGroupFlow> flow;
    {
        VXDependencyStoreProxy::Scope scope(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, bound).overriding(VXDependencyKeyPaths::accountStore, boundAccounts));
        flow = newGroupSheetContent(VXAccount(VXAccount::MockData{}), [&](bool shown) { told.push_back(shown); });
        // The result is dropped on purpose: building the content is enough to call the callback,
        // which is why two entries are expected although nothing was presented.
        newGroupSheetContent(VXAccount(VXAccount::MockData{}), [&](bool shown) { told.push_back(shown); });
    }
    EXPECT_EQ(flow->groupsStore, bound) << "kept after the binding ends";
    EXPECT_EQ(flow->accountStore, boundAccounts);
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
}

TEST_F(NewGroupFlowTest, WithoutAGivenAccountTheUserPicksAccountsForTheNewGroup) {
    KRTSavedAccountPtr record = saveMailbox();
    ASSERT_TRUE(record);
    // The picker needs at least one account to offer, so this is checked before the flow starts.
    ASSERT_FALSE(accounts->accounts.get().empty());
    Inspector ui(VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), VXNewGroupContext::general()});
    create(ui, "Club");
    ASSERT_TRUE(ui.byText("Move Vorerodid").exists()) << "the accounts picker follows the form";
    ASSERT_TRUE(ui.byText("Not Now").exists()) << "as in onboarding";
    ASSERT_EQ(groups->groups.get().size(), 1u);
    const auto group = groups->groups.get()[0];
    // The group is published while the picker is still open, with no moved account, since the user
    // has not chosen one yet.
    EXPECT_EQ(groups->newlyCreatedGroup.get(), (VXNewlyCreatedGroup{group.id, std::nullopt}));
    // The group exists by this step, so the sheet cannot be swiped away, and the hidden back
    // button keeps the user from returning to the form.
    EXPECT_EQ(ui.byText("Move Vorerodid").style("interactiveDismissDisabled"), AnyTag(true));
    EXPECT_TRUE(ui.byKind(Kind::navigationStack).byText("Move Vorerodid").exists()) << "each step is a destination of the flow's stack";
    EXPECT_EQ(ui.byText("Move Vorerodid").style("navigationBarBackButtonHidden"), AnyTag(true)) << "with no way back";
    EXPECT_EQ(ui.dismissRequests(), 0);

    // The row's identifier is made from the account's present place, "Not Shared", and its title,
    // "Mailbox".
    ASSERT_TRUE(ui.byId("MoveAccountRow Not Shared Mailbox").tap());
    ui.update();
    ASSERT_TRUE(ui.byId("MoveAccountsMove").press());
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1) << "no one to message: the flow ends";
    // Confirms the move in the account store itself, under the new group's ID, and not just by the
    // flow having ended.
    ASSERT_EQ(accounts->accountsByGroupID.get()[group.id].size(), 1u);
}

TEST_F(NewGroupFlowTest, InvitedMembersAreOfferedAMessageBeforeTheEndWhenMessagingIsAvailable) {
    KRTSavedAccountPtr record = saveMailbox();
    const VXAccount mail(record);
    struct Case {
        bool messaging;
        bool showsMessage;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.messaging);
        // Both passes share the fixture's stores, so the group published by the first is cleared
        // before the second checks when its own appears.
        groups->newlyCreatedGroup.set(std::nullopt);
        std::vector<std::string> offeredTo;
        std::function<void()> sendDone;
        // The account is taken from the store again in each pass. The first pass moves it into
        // "Runners", which changes its ID, so the object made at the top of the test no longer
        // matches in the second.
        VXNewGroupFlow flow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(VXAccount(accounts->accounts.get().front())),
                            VXNewGroupContext::general()};
        struct Messaging final : VXChirplineAvailabilityProvider {
            bool available;
            explicit Messaging(bool a) : available(a) {}
            bool isAvailable() const override { return available; }
        };
        flow.chirplineAvailabilityProvider = std::make_shared<Messaging>(c.messaging);
        // Puts a plain text in place of the message view and keeps its completion, so the test
        // decides when sending is over. The invited handles are collected to see who would be
        // written to.
        flow.composeMessage = [&](const VXSharingGroup&, std::vector<VXGroupMember> invited, std::function<void()> done) {
            for (const auto& m : invited) offeredTo.push_back(m.handle.rawValue);
            sendDone = done;
            return Text(std::string("compose"));
        };
        Inspector ui(flow);
        settle(ui);
        // The introduction appears in the first pass only; in the second the user already has
        // "Runners" and starts on the form.
        if (ui.byText("Continue").exists()) ASSERT_TRUE(ui.byText("Continue").press());
        settle(ui);
        ASSERT_TRUE(ui.byId("GroupNameField").type(c.messaging ? "Climbers" : "Runners"));
        // The contact has to be there before the sheet opens, since Bob is chosen from its
        // suggestions.
        lockwell::testing::addContactWhoCanJoin("Bob", "bob@example.com");
        ASSERT_TRUE(ui.byId("AddPeopleButton").press());
        settle(ui);
        ASSERT_TRUE(ui.sheet().byId("AddGroupMembersSuggestions").byText("Bob").press());
        settle(ui);
        ASSERT_TRUE(ui.sheet().byId("AddMembersButton").press());
        settle(ui);
        ASSERT_TRUE(ui.byId("CreateGroupButton").byKind(Kind::button).press());
        settle(ui);
        // As in create(), a second round is needed: the form reports the new group while it
        // redraws, and the work this starts is queued after that.
        settle(ui);
        if (!c.showsMessage) {
            EXPECT_EQ(ui.dismissRequests(), 1);
            EXPECT_TRUE(offeredTo.empty());
            ASSERT_TRUE(groups->newlyCreatedGroup.get());
            EXPECT_TRUE(groups->newlyCreatedGroup.get()->movedAccountID) << "published at the end";
            continue;
        }
        ASSERT_TRUE(ui.byText("compose").exists());
        EXPECT_EQ(offeredTo, std::vector<std::string>{"bob@example.com"}) << "the user is not offered a message";
        EXPECT_EQ(ui.dismissRequests(), 0);
        // Unlike the picker, the message step holds the publication back: it comes together with
        // the dismissal once sendDone has been called.
        EXPECT_FALSE(groups->newlyCreatedGroup.get()) << "the message step's end publishes the group";
        ASSERT_TRUE(sendDone);
        sendDone();
        settle(ui);
        EXPECT_EQ(ui.dismissRequests(), 1);
        ASSERT_TRUE(groups->newlyCreatedGroup.get());
        EXPECT_TRUE(groups->newlyCreatedGroup.get()->movedAccountID);
    }
}

// A creator may start the flow on a step of its own; it then goes on from there.
TEST_F(NewGroupFlowTest, AFlowGivenAPathStartsOnItsStep) {
    // The group has the user and one other member, so there is somebody left to message.
    VXGroupMember me, bob;
    me.isCurrentUser = true;
    bob.handle.rawValue = "bob@example.com";
    VXSharingGroup club{{"g"}, "Club", ""};
    club.members = {me, bob};
    struct Messaging final : VXChirplineAvailabilityProvider {
        bool isAvailable() const override { return true; }
    };
    std::function<void()> done;
    VXNewGroupFlow flow{VXNewGroupFlow::MoveAccountsConfiguration::showAccountsPicker(), VXNewGroupContext::general()};
    // The single step carries its own group, which the flow would otherwise have got from the
    // form.
    flow.initialPath = std::vector{VXNewGroupFlow::Step{VXNewGroupFlow::Step::Kind::composeMessage, club}};
    flow.chirplineAvailabilityProvider = std::make_shared<Messaging>();
    flow.composeMessage = [&](const VXSharingGroup&, std::vector<VXGroupMember>, std::function<void()> finish) {
        done = std::move(finish);
        return Text(std::string("compose"));
    };
    // The flow did not create this group, so the test puts it into the store itself.
    groups->groups.set({club});
    Inspector ui(flow);
    settle(ui);
    ASSERT_TRUE(ui.byText("compose").exists()) << "neither the introduction nor the form";
    ASSERT_TRUE(done);
    done();
    settle(ui);
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(NewGroupFlowTest, ConfigurationsAreEqualWhenBothPickOrBothMoveEqualAccounts) {
    const VXAccount mail(saveMailbox());
    // Made of mock data with the same user name as the saved account. The two must still compare
    // as different, so a matching user name is not enough.
    const VXAccount mock{VXAccount::MockData{.user = std::string("ada")}};
    using Configuration = VXNewGroupFlow::MoveAccountsConfiguration;
    struct Case {
        const char* name;
        Configuration a, b;
        bool equal;
    };
    const Case cases[] = {
        {"both pick", Configuration::showAccountsPicker(), Configuration::showAccountsPicker(), true},
        {"one picks, one moves", Configuration::showAccountsPicker(), Configuration::moveAccount(mail), false},
        {"equal accounts made apart", Configuration::moveAccount(mail), Configuration::moveAccount(VXAccount(mail)), true},
        {"different accounts", Configuration::moveAccount(mail), Configuration::moveAccount(mock), false},
    };
    for (const auto& c : cases) {
        // Compared both ways round, so a comparison that looks at one side only is caught in the
        // mixed case.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

TEST(NotifyGroupMembersView, TheHeaderNamesTheInvitedAndPicturesShowFromTwoMembersOnAtMostFive) {
    // Makes members numbered from 0, none of them marked as the current user, so each one counts
    // toward the pictures.
    auto members = [](int count) {
        std::vector<VXGroupMember> list;
        for (int i = 0; i < count; ++i) {
            VXGroupMember m;
            m.handle.rawValue = "m" + std::to_string(i) + "@example.com";
            m.displayName = "Member " + std::to_string(i);
            list.push_back(m);
        }
        return list;
    };
    struct Case {
        int invited;
        int pictures;  // -1: no picture part at all
    };
    // None or one invited gives a page without a body, two give 2 pictures, and six are cut to 5.
    for (const Case& c : {Case{0, -1}, Case{1, -1}, Case{2, 2}, Case{6, 5}}) {
        SCOPED_TRACE(c.invited);
        const auto invited = members(c.invited);
        const auto content = VXOnboardingView::Content::notifyGroupMembers(invited);
        // The expected header is worked out from the same invited members by the function that
        // owns the wording. The test thus ties the page to that function and does not break when
        // the texts change.
        std::vector<_HZAccountSharingGroupMemberData> data;
        for (const auto& m : invited) data.push_back(m.makeMemberData());
        EXPECT_EQ(content.title, _HZAccountSharingGroupMessageInvitePreviewContent::headerTitleForInvitedGroupMemberData(data));
        EXPECT_EQ(content.subtitle, _HZAccountSharingGroupMessageInvitePreviewContent::headerSubtitleForInvitedGroupMemberData(data));
        EXPECT_TRUE(content.usesContentDrivenToolbar);
        const auto* body = std::get_if<VXOnboardingView::Content::BodyView>(&content.contentType);
        EXPECT_EQ(body != nullptr, c.pictures >= 0);
        if (!body) {
            EXPECT_TRUE(std::holds_alternative<VXOnboardingView::Content::Empty>(content.contentType));
            continue;
        }
        Inspector ui(body->view);
        EXPECT_EQ(static_cast<int>(ui.byId("GroupMemberImageStack").children().size()), c.pictures);
    }

    // The user among the invited is left out of the pictures.
    auto withMe = members(3);
    // Three are invited and one of them is the user, which leaves two pictures. The picture part
    // is still there, as two is the fewest it is shown for.
    withMe[0].isCurrentUser = true;
    const auto content = VXOnboardingView::Content::notifyGroupMembers(withMe);
    const auto* body = std::get_if<VXOnboardingView::Content::BodyView>(&content.contentType);
    ASSERT_TRUE(body);
    Inspector ui(body->view);
    EXPECT_EQ(ui.byId("GroupMemberImageStack").children().size(), 2u);
}

TEST(NotifyGroupMembersView, NotNowReportsCancelAndAFailedSendReportsNothing) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());  // no messaging application here
    std::vector<VXNotifyGroupMembersView::Action> reported;
    VXGroupMember bob;
    bob.handle.rawValue = "bob@example.com";
    Inspector ui(VXNotifyGroupMembersView{VXSharingGroup{{"g"}, "Club", ""}, {bob}, [&](auto action) { reported.push_back(action); }});
    ASSERT_TRUE(ui.byText(_HZAccountSharingGroupMessageInvitePreviewContent::sendMessageButtonTitle()).press());
    scheduler.runUntilIdle();
    ui.update();
    // A send that fails leaves the page usable and reports no action, so the user can still choose
    // "Not Now", as the next press does.
    EXPECT_TRUE(reported.empty()) << "nothing was handed over";
    ASSERT_TRUE(ui.byText(_HZAccountSharingGroupMessageInvitePreviewContent::notNowButtonTitle()).press());
    EXPECT_EQ(reported, std::vector<VXNotifyGroupMembersView::Action>{VXNotifyGroupMembersView::Action::cancel});
    // The override is not tied to this test's temporary directory, so it is lifted by hand before
    // that directory goes away.
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST_F(NewGroupFlowTest, TheFamilyIsAskedOfTheGroupSharingAndAnswersOnceOnTheMainQueue) {
    int answers = 0;
    // Starts with one member in it, so finding it empty at the end proves that the callback
    // replaced it and not that nothing happened.
    std::vector<VXGroupMember> family{VXGroupMember{}};
    VXNewGroupFlow::fetchFamilyGroupMembers([&](std::vector<VXGroupMember> members) {
        EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
        ++answers;
        family = std::move(members);
    });
    // Checked before the scheduler runs: the answer comes from queued work and not from within the
    // call, so callers cannot rely on the result when the call returns.
    EXPECT_EQ(answers, 0) << "never before the sharing has answered";
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(family.empty()) << "this desktop's group sharing knows no family";
}
