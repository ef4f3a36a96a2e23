/*
 * Checks how a fixed set of selected ids becomes an empty, single or multiple state as the
 * observable stores change. The tests set store values directly, then read state() on the same
 * model with no scheduler run in between, so the state has to be current as soon as a store
 * changes. The first fixture puts a mock account store behind the dependency lookup; the second
 * builds on the shared detail column fixture for recommendation lists and deletion. Across both,
 * the current list decides order and count, while the selection only filters it.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

// The user name also serves as the unique identifier, so two calls with the same name describe the
// same account. Without a group argument the account belongs to no shared group, which the group
// count below relies on.
VXAccount account(const std::string& user, std::optional<KRTSavedAccount::GroupID> group = std::nullopt) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = user;
    fields.user = user;
    fields.password = "pw";
    fields.sharedGroupID = std::move(group);
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

struct MultipleAccountsDetailsTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    // Members are built in the order declared and destroyed in reverse, so the override starts
    // once the environment exists and ends before the store behind it goes away.
    VXDependencyStoreProxy::Scope scope{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))};
    VXAccount alice = account("alice"), bob = account("bob"), carol = account("carol", KRTSavedAccount::GroupID{"g"});
};

TEST_F(MultipleAccountsDetailsTest, StateFollowsTheStore) {
    auto store = environment.accountStore();
    auto model = VXMultipleAccountsDetailsModel::make({alice.id(), bob.id()}, VXAccountDetailsContext::standard(), std::nullopt);
    ASSERT_TRUE(model->state().empty());
    EXPECT_FALSE(model->state().empty()->isEmptyList);  // not loaded yet

    store->accounts.set({alice, bob, carol});
    store->hasLoadedAccounts.set(true);
    // Swapping alice and bob makes front() meaningful: it has to change with the list, so an order
    // remembered from the first load would fail.
    store->accounts.set({bob, alice, carol});
    ASSERT_TRUE(model->state().multiple());
    EXPECT_EQ(model->state().multiple()->front().id(), bob.id());  // in list order

    // With bob gone, one of the two selected ids still matches, and the state drops from multiple
    // to single. Carol is listed too but was not selected, so she does not count.
    store->accounts.set({alice, carol});
    auto single = model->state().single();
    ASSERT_TRUE(single);
    store->accounts.set({carol, alice});  // the same account keeps its details model
    EXPECT_EQ(model->state().single(), single);
}

TEST_F(MultipleAccountsDetailsTest, OneSelectedAccountShowsLikeTheListWouldHaveIt) {
    auto store = environment.accountStore();
    store->accounts.set({alice, bob, carol});
    store->hasLoadedAccounts.set(true);
    struct Case {
        const char* name;
        std::vector<VXAccount> accounts;
        std::set<std::string> selected;
        bool single;
    };
    const std::vector<Case> cases{
        {"a listed account", {alice, bob, carol}, {bob.id()}, true},
        {"an account not listed", {alice, carol}, {bob.id()}, false},
        {"an id listed twice shows both, as the list holds them", {alice, bob, bob}, {bob.id()}, false},
    };
    for (const auto& c : cases) {
        // The list is set before the model is made, so each case tests the state a model starts
        // with rather than one reached by a later change.
        store->accounts.set(c.accounts);
        auto model = VXMultipleAccountsDetailsModel::make(c.selected, VXAccountDetailsContext::standard(), std::nullopt);
        ASSERT_EQ(model->state().single() != nullptr, c.single) << c.name;
        if (c.single) {
            EXPECT_EQ(model->state().single()->account(), bob) << c.name;
        }
    }
    // The table only shows that a repeated id is not single. Here one selected id matches two
    // rows, so the state is multiple with size 2: rows are counted, not ids.
    store->accounts.set({alice, bob, bob});
    auto twice = VXMultipleAccountsDetailsModel::make({bob.id()}, VXAccountDetailsContext::standard(), std::nullopt);
    ASSERT_TRUE(twice->state().multiple());
    EXPECT_EQ(twice->state().multiple()->size(), 2u);
}

TEST_F(MultipleAccountsDetailsTest, EmptyListIsCountedInTheGroup) {
    auto store = environment.accountStore();
    store->hasLoadedAccounts.set(true);
    store->accounts.set({alice});
    // Alice is in no group, so the list for group "g" has zero rows and counts as empty. The same
    // store without a group has one row, so the next model is empty only because nothing is
    // selected.
    auto inGroup = VXMultipleAccountsDetailsModel::make({}, VXAccountDetailsContext::standard(), KRTSavedAccount::GroupID{"g"});
    EXPECT_TRUE(inGroup->state().empty()->isEmptyList);
    auto everywhere = VXMultipleAccountsDetailsModel::make({}, VXAccountDetailsContext::standard(), std::nullopt);
    EXPECT_FALSE(everywhere->state().empty()->isEmptyList);
}

}  // namespace

#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

namespace {

struct MultipleAccountsDetailsModelDeletionTest : DetailColumnTest {};

TEST_F(MultipleAccountsDetailsModelDeletionTest, HiddenRecommendationsCountOnlyWhileShown) {
    auto shown = makeAccount(TestAccount("shown"), VXSecurityRecommendation::Status::standard);
    auto hidden = makeAccount(TestAccount("hidden"), VXSecurityRecommendation::Status::hidden);
    load({shown, hidden});
    // Both ids stay selected throughout. With hidden recommendations off only one of them counts,
    // with the flag on both do, and turning it off again brings the single state back on the same
    // model.
    auto model = VXMultipleAccountsDetailsModel::make({shown.id(), hidden.id()},
                                                      VXAccountDetailsContext::securityRecommendations(VXAppSecurityRecommendationsModel::make()),
                                                      std::nullopt);
    EXPECT_TRUE(model->state().single());
    store->showHiddenSecurityRecommendations.set(true);
    EXPECT_TRUE(model->state().multiple());
    store->showHiddenSecurityRecommendations.set(false);
    EXPECT_TRUE(model->state().single());
}

TEST_F(MultipleAccountsDetailsModelDeletionTest, ARecommendationsListCountsByItsOwnTableAndIsEmptyOnlyOnceLoaded) {
    auto listed = makeAccount(TestAccount("listed"), VXSecurityRecommendation::Status::standard);
    auto other = makeAccount(TestAccount("other"), VXSecurityRecommendation::Status::standard);
    load({listed, other});
    auto recommendations = VXAppSecurityRecommendationsModel::make();
    recommendations->isLoaded.set(false);
    // Both accounts carry a standard recommendation in the store, so this hand-written table is
    // the one thing that tells them apart.
    recommendations->accountIDToRecommendation.set({{listed.id(), *listed.securityRecommendation}});
    auto model = VXMultipleAccountsDetailsModel::make({listed.id(), other.id()}, VXAccountDetailsContext::securityRecommendations(recommendations),
                                                      std::nullopt);
    ASSERT_TRUE(model->state().single()) << "the list's table holds no recommendation for the other account";
    EXPECT_EQ(model->state().single()->account().id(), listed.id());

    // Nothing is selected here, so the state is empty before and after loading. What changes is
    // isEmptyList: an empty table counts as an empty list only once isLoaded is true.
    auto nothing = VXMultipleAccountsDetailsModel::make({}, VXAccountDetailsContext::securityRecommendations(recommendations), std::nullopt);
    recommendations->accountIDToRecommendation.set({});
    ASSERT_TRUE(nothing->state().empty());
    EXPECT_FALSE(nothing->state().empty()->isEmptyList) << "not loaded yet";
    recommendations->isLoaded.set(true);
    ASSERT_TRUE(nothing->state().empty());
    EXPECT_TRUE(nothing->state().empty()->isEmptyList);
    EXPECT_TRUE(model->state().empty()) << "the table no longer lists either account";
}

TEST_F(MultipleAccountsDetailsModelDeletionTest, PendingConfirmationAndDeletion) {
    auto a = makeAccount(TestAccount("a")), b = makeAccount(TestAccount("b"));
    load({a, b});
    auto model = VXMultipleAccountsDetailsModel::make({a.id(), b.id()}, VXAccountDetailsContext::standard(), std::nullopt);
    int announced = 0;
    auto sub = model->deleteItemAlertConfiguration.observe([&](const auto&, const auto&) { ++announced; });
    auto configuration = VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{a, b});
    model->deleteItemAlertConfiguration.set(configuration);
    model->deleteItemAlertConfiguration.set(configuration);  // an equal value is not announced
    // Two sets give one call. This also shows that observing does not itself report the starting
    // value, which would have raised the count.
    EXPECT_EQ(announced, 1);

    EXPECT_TRUE(model->deleteAccounts({b, a}));
    ASSERT_EQ(store->deleted.size(), 1u);
    // The ids reach the store as one batch in the order passed in, b then a, although the list
    // holds a before b.
    EXPECT_EQ(store->deleted[0], (std::vector<std::string>{b.id(), a.id()}));
}

}  // namespace
