// The details sheet of one invitation: its buttons by sender, accepting into the app state,
// declining, and the failures.
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/Tests/VXGroupInvitationsFixture.h"
#include "Lockwell/GroupManagement/VXGroupInvitationDetails.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

// Each test builds a model with invitation() and hands it to show(). The sheet, the fixture's
// manager and this appState are then the three places where a button press can be checked.
struct DetailsTest : InvitationsTest {
    std::shared_ptr<VXPasswordManagerState> appState = VXPasswordManagerState::make();

    // The sender lookup gives the same fixed answer for every handle, so the flag alone decides
    // whether the family group's owner counts as known.
    std::shared_ptr<VXGroupInvitationModel> invitation(bool knownSender) {
        return VXGroupInvitationModel::make(family, manager, [knownSender](const VXUserHandle&) { return knownSender; });
    }
    std::unique_ptr<Inspector> show(const std::shared_ptr<VXGroupInvitationModel>& model) {
        return std::make_unique<Inspector>(VXGroupInvitationDetails{family, model}, EnvironmentValues().with(passwordManagerState, appState));
    }
    // The page's button at a toolbar placement ("confirmationAction" is the primary one).
    static NodeRef placed(Inspector& ui, const std::string& placement) {
        // A button without a toolbarPlacement style yields a null pointer and is passed over. The
        // first match wins, and an empty NodeRef comes back when no button has the placement.
        for (const NodeRef& b : ui.root().allByKind(Kind::button)) {
            const auto* p = b.style("toolbarPlacement").get<std::string>();
            if (p && *p == placement) return b;
        }
        return {};
    }
};

}  // namespace

TEST_F(DetailsTest, TheSafeAnswerComesFirstForAnUnknownSender) {
    for (bool known : {true, false}) {
        auto ui = show(invitation(known));
        // The placements swap with the sender: for a known one the primary button reads Accept and
        // the cancelling one Decline, for an unknown one the reverse.
        EXPECT_EQ(placed(*ui, "confirmationAction").text(), known ? "Accept" : "Decline") << known;
        EXPECT_EQ(placed(*ui, "cancellationAction").text(), known ? "Decline" : "Accept") << known;
        EXPECT_TRUE(ui->byText(known ? "Invitation to “Family”" : "Invitation From Unknown Sender").exists()) << known;
        EXPECT_TRUE(ui->byId("InvitationMembers").byText("owner-of-family@example.com").exists()) << "the other members";
        EXPECT_FALSE(ui->byId("InvitationMembers").byText("me@example.com").exists()) << "not the user";
        EXPECT_TRUE(ui->byId("InvitationMembers").byType<VXGroupMemberRow>().exists()) << "each member is a group member row";
    }
}

TEST_F(DetailsTest, AcceptingTellsTheAppThenClosesAndAFailureKeepsTheSheetWithItsAlert) {
    auto model = invitation(true);
    auto ui = show(model);
    std::vector<std::string> writes;
    // Both observers append to one vector, so it records the order of writes across two separate
    // values, which reading the values afterwards could not show.
    auto a = appState->groupIDForRecentlyAcceptedInvitation.observe([&](auto&, auto&) { writes.push_back("recentlyAccepted"); });
    auto b = appState->sharingGroupIDToPresent.observe([&](auto&, auto&) { writes.push_back("toPresent"); });

    struct Failure {
        outside::Error error;
        const char* title;
    };
    // The first error is a POSIX network error and gets the offline wording; the second comes from
    // a domain of its own and gets the general one.
    const Failure failures[] = {
        {outside::Error(std::string(outside::kPOSIXErrorDomain), ENETUNREACH), "Could not accept invitation. The internet connection appears to be offline."},
        {outside::Error("com.example.groups", 9), "Could not accept invitation. Please try again later."},
    };
    for (const auto& failure : failures) {
        ASSERT_TRUE(placed(*ui, "confirmationAction").press());
        ui->update();
        EXPECT_TRUE(ui->byId("AnsweringInvitationProgress").exists());
        EXPECT_FALSE(placed(*ui, "confirmationAction").isEnabled()) << "disabled while answering";
        EXPECT_FALSE(ui->byId("CancelInvitationDetails").isEnabled());
        // This completes the oldest recorded call. Each round presses once and answers once, so
        // the queue is empty again when the next round starts.
        manager->answer(failure.error);
        ui->update();
        EXPECT_EQ(ui->alertTitle(), failure.title);
        EXPECT_EQ(ui->dismissRequests(), 0) << "the sheet stays open";
        EXPECT_TRUE(placed(*ui, "confirmationAction").isEnabled()) << "the user may try again";
        // The flag has to go back to false before the next round, or the alert of the first
        // failure would still be up when the second one is checked.
        model->failedToAcceptAlertPresented.set(false);  // the platform's own button closes it
        ui->update();
        EXPECT_FALSE(ui->alert());
    }
    EXPECT_TRUE(writes.empty());

    ASSERT_TRUE(placed(*ui, "confirmationAction").press());
    ui->update();
    // The cancel button is disabled at this point, but the shortcut is still handled and asks for
    // a dismissal.
    EXPECT_TRUE(ui->shortcut(KeyboardShortcut::cancelAction())) << "Escape still reaches the sheet while answering";
    EXPECT_EQ(ui->dismissRequests(), 1);
    // The answer comes after the first dismissal request and still has its full effect: both app
    // values are written and a second request is made, which is why the count ends at 2.
    manager->answer();
    EXPECT_EQ(writes, (std::vector<std::string>{"recentlyAccepted", "toPresent"}));
    EXPECT_EQ(appState->groupIDForRecentlyAcceptedInvitation.get(), family.id);
    EXPECT_EQ(appState->sharingGroupIDToPresent.get(), family.id);
    EXPECT_EQ(ui->dismissRequests(), 2);
}

TEST_F(DetailsTest, DecliningClosesTheSheetBeforeTheAnswerEvenWhenItFails) {
    auto model = invitation(false);
    auto ui = show(model);
    // For an unknown sender the primary placement holds Decline, so this press declines.
    ASSERT_TRUE(placed(*ui, "confirmationAction").press());
    // The manager has not answered yet, so this request to close can only come from the press
    // itself.
    EXPECT_EQ(ui->dismissRequests(), 1);
    ASSERT_EQ(manager->calls.size(), 1u);
    EXPECT_EQ(manager->calls.front().kind, "decline");
    // The sheet has already asked to close, so the failure is kept as a flag on the model, which
    // both the test and the sheet share.
    manager->answer(outside::Error("com.example.groups", 9));
    EXPECT_TRUE(model->failedToDeclineAlertPresented.get()) << "left for the invitation's row";
    EXPECT_FALSE(appState->sharingGroupIDToPresent.get());
}
