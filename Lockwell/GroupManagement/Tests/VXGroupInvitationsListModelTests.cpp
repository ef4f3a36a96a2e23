/*
 * Drives the invitations list model and the model of a single invitation through every order of
 * events the fixture can stage. Groups enter by deliver, pending or joined, which fill the store;
 * the list model then keeps one invitation model per group ID. An accept or decline waits in the
 * scripted manager until answer() completes it, so a test decides whether the store's update or
 * the answer's report comes first. What the owner would hear is gathered in the actions vector,
 * while the invitation's own callbacks and published values are checked without a list.
 */
#include <gtest/gtest.h>

#include "Lockwell/GroupManagement/Tests/VXGroupInvitationsFixture.h"
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"

namespace {

using Action = VXGroupInvitationsListModel::Action;
using GroupID = KRTSavedAccount::GroupID;

struct InvitationsListModelTest : InvitationsTest {
    std::vector<Action> actions;

    // The callback is attached only after make returns, so whatever the model reports during its
    // creation does not reach actions. A test that wants those reports counted has to cause
    // another store update.
    std::shared_ptr<VXGroupInvitationsListModel> makeModel() {
        auto model = VXGroupInvitationsListModel::make(store, std::nullopt, [this] { return manager; });
        model->actionPerformed = [this](const Action& action) { actions.push_back(action); };
        return model;
    }
    static Action accepted(const VXSharingGroup& g) { return Action{Action::Accepted{g.id}}; }
    static Action removedAll() { return Action{Action::RemovedAllInvitations{}}; }
};

TEST_F(InvitationsListModelTest, ListsTheStoresInvitationsAndKeepsEachModelWhileItIsPending) {
    pending({family, work});
    auto model = makeModel();
    ASSERT_EQ(model->invitations.get().size(), 2u);
    auto familyModel = model->invitationModel(family.id);
    ASSERT_TRUE(familyModel);
    EXPECT_EQ(familyModel->group().name, "Family");
    EXPECT_FALSE(model->invitationModel(GroupID{"nope"}));

    // The flag serves as a marker: it is state that lives only in the model, and a model built
    // afresh for the next delivery would lose it.
    familyModel->isDeclineAlertPresented.set(true);
    VXSharingGroup renamed = family;
    renamed.name = "The Family";
    // Both the position and the name of the group change here, so finding the same model again
    // shows that models are matched by group ID alone.
    pending({work, renamed});
    EXPECT_EQ(model->invitationModel(family.id), familyModel) << "the same model, its state carried over";
    EXPECT_EQ(model->invitations.get()[1].group.name, "The Family");

    // One delivery without the group is enough to drop its model. The test still holds the old
    // one, so the new model cannot happen to get the same address and the comparison below is
    // reliable.
    pending({work});
    pending({work, family});
    EXPECT_NE(model->invitationModel(family.id), familyModel) << "an invitation that comes back gets a new model";
}

TEST_F(InvitationsListModelTest, TwoInvitationsWithOneIdShareTheLaterModel) {
    // The twin has the family's ID under another name. Both entries stay in the list, but the
    // lookup by ID can return one model only, that of entry 1.
    VXSharingGroup twin = family;
    twin.name = "Twin";
    pending({family, twin});
    auto model = makeModel();
    ASSERT_EQ(model->invitations.get().size(), 2u);
    EXPECT_EQ(model->invitationModel(family.id), model->invitations.get()[1].model);
    // With an entry for the twin and one for the family again, both must now point to the same
    // model rather than each having its own.
    pending({twin, family, work});
    EXPECT_EQ(model->invitations.get()[0].model, model->invitations.get()[1].model);
}

// What the owner hears in each order of the store's update and the answer's report.
TEST_F(InvitationsListModelTest, ReportsAcceptedGroupsAndTheLastInvitationGoing) {
    // The flags choose the answer, which event comes first and whether a second invitation
    // remains. The expected actions are those of the whole run in order.
    struct Case {
        const char* name;
        bool accept;
        bool storeFirst;
        bool otherInvitationLeft;
        std::vector<Action> expected;
    };
    // In the first case the answer alone tells nothing, so all three actions come out of the
    // store's update. In the second the update tells nothing and the answer brings both. With work
    // still pending in the third case, the list is not empty and no removal is reported.
    const Case cases[] = {
        {"accept, report first", true, false, false, {accepted(family), removedAll(), removedAll()}},
        {"accept, store first", true, true, false, {accepted(family), removedAll()}},
        {"accept one of two", true, false, true, {accepted(family)}},
        {"decline, report first", false, false, false, {removedAll()}},
        {"decline, store first", false, true, false, {removedAll()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The groups are emptied as well, because an earlier accept left family among them and it
        // must start each case as an invitation only.
        deliver(c.otherInvitationLeft ? std::vector{family, work} : std::vector{family}, {});
        auto model = makeModel();
        // The vector belongs to the fixture and still holds the actions of the case before.
        actions.clear();
        auto invitation = model->invitationModel(family.id);
        if (c.accept) invitation->acceptInvitation();
        else invitation->declineInvitation();
        EXPECT_TRUE(model->isProcessingInvitation.get());

        // The family group leaves the invitations in every case; it turns up among the user's
        // groups only when it was accepted, as a decline adds no group.
        auto storeUpdate = [&] {
            deliver(c.otherInvitationLeft ? std::vector{work} : std::vector<VXSharingGroup>{},
                    c.accept ? std::vector{family} : std::vector<VXSharingGroup>{});
        };
        if (c.storeFirst) {
            storeUpdate();
            EXPECT_TRUE(actions.empty()) << "nothing while the answer is running";
            manager->answer();
        } else {
            manager->answer();
            EXPECT_TRUE(actions.empty()) << "the group is not the user's yet";
            storeUpdate();
        }
        EXPECT_EQ(actions, c.expected);
        // Whichever event came first, the remembered group ID and the busy flag must both be
        // cleared at the end, ready for another answer.
        EXPECT_FALSE(model->groupIDForRecentlyAcceptedInvitation.get());
        EXPECT_FALSE(model->isProcessingInvitation.get());
    }
}

TEST_F(InvitationsListModelTest, AFailedAnswerKeepsTheListBusyAndTellsNothing) {
    pending({family});
    auto model = makeModel();
    model->invitationModel(family.id)->acceptInvitation();
    manager->answer(GroupManagerDouble::unscriptedError());
    // An emptied list would normally bring a removal report. Here it is held back, because the
    // failed answer gave the list model no result and it still counts as processing.
    pending({});
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(model->isProcessingInvitation.get()) << "until some invitation reports a result";
}

TEST_F(InvitationsListModelTest, TheRemovedAllCheckRunsAtCreationAndOnEveryUpdate) {
    // The store has no invitations, so the check made during creation already finds the list
    // empty, before any callback is attached.
    auto model = VXGroupInvitationsListModel::make(store, GroupID{"family"});
    EXPECT_EQ(model->groupIDForInvitationToPresent.get(), GroupID{"family"});
    model->actionPerformed = [this](const Action& action) { actions.push_back(action); };
    EXPECT_TRUE(actions.empty()) << "the first check went to the closure that does nothing";
    // Only the groups change and the invitations stay empty, yet the one update brings exactly one
    // removal report.
    joined({work});
    EXPECT_EQ(actions, std::vector<Action>{removedAll()});
}

TEST_F(InvitationsListModelTest, WithoutAGroupServiceAnAnswerFailsVisibly) {
    pending({family});
    // No closure for the group manager is passed here, unlike in makeModel, so the invitation has
    // nobody to send its answer to and has to fail by itself.
    auto model = VXGroupInvitationsListModel::make(store, std::nullopt);
    auto invitation = model->invitationModel(family.id);
    std::optional<outside::Status> answered;
    invitation->declineInvitation([&answered](outside::Status status) { answered = std::move(status); });
    // The queues are run until idle before the check, so that an answer delivered through them has
    // arrived.
    scheduler.runUntilIdle();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->ok());
    EXPECT_TRUE(invitation->failedToDeclineAlertPresented.get());
    EXPECT_FALSE(invitation->isProcessingInvitation.get());
}

TEST_F(InvitationsListModelTest, AReleasedModelIsNotKeptByTheStoreOrItsInvitations) {
    pending({family});
    auto model = makeModel();
    auto invitation = model->invitationModel(family.id);
    std::weak_ptr<VXGroupInvitationsListModel> weak = model;
    // The test's reference goes here. If the store, the invitation or one of their callbacks held
    // a strong one, the weak pointer would not expire.
    model.reset();
    EXPECT_TRUE(weak.expired());
    // The invitation outlives its list model and must still be able to send an answer and take the
    // result.
    invitation->declineInvitation();
    manager->answer();  // reports to a model that is gone
    pending({});
    EXPECT_TRUE(actions.empty());
}

TEST(GroupInvitationModel, TheOwnersContactStatusIsLookedUpOncePerHandle) {
    outside::dispatch::TestScheduler scheduler;
    int lookups = 0;
    // The lookup answers false on purpose: a remembered "no" has to count as an answer too, or
    // each question would start another lookup.
    auto lookup = [&lookups](const VXUserHandle&) {
        ++lookups;
        return false;
    };
    // No manager is needed, since this test does not accept or decline anything.
    auto model = VXGroupInvitationModel::make(group("g", "G"), nullptr, lookup);
    EXPECT_FALSE(model->isOwnerKnownUser());
    EXPECT_FALSE(model->isOwnerKnownUser());
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(model->membersExcludingCurrentUser().size(), 1u) << "the owner, not the current user";

    auto ownerless = VXGroupInvitationModel::make(group("h", "H", /*withOwner=*/false), nullptr, lookup);
    EXPECT_FALSE(ownerless->isOwnerKnownUser());
    EXPECT_EQ(lookups, 1) << "no owner, no lookup";
    EXPECT_TRUE(ownerless->membersExcludingCurrentUser().empty());
}

TEST(GroupInvitationModel, AnAcceptReportsTheGroupThenMarksItAccepted) {
    outside::dispatch::TestScheduler scheduler;
    auto manager = std::make_shared<ScriptedGroupManager>();
    auto model = VXGroupInvitationModel::make(group("g", "G"), manager, [](const VXUserHandle&) { return true; });
    std::vector<std::string> events;
    model->didStartProcessingInvitation = [&] { events.push_back("started"); };
    // The suffix is added only if the accepted flag is already set when the report arrives. The
    // plain "reported g" expected below therefore proves that the report comes before the flag.
    model->recentlyAcceptedInvitationUpdated = [&](const std::optional<KRTSavedAccount::GroupID>& id) {
        events.push_back(std::string("reported ") + (id ? id->rawValue : "none") + (model->hasAcceptedInvitation.get() ? " accepted" : ""));
    };
    model->acceptInvitation();
    ASSERT_EQ(manager->calls.size(), 1u);
    EXPECT_EQ(manager->calls.front().kind, "accept");
    manager->answer();
    EXPECT_EQ(events, (std::vector<std::string>{"started", "reported g"}));
    EXPECT_TRUE(model->hasAcceptedInvitation.get());
    // Success leaves the model busy. The failed accept that follows is what ends the processing.
    EXPECT_TRUE(model->isProcessingInvitation.get());

    // The same model may be accepted again. The third event is the new "started"; a fourth would
    // mean that the failure had been reported as a result.
    model->acceptInvitation();
    manager->answer(GroupManagerDouble::unscriptedError());
    EXPECT_TRUE(model->failedToAcceptAlertPresented.get());
    EXPECT_EQ(model->failedToAcceptError.get(), GroupManagerDouble::unscriptedError());
    EXPECT_FALSE(model->isProcessingInvitation.get());
    EXPECT_EQ(events.size(), 3u) << "a failure reports no result";
}

// Every write of a published value is announced before it is made, equal or not, while the
// value still reads as it was: a second failed accept announces its flag, error and end of
// processing again, and so does the decline confirmation set twice.
TEST(GroupInvitationModel, EveryWriteIsAnnouncedBeforeItIsMadeEvenWhenItChangesNothing) {
    outside::dispatch::TestScheduler scheduler;
    auto manager = std::make_shared<ScriptedGroupManager>();
    auto model = VXGroupInvitationModel::make(group("g", "G"), manager, [](const VXUserHandle&) { return true; });
    std::vector<bool> processingBefore;
    // The subscriber reads the value during the announcement, so it sees the old one. Turning
    // processing on is recorded as false, and turning it off at the end as true.
    auto announced = model->objectWillChange.subscribe([&] { processingBefore.push_back(model->isProcessingInvitation.get()); });
    int flagChanges = 0;
    auto flag = model->failedToAcceptAlertPresented.observeChanges([&] { ++flagChanges; });
    // The alert flag is not reset between rounds. In the second round it is set from true to true,
    // which is announced to objectWillChange but is no change for the flag's own observers, so
    // flagChanges stays at 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        processingBefore.clear();
        model->acceptInvitation();
        manager->answer(GroupManagerDouble::unscriptedError());
        // processing on; then the alert flag, its error and processing off.
        EXPECT_EQ(processingBefore, (std::vector<bool>{false, true, true, true}));
    }
    EXPECT_EQ(flagChanges, 1) << "the value's own observers hear only the change";
    processingBefore.clear();
    model->isDeclineAlertPresented.set(true);
    model->isDeclineAlertPresented.set(true);
    EXPECT_EQ(processingBefore.size(), 2u);
}

// A failed answer is logged with the privacy-preserving description: the domains and codes of
// the error and of each one it wraps, never its text.
TEST(GroupInvitationModel, AFailedAnswerLogsTheErrorAndWhatItWraps) {
    outside::dispatch::TestScheduler scheduler;
    RecordedErrors errors;
    auto manager = std::make_shared<ScriptedGroupManager>();
    auto model = VXGroupInvitationModel::make(group("g", "G"), manager, [](const VXUserHandle&) { return true; });
    // The description contains words about a person's group, and the comparison of whole messages
    // below fails if any of them reach the log.
    outside::Error failure = outside::Error::withDescription("Sharing", 7, "Ada's group is gone");
    failure.setUnderlyingError(outside::Error("Network", -1009));
    model->acceptInvitation();
    manager->answer(failure);
    model->declineInvitation();
    manager->answer(failure);
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Failed to accept invitation to a shared vorerodid group. Sharing 7 <- Network -1009",
                                                "Failed to decline invitation to a shared vorerodid group. Sharing 7 <- Network -1009"}));
}

}  // namespace

TEST_F(InvitationsListModelTest, EveryPairOfTheStoreRunsTheChecksAgainEvenWhenItRepeats) {
    auto model = makeModel();
    EXPECT_TRUE(actions.empty()) << "the pair at creation reaches the closure that does nothing";
    int notified = 0;
    auto subscription = model->invitations.observe([&](const auto&, const auto&) { ++notified; });
    // The first delivery changes the groups and the second changes nothing, but each sends a pair
    // and each pair gets its own removal report. The invitations are set to an equal empty list
    // both times, so their observer stays silent.
    deliver({}, {work});
    deliver({}, {work});
    EXPECT_EQ(actions, (std::vector<Action>{removedAll(), removedAll()})) << "one report per pair";
    EXPECT_EQ(notified, 0) << "equal invitations announce nothing";
}
