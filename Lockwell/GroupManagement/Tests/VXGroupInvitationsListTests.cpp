/*
 * Renders the invitations list and its rows in an inspector and presses their buttons, with a
 * scripted group manager behind them. A store delivery reaches the list model, and ui->update()
 * has to follow before the rendered tree is checked for it. Presses travel the other way, from a
 * row or the details sheet through the invitation's model into the manager's queue, where the test
 * gives the answer. Requests to open an invitation come in through two values, one on the list
 * model and one on the app state. The last tests look at a single row and at its alert texts
 * without a list.
 */
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/Tests/VXGroupInvitationsFixture.h"
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/GroupManagement/VXGroupInvitationView.h"
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsList.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Base/URLSession.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using GroupID = KRTSavedAccount::GroupID;

// The buttons with that title, or that identifier, in order (presented alerts included).
std::vector<NodeRef> buttons(Inspector& ui, const std::string& titleOrID) {
    std::vector<NodeRef> out;
    // The whole tree is searched, so a row's button and an alert's button with the same title both
    // turn up. Callers rely on the order to tell them apart.
    for (const NodeRef& b : ui.root().allByKind(Kind::button))
        if (b.text() == titleOrID || b.identifier() == titleOrID) out.push_back(b);
    return out;
}

struct InvitationsListTest : InvitationsTest {
    std::shared_ptr<VXPasswordManagerState> appState = VXPasswordManagerState::make();
    // The store and the manager belong to the base class, which is constructed first, so this
    // initializer can use them. The manager is fetched through the closure when the model asks for
    // it.
    std::shared_ptr<VXGroupInvitationsListModel> model = VXGroupInvitationsListModel::make(store, std::nullopt, [this] { return manager; });

    // The app window is the default style; the style matters for closing the list and for its
    // toolbar.
    std::unique_ptr<Inspector> show(VXAccountsNavigationStyle style = VXAccountsNavigationStyle::app) {
        return std::make_unique<Inspector>(VXGroupInvitationsList{model},
                                           EnvironmentValues().with(passwordManagerState, appState).with(accountsNavigationStyle, style));
    }
    // The details sheet that is open, as the group's name it shows.
    static std::string openDetails(Inspector& ui) {
        auto sheet = ui.sheet();
        return sheet ? sheet.text() : std::string();
    }
};

TEST_F(InvitationsListTest, ListsOneRowPerInvitationOrSaysThereIsNone) {
    auto ui = show();
    EXPECT_TRUE(ui->byText("No Invitations"));
    EXPECT_EQ(ui->byId("GroupInvitationsList")->navigationTitle(), "Group Invitations");
    EXPECT_EQ(ui->dismissRequests(), 0) << "opening empty does not close the list";

    pending({family, work, group("lone", "Ownerless", /*withOwner=*/false)});
    ui->update();
    EXPECT_FALSE(ui->byText("No Invitations"));
    // The group without an owner still takes a section, which makes three, but its row is empty,
    // so only two Decline buttons are drawn.
    EXPECT_EQ(ui->root().allByKind(Kind::section).size(), 3u);
    EXPECT_EQ(buttons(*ui, "Decline").size(), 2u) << "a group without an owner draws nothing";
}

TEST_F(InvitationsListTest, DecliningAsksFirstThenReachesTheGroupManager) {
    pending({family});
    auto ui = show();
    ASSERT_TRUE(ui->byId("DeclineInvitationButton").press());
    EXPECT_EQ(ui->alertTitle(), "Are you sure you want to decline this invitation?") << "the owner is no contact here";
    EXPECT_TRUE(manager->calls.empty());
    // Cancelling must leave the manager's queue empty, and the row must be able to ask a second
    // time.
    ASSERT_TRUE(ui->byText("Cancel").press());
    EXPECT_TRUE(manager->calls.empty());

    ASSERT_TRUE(ui->byId("DeclineInvitationButton").press());
    ASSERT_TRUE(ui->alert());
    // Two buttons now read Decline, the row's and the alert's. The alert's is the last one, and
    // pressing the first would only ask again.
    ASSERT_TRUE(buttons(*ui, "Decline").back().press());
    ASSERT_EQ(manager->calls.size(), 1u);
    EXPECT_EQ(manager->calls.front().kind, "decline");
    EXPECT_EQ(manager->calls.front().groupID, family.id);
    ui->update();
    EXPECT_TRUE(ui->byKind(Kind::progress)) << "busy while the answer runs";
    EXPECT_FALSE(ui->byId("ViewInvitationButton").isEnabled());

    // A connection error of the URL session counts as being offline, which selects the offline
    // wording rather than "try again later".
    manager->answer(outside::Error(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(outside::URLSessionErrorCode::CannotConnect)));
    ui->update();
    EXPECT_EQ(ui->alertTitle(), "Could not decline invitation. The internet connection appears to be offline.");
    EXPECT_TRUE(ui->byId("ViewInvitationButton").isEnabled()) << "the user may try again";
}

TEST_F(InvitationsListTest, AcceptingFromTheDetailsReachesTheGroupManager) {
    pending({family, work});
    auto ui = show();
    // Rows follow the order of the delivery, so index 1 is the work group.
    ASSERT_TRUE(buttons(*ui, "ViewInvitationButton").at(1).press());
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byText("owner-of-work@example.com")) << "the other members are listed";
    ASSERT_TRUE(ui->sheet().byText("Accept").press());
    ASSERT_EQ(manager->calls.size(), 1u);
    EXPECT_EQ(manager->calls.front().kind, "accept");
    EXPECT_EQ(manager->calls.front().groupID, work.id);
    manager->answer();
    // The accepted ID is kept on the list model because the store has not yet listed the group
    // among the user's own.
    EXPECT_EQ(model->groupIDForRecentlyAcceptedInvitation.get(), work.id) << "until the group is the user's";
    EXPECT_EQ(appState->groupIDForRecentlyAcceptedInvitation.get(), work.id) << "the sheet tells the app";
    // The store follows the accept: the invitation goes, the group comes.
    pending({family});
    // The store's change is staged in two deliveries. After the first, work is neither an
    // invitation nor a group; this second one makes it the user's.
    joined({work});
    ui->update();
    EXPECT_FALSE(ui->sheet()) << "closed once accepted";
    EXPECT_EQ(appState->sharingGroupIDToPresent.get(), work.id) << "no longer an invitation: left for whoever shows the group";
}

TEST_F(InvitationsListTest, RequestsOpenTheirInvitationOnceItIsListed) {
    auto ui = show();
    // The request is made while the list is empty, so there is nothing to open and the ID must
    // stay where it is.
    model->groupIDForInvitationToPresent.set(work.id);
    ui->update();
    EXPECT_FALSE(ui->sheet());
    EXPECT_EQ(model->groupIDForInvitationToPresent.get(), work.id) << "pending until the invitation is listed";

    pending({family, work});
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byText("owner-of-work@example.com"));
    // Once served the request is cleared, so that a later update does not open the same sheet
    // again.
    EXPECT_FALSE(model->groupIDForInvitationToPresent.get());

    // Both requests at once: the app-wide one is served last and wins.
    model->groupIDForInvitationToPresent.set(work.id);
    // Both IDs are listed, so both requests can be served. Only the family sheet is left showing,
    // yet both values must end up empty.
    appState->sharingGroupIDToPresent.set(family.id);
    pending({work, family});
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byText("owner-of-family@example.com"));
    EXPECT_FALSE(model->groupIDForInvitationToPresent.get());
    EXPECT_FALSE(appState->sharingGroupIDToPresent.get());

    ASSERT_TRUE(ui->sheet().dismiss());
    EXPECT_FALSE(ui->sheet()) << "closing the details clears the open invitation";
}

TEST_F(InvitationsListTest, OnlyOutsideTheAppWindowDoesTheListCloseWhenTheLastInvitationGoes) {
    for (const auto style : {VXAccountsNavigationStyle::app, VXAccountsNavigationStyle::passwordOptions, VXAccountsNavigationStyle::lumoraBreadcrumbs}) {
        // The invitation has to be there before the list is shown: the list closes on losing its
        // last invitation, not on being opened empty.
        pending({family});
        auto ui = show(style);
        pending({});
        ui->update();
        // The inspector is new in each round, so its count of dismissal requests starts at 0 and
        // the expected value is that of this style alone.
        EXPECT_EQ(ui->dismissRequests(), style == VXAccountsNavigationStyle::app ? 0 : 1) << rawValue(style);
        EXPECT_TRUE(ui->byText("No Invitations"));
        EXPECT_EQ(ui->root().toolbar().empty(), style != VXAccountsNavigationStyle::app);
    }
}

TEST_F(InvitationsTest, AContactsInvitationShowsTheOwnersPictureAndNamesTheGroup) {
    for (const bool known : {true, false}) {
        // The row is built directly, with a fixed answer to whether the owner is known, so no list
        // model takes part.
        auto invitation = VXGroupInvitationModel::make(family, manager, [known](const VXUserHandle&) { return known; });
        auto holder = VXGroupMemberImageModel::make(nullptr, *family.owner(), 30);
        bool presented = false;
        // The binding reads and writes the local flag, which stands in for the list's own state of
        // whether the details are open.
        Inspector ui(VXGroupInvitationView{family, Binding<bool>([&] { return presented; }, [&](bool on) { presented = on; }), holder, 30, nullptr,
                                           invitation});
        EXPECT_EQ(bool(ui.byId("GroupMemberImage")), known) << known;
        EXPECT_EQ(bool(ui.byId("UnknownSenderImage")), !known) << known;
        EXPECT_EQ(bool(ui.byText("Family")), known) << "a contact's group is named; an unknown sender's is not";
        auto labelGroup = ui.byId("InvitationLabelGroup");
        ASSERT_TRUE(labelGroup.style("labelGroup").get<bool>()) << "the title and the description are one label group";
        ASSERT_EQ(labelGroup.byKind(Kind::vstack).children().size(), 2u);
        // The title comes first in the label group. For an unknown sender it is the general cell
        // title, so the group's name does not show in the row.
        EXPECT_EQ(labelGroup.byKind(Kind::vstack).children()[0].text(),
                  known ? std::string("Family") : _HZAccountSharingGroupInvitationContent::unknownSenderCellTitle());
        ASSERT_TRUE(ui.byId("DeclineInvitationButton").press());
        EXPECT_EQ(ui.alertTitle(), known ? "Are you sure you want to decline the invitation to “Family”?"
                                         : "Are you sure you want to decline this invitation?");
    }
}

TEST(GroupInvitationTexts, TitlesFollowTheSenderAndTheFailure) {
    EXPECT_EQ(VXGroupInvitationView::declineConfirmationTitle("Family", true), "Are you sure you want to decline the invitation to “Family”?");
    EXPECT_EQ(VXGroupInvitationView::declineConfirmationTitle("Family", false), "Are you sure you want to decline this invitation?");
    // The outer error is from the groups domain and says nothing about the network. The offline
    // wording is chosen because of the error it wraps.
    outside::Error wrapped("com.zantic.groups", 4);
    wrapped.setUnderlyingError(outside::Error(std::string(outside::kURLSessionErrorDomain),
                                              static_cast<std::int64_t>(outside::URLSessionErrorCode::CannotFindHost)));
    EXPECT_EQ(VXGroupInvitationView::failedToDeclineTitle(wrapped), "Could not decline invitation. The internet connection appears to be offline.");
    // The same outer error with nothing inside it falls back to the general wording, and so does a
    // missing error.
    EXPECT_EQ(VXGroupInvitationView::failedToDeclineTitle(outside::Error("com.zantic.groups", 4)),
              "Could not decline invitation. Please try again later.");
    EXPECT_EQ(VXGroupInvitationView::failedToDeclineTitle(std::nullopt), "Could not decline invitation. Please try again later.");
}

}  // namespace
