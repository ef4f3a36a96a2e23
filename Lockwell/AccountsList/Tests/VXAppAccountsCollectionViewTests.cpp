// The rows of a run of items: the delete action of one row, dragging, reuse kinds and the
// joined network's mark.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

// Rows show their sites' icons: the test makes no icon controller, so nothing is fetched.
class CollectionViewTest : public AccountStoreFixture {
protected:
    // Being a fixture member, the override is in place before a test body builds its first view,
    // and it lasts for the whole test.
    VXDependencyStoreProxy::Scope noIcons{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountIconController, std::shared_ptr<_HZPasswordManagerIconController>())};
};
using Configuration = VXAppAccountsListModel::Configuration;

// Sets just the identifier and the network name; the other fields keep their defaults, so two
// networks made here differ in nothing else.
VXWiFiNetwork savedNetwork(std::string id, std::string ssid) {
    VXWiFiNetwork made;
    made.id = {std::move(id)};
    made.ssid = std::move(ssid);
    return made;
}

}  // namespace

TEST_F(CollectionViewTest, DeletingFromARowAsksToConfirmThatItemAloneAndRowsDragOnlyAccounts) {
    auto model = VXAppAccountsListModel::makeStandalone(Configuration::all(), store);
    auto una = save("una", "una.example");
    auto vic = save("vic", "vic.example");
    const VXWiFiNetwork home = savedNetwork("home", "Home Network");
    auto items = std::make_shared<const std::vector<VXItem>>(std::vector<VXItem>{VXItem(una), VXItem(vic), VXItem(home)});
    // Both accounts are selected on purpose. A row's delete that worked on the selection would ask
    // about two items, and the size check on the confirmation below would catch it.
    model->selectedItemIDs.set({VXItem::ID::account(una.id()), VXItem::ID::account(vic.id())});
    Inspector ui(VXAppAccountsCollectionView{items, "", model, nullptr});

    // The children come in the order of the items: una at 0, vic at 1 and the network at 2. The
    // indexes below rely on this.
    const auto rows = ui.byKind(Kind::forEach).children();
    ASSERT_EQ(rows.size(), 3u);
    const auto swipe = rows[1].swipeActions();
    ASSERT_EQ(swipe.size(), 1u);
    EXPECT_EQ(swipe[0].byId("TrashCanButton").text(), "Delete");
    // Pressing the button leaves a request in the model, keyed by the place that shows the dialog.
    // The entry must sit under the list placement and hold vic, the row pressed, although una is
    // selected too.
    ASSERT_TRUE(swipe[0].byId("TrashCanButton").press());
    const auto confirmations = model->deleteItemsAlertConfiguration.get();
    ASSERT_EQ(confirmations.size(), 1u);
    ASSERT_TRUE(confirmations.count(VXConfirmationDialogPlacement::list));
    const auto& confirmation = confirmations.at(VXConfirmationDialogPlacement::list);
    ASSERT_EQ(confirmation.items.size(), 1u);
    EXPECT_EQ(confirmation.items[0].id(), VXItem::ID::account(vic.id()));

    // The drag modifier is looked up on the account row inside the list's child, and its payload
    // must be the transfer item made from una's own identifier.
    const auto* drag = rows[0].byType<VXAccountRow>()->modifier(ModKind::draggable);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->as<AnyTag>(), AnyTag(VXDraggableAccount{una.id()}.transferItem()));
    NodeRef wifiRow = rows[2].byType<VXWiFiNetworkRow>();
    ASSERT_TRUE(wifiRow);
    // Both the network row and the child around it are checked, since a drag attached at either
    // level would make the network draggable.
    EXPECT_EQ(wifiRow->modifier(ModKind::draggable), nullptr);
    EXPECT_EQ(rows[2]->modifier(ModKind::draggable), nullptr);
    EXPECT_EQ(rows[2].style("reuseIdentifier"), AnyTag(100));
    EXPECT_EQ(rows[0].style("reuseIdentifier"), AnyTag(0));
}

TEST_F(CollectionViewTest, TheJoinedNetworkIsMarkedAsTheStoreFollowsIt) {
    auto model = VXAppAccountsListModel::makeStandalone(Configuration::wifi(), store);
    const VXWiFiNetwork home = savedNetwork("home", "Home Network"), cafe = savedNetwork("cafe", "Cafe Network");
    auto wifi = VXWiFiNetworksStoreTestAccess::make({home, cafe});
    // The joined network is set before the view is built, so the first pair of checks covers the
    // initial state and the later pair covers a change.
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, home);
    auto items = std::make_shared<const std::vector<VXItem>>(std::vector<VXItem>{VXItem(home), VXItem(cafe)});
    Inspector ui(VXAppAccountsCollectionView{items, "", model, wifi});
    // A joined network's row says so in its subtitle.
    auto active = [&](std::size_t row) {
        const VXWiFiNetwork& shown = row == 0 ? home : cafe;
        // The rows are fetched anew on each call, so the answer reflects the latest update. The
        // size check comes first and keeps the index in range.
        const auto rows = ui.byKind(Kind::forEach).children();
        return rows.size() == 2 && static_cast<bool>(rows[row].byText(shown.userVisibleType(true)));
    };
    EXPECT_TRUE(active(0));
    EXPECT_FALSE(active(1));
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, cafe);
    // The tree is brought up to date before the rows are read again. The mark must then have moved
    // from row 0 to row 1, not merely appeared on a second row.
    ui.update();
    EXPECT_FALSE(active(0));
    EXPECT_TRUE(active(1));
    Inspector none(VXAppAccountsCollectionView{std::make_shared<const std::vector<VXItem>>(), "", model, wifi});
    EXPECT_TRUE(none.byKind(Kind::forEach).children().empty());
}

TEST_F(CollectionViewTest, ARowIsReusedAmongRowsOfItsGroupAndRecommendationKind) {
    using Status = VXSecurityRecommendation::Status;
    const VXAccount plain = save("una", "una.example");
    // The account is taken by value, so plain and grouped keep their own state and can be used
    // again in other cases.
    auto withStatus = [&](VXAccount account, Status status) {
        account.securityRecommendation = VXSecurityRecommendationTestAccess::withStatus(account.id(), account.savedAccount(), status);
        return account;
    };
    const VXAccount grouped = LockwellMockEnvironment::makeMockAccount(1, "shared.example", std::string("group1"));
    struct Case {
        const char* what;
        VXItem item;
        int kind;
    };
    // For accounts the kinds add up: 1 for a group, 2 for high priority, 4 for standard. A grouped
    // account with a standard recommendation is thus 1 + 4 = 5. Hidden and resolved add nothing,
    // and a network has 100, apart from these sums.
    for (const Case& c : {Case{"plain", VXItem(plain), 0}, Case{"in a group", VXItem(grouped), 1},
                          Case{"high priority", VXItem(withStatus(plain, Status::highPriority)), 2},
                          Case{"standard", VXItem(withStatus(plain, Status::standard)), 4},
                          Case{"hidden", VXItem(withStatus(plain, Status::hidden)), 0},
                          Case{"resolved", VXItem(withStatus(plain, Status::resolved)), 0},
                          Case{"in a group, standard", VXItem(withStatus(grouped, Status::standard)), 5},
                          Case{"network", VXItem(savedNetwork("home", "Home Network")), 100}}) {
        EXPECT_EQ(c.item.rowReuseKind(), c.kind) << c.what;
    }
}
