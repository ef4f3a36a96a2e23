/*
 * Checks what the account details keys give when nothing has been set in the environment, and when
 * two contexts count as equal. Contexts that carry a model compare by which model object they
 * hold, and their hash has to agree with that equality for them to work in a hashed container.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

TEST(AccountDetailsEnvironment, UnsetValuesReadAsTheirDefaults) {
    EnvironmentValues none;
    EXPECT_EQ(none.get(VXAccountDetailsContextEnvironmentKey), VXAccountDetailsContext::standard());
    EXPECT_FALSE(none.get(VXAccountDetailsEditingDisabledEnvironmentKey));
    EXPECT_EQ(none.get(VXAccountDetailsPresentationStyleEnvironmentKey), VXAccountDetailsPresentationStyle::sheet);
    EXPECT_FALSE(none.get(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey));
}

// Both factories accept a null model and then yield a context equal to the standard one.
TEST(AccountDetailsEnvironment, AContextWithoutACaseOrWithoutItsModelIsStandard) {
    EXPECT_EQ(VXAccountDetailsContext{}, VXAccountDetailsContext::standard());
    EXPECT_EQ(VXAccountDetailsContext::securityRecommendations(nullptr), VXAccountDetailsContext::standard());
    EXPECT_EQ(VXAccountDetailsContext::recentlyDeleted(nullptr), VXAccountDetailsContext::standard());
}

TEST(AccountDetailsEnvironment, AContextIsTheSameOnlyWithTheSameModelObject) {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope(environment.storesProxy());
    auto model = VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all());
    // Made from the same source as the first model, so only object identity can tell the two
    // contexts apart.
    auto other = VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all());
    const auto deleted = VXAccountDetailsContext::recentlyDeleted(model);
    EXPECT_EQ(deleted, VXAccountDetailsContext::recentlyDeleted(model));
    // Equal contexts must hash alike, or an unordered set could keep both.
    EXPECT_EQ(deleted.hash(), VXAccountDetailsContext::recentlyDeleted(model).hash());
    EXPECT_NE(deleted, VXAccountDetailsContext::recentlyDeleted(other)) << "a new model object is a change";

    const VXAccountDetailsContext plain[] = {VXAccountDetailsContext::standard(), VXAccountDetailsContext::passkeys(),
                                             VXAccountDetailsContext::verificationCodes()};
    // The set drops equal entries, so a size of 3 also proves that standard and verification codes
    // differ, a pair the checks below leave out.
    std::unordered_set<VXAccountDetailsContext> distinct(std::begin(plain), std::end(plain));
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_NE(plain[1], plain[2]);
    EXPECT_NE(plain[0], plain[1]);
}

}  // namespace
