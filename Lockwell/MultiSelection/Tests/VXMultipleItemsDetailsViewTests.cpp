/*
 * Covers the pane for selections that may mix accounts and Wi-Fi networks. An item store manager
 * combines a recording account store with a network store, and the model keeps the selected items
 * that fit the list's context, giving an empty, account, wifi or mixed state. The tests check that
 * choice first, then when detail models are replaced, and finally what the view shows and deletes.
 * The fixture drains the scheduler before a test starts, so models are made with both kinds of
 * item in place.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/MultiSelection/VXMultipleItemsDetailsView.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

VXWiFiNetwork network(std::string ssid) {
    VXWiFiNetwork n;
    // The id copies the name before the next line moves it away. In the opposite order the id
    // would be built from a moved-from string.
    n.id = {ssid};
    n.ssid = std::move(ssid);
    n.password = "wifi-secret";
    return n;
}

struct MultipleItemsDetailsTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<RecordingAccountStore> store = RecordingAccountStore::make(environment.accountStore()->savedAccountStore());
    VXWiFiNetwork home = network("Home"), office = network("Office");
    std::shared_ptr<VXWiFiNetworksStore> wifi = VXWiFiNetworksStoreTestAccess::make({home, office});
    std::shared_ptr<VXItemStoreManager> items = VXItemStoreManager::make(store, wifi);
    // The manager is built from the account store and the network store declared above it, and
    // both overrides point at that same pair. Account changes made through store therefore reach
    // the models by way of the manager, so the declaration order has to stay.
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                                            .overriding(VXDependencyKeyPaths::itemStoreManager, items)};
    VXAccount alice = makeAccount(TestAccount("alice")), bob = makeAccount(TestAccount("bob"));

    MultipleItemsDetailsTest() {
        store->accounts.set({alice, bob});
        store->hasLoadedAccounts.set(true);
        scheduler.runUntilIdle();  // the networks arrive on a later turn of the main queue
    }
    // The two overloads let a test put accounts and networks into one set of item ids with the
    // same call.
    static VXItem::ID id(const VXAccount& a) { return VXItem::ID::account(a.id()); }
    static VXItem::ID id(const VXWiFiNetwork& n) { return VXItem::ID::wifi(n.id); }
};

TEST_F(MultipleItemsDetailsTest, StateKeepsTheSelectedItemsThatFitTheList) {
    using Context = VXItemDetailsContext;
    enum class Expect { empty, account, wifi, mixed };
    struct Case {
        const char* name;
        std::set<VXItem::ID> ids;
        Context context;
        Expect expected;
    };
    // The accounts list accepts both kinds of item, while the passkeys list drops a network and
    // the Wi-Fi list drops an account. An id that matches nothing is ignored: alice plus "gone"
    // leaves one item, so the state is account and not mixed.
    const std::vector<Case> cases = {
        {"one account", {id(alice)}, Context::accountsList, Expect::account},
        {"one network", {id(home)}, Context::accountsList, Expect::wifi},
        {"account and network", {id(alice), id(home)}, Context::accountsList, Expect::mixed},
        {"network in the passkeys list", {id(home)}, Context::passkeys, Expect::empty},
        {"account in the Wi-Fi list", {id(alice)}, Context::wifi, Expect::empty},
        {"one of two gone", {id(alice), VXItem::ID::account("gone")}, Context::accountsList, Expect::account},
        {"nothing left", {VXItem::ID::account("gone")}, Context::accountsList, Expect::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXMultipleItemsDetailsModel::make(c.ids, c.context);
        const auto& s = model->state();
        // All four forms are checked in every case, so a state that answered to two of them at
        // once would fail.
        EXPECT_EQ(s.isEmpty(), c.expected == Expect::empty);
        EXPECT_EQ(s.account() != nullptr, c.expected == Expect::account);
        EXPECT_EQ(s.wifi() != nullptr, c.expected == Expect::wifi);
        EXPECT_EQ(s.mixed() != nullptr, c.expected == Expect::mixed);
    }

    // A single selection gets fresh details at every change of the store's items.
    auto model = VXMultipleItemsDetailsModel::make({id(alice)}, Context::accountsList);
    auto first = model->state().account();
    // Adding carol changes nothing about the selection, yet alice's details are made anew: the
    // pointer differs while the account inside is equal. Code that holds on to the old details
    // would be looking at a stale object.
    store->accounts.set({alice, bob, makeAccount(TestAccount("carol"))});
    ASSERT_TRUE(model->state().account());
    EXPECT_NE(model->state().account(), first);
    EXPECT_EQ(model->state().account()->account(), alice);

    // So does a single network: its details start without a forget confirmation and with the
    // QR code hidden, and a redraw of the pane keeps them (an open sheet stays open).
    auto networkModel = VXMultipleItemsDetailsModel::make({id(home)}, Context::accountsList);
    auto details = networkModel->state().wifi();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->network.get(), home);
    EXPECT_FALSE(details->forgetNetworkAlertConfiguration.get());
    EXPECT_FALSE(details->showQRCode.get());
    Inspector pane(VXMultipleItemsDetailsView{networkModel});
    details->showQRCode.set(true);
    pane.update();
    EXPECT_EQ(networkModel->state().wifi(), details) << "not made again by a redraw";
    // Only the account list changes here, but the selected network's details are replaced too,
    // because any change to the combined items does it. The QR flag set above is lost with the old
    // object.
    store->accounts.set({alice});
    ASSERT_TRUE(networkModel->state().wifi());
    EXPECT_NE(networkModel->state().wifi(), details);
    EXPECT_FALSE(networkModel->state().wifi()->showQRCode.get());

    // An equal delete confirmation is not announced again; clearing it is.
    int announced = 0;
    auto watching = model->deleteItemAlertConfiguration.observe([&](const auto&, const auto&) { ++announced; });
    const auto configuration = VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{alice});
    model->deleteItemAlertConfiguration.set(configuration);
    model->deleteItemAlertConfiguration.set(configuration);
    EXPECT_EQ(announced, 1);
    model->deleteItemAlertConfiguration.set(std::nullopt);
    // Going from a value to no value is a real change, so the count moves from 1 to 2.
    EXPECT_EQ(announced, 2);
}

TEST_F(MultipleItemsDetailsTest, ViewShowsEachStateAndDeletesTheConfirmedItems) {
    Inspector networks(VXMultipleItemsDetailsView{VXMultipleItemsDetailsModel::make({id(home), id(office)}, VXItemDetailsContext::wifi)});
    EXPECT_EQ(networks.byId("MultipleSelectionTitle").text(), "2 Networks Selected");

    Inspector single(VXMultipleItemsDetailsView{VXMultipleItemsDetailsModel::make({id(home)}, VXItemDetailsContext::accountsList)});
    EXPECT_EQ(single.byId("WiFiHeader").byId("TitleText").text(), "Home");
    // The network's password must not appear anywhere in the pane when it first opens.
    EXPECT_FALSE(single.byText("wifi-secret").exists());

    Inspector account(VXMultipleItemsDetailsView{VXMultipleItemsDetailsModel::make({id(alice)}, VXItemDetailsContext::accountsList)});
    EXPECT_TRUE(account.byId("UserNameField").byText("alice").exists());
    EXPECT_FALSE(account.byId("DoneButton").exists());  // embedded, not a sheet

    Inspector nothing(VXMultipleItemsDetailsView{VXMultipleItemsDetailsModel::make({}, VXItemDetailsContext::accountsList)});
    EXPECT_TRUE(nothing.byId("SeamlessToolbarItemPlaceholder").exists());

    auto model = VXMultipleItemsDetailsModel::make({id(alice), id(bob)}, VXItemDetailsContext::accountsList);
    Inspector ui(VXMultipleItemsDetailsView{model});
    EXPECT_EQ(ui.byId("MultipleSelectionTitle").text(), "2 Items Selected");
    // The first round is cancelled and must leave the store untouched. The second starts again
    // from the button, which shows that cancelling does not block a later deletion.
    ASSERT_TRUE(ui.byId("DeleteButton").press());
    ASSERT_TRUE(ui.byText("Cancel").press());
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->deleted.empty());
    ASSERT_TRUE(ui.byId("DeleteButton").press());
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    scheduler.runUntilIdle();
    ASSERT_EQ(store->deleted.size(), 1u);
    // The selection is made of item ids, but the store receives plain account ids, both in one
    // batch. Comparing them as sets leaves their order open.
    EXPECT_EQ(std::set<std::string>(store->deleted[0].begin(), store->deleted[0].end()), (std::set<std::string>{alice.id(), bob.id()}));
}

}  // namespace
