#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using Configuration = VXAppAccountsListModel::Configuration;

VXAccount account(const std::string& title, const std::string& user, std::optional<std::string> group = std::nullopt) {
    VXAccount::MockData data;
    data.user = user;
    data.customTitle = title;
    data.userVisibleDomain = user + ".example";
    data.highLevelDomain = user + ".example";
    data.sites = {user + ".example"};
    if (group) data.groupID = KRTSavedAccount::GroupID{*group};
    return VXAccount(std::move(data));
}

std::vector<std::string> titles(const std::vector<VXItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.titleForSorting());
    return out;
}

class AccountsListModelTest : public ::testing::Test {
protected:
    AccountsListModelTest() {
        store()->accounts.set({zebra, acorn, mango});
        store()->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {zebra, mango}}});
        VXWiFiNetwork network;
        network.id = {"net-1"};
        network.ssid = "Cafe Network";
        environment.itemStoreManager()->wifiStore()->savedNetworks.set({network});
    }
    const std::shared_ptr<VXAccountStoreMock>& store() const { return environment.accountStore(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{
        environment.storesProxy()};
    VXAccount zebra = account("Zebra", "zed", "family");
    VXAccount acorn = account("acorn", "ann");
    VXAccount mango = account("Mango", "max", "family");
};

TEST_F(AccountsListModelTest, ANewModelListsItsItemsInTitleOrderAndFollowsTheStore) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    EXPECT_EQ(all->items.get().size(), 4u) << "every item, the network included";
    EXPECT_EQ(titles(all->listedItems.get()), (std::vector<std::string>{"acorn", "Mango", "Zebra"}))
        << "no network while nothing is searched";
    EXPECT_EQ(all->accounts.get().size(), 3u);

    auto group = VXAppAccountsListModel::make(Configuration::group(KRTSavedAccount::GroupID{"family"}));
    EXPECT_EQ(titles(group->listedItems.get()), (std::vector<std::string>{"Mango", "Zebra"}));
    auto missing = VXAppAccountsListModel::make(Configuration::group(KRTSavedAccount::GroupID{"nobody"}));
    EXPECT_TRUE(missing->listedItems.get().empty());
    auto wifi = VXAppAccountsListModel::make(Configuration::wifi());
    EXPECT_EQ(titles(wifi->listedItems.get()), (std::vector<std::string>{"Cafe Network"}));

    store()->accounts.set({zebra, acorn});
    store()->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {zebra}}});
    EXPECT_EQ(titles(all->listedItems.get()), (std::vector<std::string>{"acorn", "Zebra"}));
    EXPECT_EQ(titles(group->listedItems.get()), (std::vector<std::string>{"Zebra"}));

    EXPECT_FALSE(all->hasLoadedItems.get());
    store()->hasLoadedAccounts.set(true);
    EXPECT_TRUE(all->hasLoadedItems.get());
    EXPECT_TRUE(missing->hasLoadedItems.get()) << "an empty group still follows the loading";
}

TEST_F(AccountsListModelTest, ASearchListsTheFilterResultsOnceItFinishesAndClearingItShowsEverything) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    all->searchText.set("ann");
    EXPECT_EQ(all->highlightSearchText.get(), "") << "results arrive from the search, not at once";
    scheduler.runUntilIdle();
    EXPECT_EQ(all->listedItems.get(), environment.itemStoreManager()->filter(all->sortedItems.get(), "ann"));
    EXPECT_EQ(all->highlightSearchText.get(), "ann");

    // A newer text supersedes the running search: only its results are applied.
    all->searchText.set("max");
    all->searchText.set("zed");
    scheduler.runUntilIdle();
    EXPECT_EQ(all->highlightSearchText.get(), "zed");
    EXPECT_EQ(all->listedItems.get(), environment.itemStoreManager()->filter(all->sortedItems.get(), "zed"));

    all->searchText.set("");
    scheduler.runUntilIdle();
    EXPECT_EQ(all->highlightSearchText.get(), "");
    EXPECT_EQ(titles(all->listedItems.get()), (std::vector<std::string>{"acorn", "Mango", "Zebra"}));
}

TEST_F(AccountsListModelTest, SearchingTheAllListAlsoFindsNetworksButOtherListsOnlyAccounts) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    auto group = VXAppAccountsListModel::make(Configuration::group(KRTSavedAccount::GroupID{"family"}));
    all->searchText.set("Cafe");
    group->searchText.set("Cafe");
    scheduler.runUntilIdle();
    const auto& manager = *environment.itemStoreManager();
    EXPECT_EQ(all->listedItems.get(), manager.filter(all->sortedItems.get(), "Cafe")) << "the network is a candidate";
    std::vector<VXItem> accountsOnly;
    for (const auto& item : group->sortedItems.get())
        if (item.account()) accountsOnly.push_back(item);
    EXPECT_EQ(group->listedItems.get(), manager.filter(accountsOnly, "Cafe"));
    EXPECT_EQ(group->highlightSearchText.get(), "Cafe");
    EXPECT_EQ(all->listedItemsWithIDs({VXItem(acorn).id()}).size(), 0u) << "only listed items are returned";
}

TEST_F(AccountsListModelTest, TiesAreSortedByIdentifierAccountsBeforeNetworks) {
    // Two accounts titled like the saved network: the title alone cannot order the three.
    const VXAccount second = account("Cafe Network", "bea"), first = account("cafe network", "abe");
    store()->accounts.set({second, first});
    auto all = VXAppAccountsListModel::make(Configuration::all());
    const auto sorted = all->sortedItems.get();
    ASSERT_EQ(sorted.size(), 3u);
    std::vector<VXItem::ID> accountIDs{VXItem(second).id(), VXItem(first).id()};
    std::sort(accountIDs.begin(), accountIDs.end());
    EXPECT_EQ(sorted[0].id(), accountIDs[0]);
    EXPECT_EQ(sorted[1].id(), accountIDs[1]);
    EXPECT_TRUE(sorted[2].wifi()) << "an account's identifier sorts before a network's";
}

TEST_F(AccountsListModelTest, ListedItemsWithIDsFollowTheListingInItsOrder) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    const VXAppAccountsListModel::ItemIDs zebraAndAcorn{VXItem(zebra).id(), VXItem(acorn).id()};
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"acorn", "Zebra"})) << "in listed order";
    all->sortOrder.set(VXSortOrder::reverse);
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"Zebra", "acorn"})) << "a new listing is looked up anew";
    // An item listed twice is returned twice, as the listing shows it.
    all->listedItems.set({VXItem(acorn), VXItem(mango), VXItem(acorn)});
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"acorn", "acorn"}));
    EXPECT_TRUE(all->listedItemsWithIDs({}).empty());
}

}  // namespace
