/*
 * Tests the search prompt chosen for the content on show, both through the free function, which is
 * handed a groups store, and through the content's own method, which uses the current
 * dependencies. The fixture binds a mock environment's proxy for the length of a test and keeps a
 * separate groups store that knows one group, "family". The tests can thus decide which store
 * answers a lookup.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AppShell/VXSearchPrompt.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Content = VXAppRootNavigationModel::Content;
using Configuration = VXAppAccountsListModel::Configuration;

class SearchPromptTest : public ::testing::Test {
protected:
    SearchPromptTest() { groups->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"family"}, "Family", ""}}); }

    Content list(Configuration configuration) const { return Content{VXAppAccountsListModel::make(std::move(configuration))}; }

    // Members are built in this order and destroyed in reverse: the scheduler outlives the rest,
    // and the scope ends before the environment whose proxy it binds.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{
        environment.storesProxy()};
    std::shared_ptr<VXGroupsStore> groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
};

TEST_F(SearchPromptTest, ThePromptNamesWhatTheContentColumnLists) {
    const struct {
        const char* name;
        Content content;
        std::optional<std::string> prompt;
    } cases[] = {
        {"security", Content{VXAppSecurityRecommendationsModel::make()}, "Search Security"},
        {"codes", Content{VXVerificationCodesListModel::make()}, "Search Codes"},
        {"deleted", Content{VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all())}, "Search Deleted"},
        {"passkeys", list(Configuration::passkeys()), "Search Passkeys"},
        {"wifi", list(Configuration::wifi()), "Search Wi-Fi"},
        {"known group", list(Configuration::group(KRTSavedAccount::GroupID{"family"})), "Search “Family”"},
        {"unknown group", list(Configuration::group(KRTSavedAccount::GroupID{"gone"})), std::nullopt},
        {"all", list(Configuration::all()), std::nullopt},
        {"mine", list(Configuration::myVorerodid()), std::nullopt},
        {"empty", Content{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(searchPrompt(c.content, groups), c.prompt) << c.name;
}

TEST_F(SearchPromptTest, TheContentsOwnPromptNamesAGroupOfTheCurrentDependencyStore) {
    const Content family = list(Configuration::group(KRTSavedAccount::GroupID{"family"}));
    EXPECT_EQ(family.searchPrompt(), std::nullopt) << "the environment's groups store does not know the group";
    // Shadows the fixture's scope until the test ends. The same `family` value now finds its
    // group, so the lookup happens when the prompt is asked for, not when the content is made.
    VXDependencyStoreProxy::Scope known{environment.storesProxy().overriding(VXDependencyKeyPaths::groupsStore, groups)};
    EXPECT_EQ(family.searchPrompt(), "Search “Family”");
    EXPECT_EQ(Content{VXVerificationCodesListModel::make()}.searchPrompt(), "Search Codes");
}

TEST_F(SearchPromptTest, WithoutAGroupsStoreAGroupKeepsTheDefaultPrompt) {
    // Null is accepted as the store: the group's name cannot be looked up, and the result is the
    // same as for an unknown group.
    EXPECT_EQ(searchPrompt(list(Configuration::group(KRTSavedAccount::GroupID{"family"})), nullptr), std::nullopt);
}

}  // namespace
