/*
 * Checks the source list's model without drawing a view: how its sources and actions hash, which
 * actions a change of selection sends, when a split view picks a default, what the search list
 * forwards and which observable values announce an equal assignment. The fixture binds the mock
 * groups store, makes the model under it and records what the model sends through performAction,
 * so a test can compare the whole sequence of actions with the expected one.
 */
#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Source = VXAppSourceListModel::Source;
using Action = VXAppSourceListModel::Action;

struct SourceListTest : ::testing::Test {
    SourceListTest() {
        // Installed in the constructor body, when the model and the vector it appends to both
        // exist.
        model->performAction = [this](const Action& action) { actions.push_back(action); };
    }
    // The groups store is the mock environment's, so the process's own store is never made.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())};

    // The old selection comes first, the new one second; nullopt stands for no selection.
    static Action updated(std::optional<Source> from, std::optional<Source> to) { return {Action::SelectionUpdated{from, to}}; }

    // Declared after the scope, so that make() runs while the mock groups store is bound.
    std::shared_ptr<VXAppSourceListModel> model = VXAppSourceListModel::make();
    std::vector<Action> actions;
};

// Equal sources and actions hash alike, so they key sets and maps; the ones that differ in
// their case, their group or which side of an update is absent are kept apart.
TEST(SourceListHashTest, EqualValuesHashAlikeAndSetsKeepOneOfEach) {
    const KRTSavedAccount::GroupID a{"a"}, b{"b"};
    // invitation(a) and group(a) carry the same identifier, so nothing but the case tells them
    // apart; group(a) and group(b) differ in the identifier alone.
    const std::vector<Source> sources = {Source::allVorerodid(), Source::passkeys(),      Source::invitations(),
                                         Source::invitation(a),  Source::group(a),        Source::group(b),
                                         Source::recentlyDeleted(), Source::securityRecommendations(), Source::verificationCodes(),
                                         Source::wifi()};
    std::unordered_set<Source> sourceSet(sources.begin(), sources.end());
    // Each copy equals an element already in the set. The size stays at ten only if the copies
    // hash and compare like their originals and no two of the ten are taken for one another.
    for (const auto& source : sources) sourceSet.insert(Source(source));
    EXPECT_EQ(sourceSet.size(), sources.size());
    // The second identifier is built anew from the same text, so the hash has to follow the value
    // and not the object.
    EXPECT_EQ(std::hash<Source>{}(Source::group(a)), std::hash<Source>{}(Source::group(KRTSavedAccount::GroupID{"a"})));

    auto updated = [](std::optional<Source> from, std::optional<Source> to) { return Action{Action::SelectionUpdated{from, to}}; };
    // The third and fourth entries hold the same source on opposite sides, and the last two differ
    // only in the group they move to.
    const std::vector<Action> actions = {Action{Action::ShowAddAccountSheet{}},
                                         updated(std::nullopt, std::nullopt),
                                         updated(Source::allVorerodid(), std::nullopt),
                                         updated(std::nullopt, Source::allVorerodid()),
                                         updated(Source::allVorerodid(), Source::group(a)),
                                         updated(Source::allVorerodid(), Source::group(b))};
    std::unordered_set<Action> actionSet(actions.begin(), actions.end());
    for (const auto& action : actions) actionSet.insert(Action(action));
    EXPECT_EQ(actionSet.size(), actions.size());
    // An absent side and a present one are told apart by the byte before the source.
    EXPECT_NE(std::hash<Action>{}(updated(Source::allVorerodid(), std::nullopt)), std::hash<Action>{}(updated(std::nullopt, Source::allVorerodid())));
}

TEST_F(SourceListTest, EveryRealChangeSendsOneAction) {
    const KRTSavedAccount::GroupID a{"a"}, b{"b"};
    model->selectedSource.set(Source::allVorerodid());
    // A repeated source is no change: the six assignments of this test send five actions.
    model->selectedSource.set(Source::allVorerodid());
    model->selectedSource.set(Source::group(a));
    model->selectedSource.set(Source::group(b));
    // The identifier stays b while the case goes from group to invitation, which still counts as a
    // change.
    model->selectedSource.set(Source::invitation(b));
    model->selectedSource.set(std::nullopt);
    EXPECT_EQ(actions, (std::vector<Action>{updated(std::nullopt, Source::allVorerodid()), updated(Source::allVorerodid(), Source::group(a)),
                                            updated(Source::group(a), Source::group(b)), updated(Source::group(b), Source::invitation(b)),
                                            updated(Source::invitation(b), std::nullopt)}));
}

TEST_F(SourceListTest, ListSelectionFallsBackToAllVorerodidWithoutSelectingIt) {
    // The list's selection is derived: it reads an empty selectedSource as all vorerodid and
    // leaves the stored value empty, as the next check shows.
    EXPECT_EQ(model->sourceListSelection(), Source::allVorerodid());
    EXPECT_FALSE(model->selectedSource.get());
    // Choosing what the fallback already showed is still a change from none to a source, so one
    // action goes out.
    model->setSourceListSelection(Source::allVorerodid());
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(SourceListTest, OnlyTheFirstExpandedSplitViewReportSelects) {
    model->isInExpandedSplitView.set(true);
    EXPECT_EQ(model->selectedSource.get(), Source::allVorerodid());
    // The default is given once per model. With the selection cleared again, going to false and
    // back to true must leave it empty, or a user's cleared selection would be overwritten.
    model->selectedSource.set(std::nullopt);
    model->isInExpandedSplitView.set(false);
    model->isInExpandedSplitView.set(true);
    EXPECT_FALSE(model->selectedSource.get());

    // A fresh model is needed here, because the first one has used up its first report. A first
    // report of false selects nothing.
    auto collapsed = VXAppSourceListModel::make();
    collapsed->isInExpandedSplitView.set(false);
    EXPECT_FALSE(collapsed->selectedSource.get());

    // A selection made before the first report wins over the default.
    auto withGroup = VXAppSourceListModel::make();
    withGroup->selectedSource.set(Source::group({"g"}));
    withGroup->isInExpandedSplitView.set(true);
    EXPECT_EQ(withGroup->selectedSource.get(), Source::group({"g"}));
}

TEST_F(SourceListTest, SearchSelectionIsForwarded) {
    std::vector<VXItem::ID> picked;
    model->searchedItemSelected = [&](const VXItem::ID& id) { picked.push_back(id); };
    auto search = model->searchModel.get();
    // Neither an action that is not a selection nor an empty selection may reach the callback.
    search->performAction({VXAppAccountsListModel::Action::PopToRoot{}});
    search->selectedItemIDs.set({});
    EXPECT_TRUE(picked.empty());

    search->selectedItemIDs.set({VXItem::ID::account("x")});
    ASSERT_EQ(picked.size(), 1u);

    // Emptied while the search list keeps its selection, so what follows can come only from
    // connecting again.
    picked.clear();
    model->connectSearchList();  // an item already selected is reported at once
    EXPECT_EQ(picked, std::vector<VXItem::ID>{VXItem::ID::account("x")});
}

TEST_F(SourceListTest, InvitationsSourceShowsWhilePendingOrSelected) {
    EXPECT_FALSE(model->showsInvitationsSource());
    model->selectedSource.set(Source::invitations());
    EXPECT_TRUE(model->showsInvitationsSource());
    // Takes away the first reason to show the source, so that the last check rests on the pending
    // invitation alone.
    model->selectedSource.set(Source::passkeys());
    environment.groupsStore()->invitations.set({VXSharingGroup{{"g"}, "Family", ""}});
    EXPECT_TRUE(model->showsInvitationsSource());
}

}  // namespace

namespace {

// Observables of two kinds are compared by counting notifications: some notify at each assignment,
// so that the same request can be presented again, and others stay quiet when the new value equals
// the old one.
TEST_F(SourceListTest, APendingMoveAndTheLogsTransitionAreAnnouncedAtEveryAssignmentButAnEqualFlagIsNot) {
    int moves = 0, expansions = 0, transitions = 0;
    auto moveSub = model->moveAccountsConfirmation.observeChanges([&] { ++moves; });
    auto transitionSub = model->generatedVorerodidSheetPresentationTransition.observeChanges([&] { ++transitions; });
    model->generatedVorerodidSheetPresentationTransition.set(VXAppSourceListModel::GeneratedVorerodidTransition{"generatedVorerodid"});
    model->generatedVorerodidSheetPresentationTransition.set(VXAppSourceListModel::GeneratedVorerodidTransition{"generatedVorerodid"});
    EXPECT_EQ(transitions, 2) << "the log asked for again is presented again";
    auto expandSub = model->groupsSectionIsExpanded.observeChanges([&] { ++expansions; });
    const VXMoveAccountsListModel::MoveAccountsConfirmation pending{{}, VXSharingGroup{KRTSavedAccount::GroupID{"g"}, "Family", ""}};
    model->moveAccountsConfirmation.set(pending);
    model->moveAccountsConfirmation.set(pending);
    EXPECT_EQ(moves, 2) << "the same move asked again is shown again";
    // The first of these two clears the pending move and the second repeats none; both count,
    // which takes the total from 2 to 4.
    model->moveAccountsConfirmation.set(std::nullopt);
    model->moveAccountsConfirmation.set(std::nullopt);
    EXPECT_EQ(moves, 4) << "none over none is announced too";
    model->generatedVorerodidSheetPresentationTransition.set(std::nullopt);
    model->generatedVorerodidSheetPresentationTransition.set(std::nullopt);
    EXPECT_EQ(transitions, 4);
    int failures = 0, deletions = 0;
    auto failureSub = model->moveAccountsFailure.observeChanges([&] { ++failures; });
    // One none and two equal failures: three assignments, three notifications.
    model->moveAccountsFailure.set(std::nullopt);
    model->moveAccountsFailure.set(VXMoveAccountsListModel::MoveAccountsFailure{});
    model->moveAccountsFailure.set(VXMoveAccountsListModel::MoveAccountsFailure{});
    EXPECT_EQ(failures, 3) << "each failed move is reported";
    auto deletionSub = model->deleteItemsAlertConfiguration.observeChanges([&] { ++deletions; });
    model->deleteItemsAlertConfiguration.set(std::nullopt);
    EXPECT_EQ(deletions, 0) << "an equality-gated value stays quiet on none over none";
    // The section already starts out expanded, so this assigns an equal value and must not notify.
    model->groupsSectionIsExpanded.set(true);
    EXPECT_EQ(expansions, 0);
}

}  // namespace
