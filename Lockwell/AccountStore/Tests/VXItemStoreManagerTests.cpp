#include <gtest/gtest.h>

#include "Lockwell/AccountStore/VXAccountsListModel.h"
#include "Lockwell/AccountStore/VXItemStoreManager.h"
#include "Lockwell/GroupSharing/VXGroupsStore.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworksStore.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

VXWiFiNetwork network(std::string id, std::string ssid) {
    VXWiFiNetwork n;
    n.id = {std::move(id)};
    n.ssid = std::move(ssid);
    return n;
}

}  // namespace

TEST(VXItemID, CodedForm) {
    struct Case {
        const char* json;
        std::optional<VXItem::ID> id;
    };
    const Case cases[] = {
        {R"({"account":{"id":"A"}})", VXItem::ID::account("A")},
        {R"({"wifi":{"id":"W"}})", VXItem::ID::wifi({"W"})},
        {R"({"account":{"id":"A"},"wifi":{"id":"W"}})", VXItem::ID::account("A")},
        {R"({})", std::nullopt},
        {R"({"account":{}})", std::nullopt},
        {R"({"account":{"id":7}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = outside::json::decode(std::string_view(c.json));
        ASSERT_TRUE(value) << c.json;
        auto id = VXItem::ID::decode(*value);
        EXPECT_EQ(id.ok(), c.id.has_value()) << c.json;
        if (id && c.id) {
            EXPECT_EQ(*id, *c.id);
            EXPECT_EQ(VXItem::ID::decode(id->encoded()).value(), *c.id);
        }
    }
    auto empty = VXItem::ID::decode(outside::Value(outside::Value::Dictionary{}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().localizedDescription(), "Expected exactly one of 'account' or 'wifi'.");
    EXPECT_FALSE(VXItem::ID::account("X") == VXItem::ID::wifi({"X"}));
    EXPECT_NE(VXItem::ID::account("X").hash(), VXItem::ID::wifi({"X"}).hash());
}

class ItemStoreManagerTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(ItemStoreManagerTest, MergesAccountsAndNetworks) {
    LockwellMockEnvironment env(2);
    auto wifi = VXWiFiNetworksStore::make({network("n1", "Home"), network("n2", "Cafe 10")});
    auto manager = VXItemStoreManager::make(env.accountStore(), wifi);
    EXPECT_EQ(manager->items.get().size(), 8u);
    EXPECT_FALSE(manager->hasLoadedItems.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->items.get().size(), 10u);
    // The mock store never loads from the saved-account store; the Wi-Fi store alone has.
    EXPECT_FALSE(manager->hasLoadedItems.get());
    env.accountStore()->hasLoadedAccounts.set(true);
    EXPECT_TRUE(manager->hasLoadedItems.get());

    auto first = env.accountStore()->accounts.get()[0];
    auto ids = std::vector<VXItem::ID>{VXItem::ID::wifi({"n2"}), VXItem::ID::account("gone"), VXItem::ID::account(first.id())};
    auto found = manager->itemsForIDs(ids);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].wifi()->ssid, "Cafe 10");
    EXPECT_EQ(found[1].account()->id(), first.id());

    bool deleted = false;
    manager->deleteItemIDs({VXItem::ID::wifi({"n1"})}, [&] { deleted = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(manager->item(VXItem::ID::wifi({"n1"})));
    EXPECT_EQ(manager->items.get().size(), 9u);
}

TEST(VXItemStoreManager, ScoreOrder) {
    auto item = [](std::string ssid) { return VXItem(network(ssid, ssid)); };
    auto sorted = VXItemStoreManager::itemsSortedByScore(
        {{item("Cafe 10"), 3}, {item("cafe 2"), 3}, {item("Zed"), 7}, {item("Alpha"), 1}, {item("Cafe 2"), 3}});
    std::vector<std::string> titles;
    for (const auto& i : sorted) titles.push_back(i.wifi()->ssid);
    EXPECT_EQ(titles, (std::vector<std::string>{"Zed", "cafe 2", "Cafe 2", "Cafe 10", "Alpha"}));
}

TEST_F(ItemStoreManagerTest, ListModelFollowsScopeSearchAndSelection) {
    LockwellMockEnvironment env(3);
    auto store = env.accountStore();
    auto all = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), store);
    auto foo = VXAccountsListModel::make(VXAccountsListModel::Configuration::group({"foo"}), store);
    auto empty = VXAccountsListModel::make(VXAccountsListModel::Configuration::group({"none"}), store);
    EXPECT_EQ(all->accounts.get().size(), 12u);
    EXPECT_EQ(foo->accounts.get().size(), 0u) << "the mock store fills `accounts` only";
    EXPECT_TRUE(empty->primaryListAccounts.get().empty());

    all->selectedAccountIDs.set({store->accounts.get()[0].id()});
    all->setSearchText("x");
    EXPECT_TRUE(all->selectedAccountIDs.get().empty());
    EXPECT_EQ(all->primaryListAccounts.get().size(), 12u) << "the mock store's filter keeps everything";
    all->selectedAccountIDs.set({"a"});
    all->setSearchText("x");
    EXPECT_TRUE(all->selectedAccountIDs.get().empty()) << "the same text again still clears the selection";

    env.accountStore()->appendAccount(LockwellMockEnvironment::makeMockAccount(99, "new.example", std::nullopt));
    EXPECT_EQ(all->accounts.get().size(), 13u);
    EXPECT_FALSE(all->singlePrimaryListAccountID());
}

TEST_F(ItemStoreManagerTest, MockEnvironmentHoldsTheGeneratedAccounts) {
    LockwellMockEnvironment env;
    auto accounts = env.accountStore()->accounts.get();
    ASSERT_EQ(accounts.size(), 800u);
    EXPECT_EQ(std::count_if(accounts.begin(), accounts.end(), [](const VXAccount& a) { return a.groupID().has_value(); }), 400);
    EXPECT_EQ(accounts[0].userName(), "user 1 foo");
    EXPECT_EQ(accounts[1].userName(), "user 1 ");
    EXPECT_EQ(accounts[2].userVisibleDomain(), std::string(LockwellMockEnvironment::secondDomain));
    EXPECT_TRUE(std::all_of(accounts.begin(), accounts.end(), [](const VXAccount& a) { return a.isOneTimeSharable(); }));
    EXPECT_EQ(env.accountStore()->accountsByID().size(), 800u);

    bool called = false;
    auto progress = env.accountStore()->deleteAccounts(accounts, [&](const auto& error) {
        EXPECT_FALSE(error);
        called = true;
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(progress->isComplete.get());
    EXPECT_FALSE(env.accountStore()->canMove(accounts[0], std::nullopt));
    EXPECT_EQ(env.itemStoreManager()->items.get().size(), 800u);

    // Its tips and groups providers never deliver: no tip, no group, no invitation.
    scheduler.runUntilIdle();
    EXPECT_TRUE(env.tipsStore()->isObservingTips());
    EXPECT_FALSE(env.tipsStore()->tip.get());
    EXPECT_TRUE(env.groupsStore()->groups.get().empty());
    EXPECT_TRUE(env.groupsStore()->invitations.get().empty());
    EXPECT_FALSE(env.groupsStore()->hasLoadedGroups.get());

    // A second environment is a fresh one: only its own accounts, none of the first's.
    LockwellMockEnvironment second(2);
    EXPECT_EQ(second.accountStore()->accounts.get().size(), 8u);
}
