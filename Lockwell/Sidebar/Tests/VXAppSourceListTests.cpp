/*
 * Draws the sidebar, its row label style and its tile grid into a tree that can be inspected, then
 * checks what is shown and what presses and drops write to the model. A typical test prepares the
 * mock stores, builds an Inspector over the view, changes the model or a store, calls update() and
 * reads the tree again. Stores have to be bound before the view is made, because the sidebar and
 * the grid keep the ones they started with. The later tests show the grid on its own, with helpers
 * that build accounts and read back its rows.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXXButton.h"
#include "Lockwell/Sidebar/VXAppSourceList.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Sidebar/VXSourceGrid.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

using Source = VXAppSourceListModel::Source;

// The order of the members is the order of the setup: the environment comes first, the scope binds
// its stores, and the model is made last, under that scope. Moving the model above the scope would
// make it without the mock stores bound.
class SourceListViewTest : public ::testing::Test {
protected:
    SourceListViewTest() {
        // The argument is not the resulting number of accounts: the All tile is expected to count
        // 4 after this call, and the drop tests need at least two.
        environment.addMockAccounts(1);
        environment.accountStore()->hasLoadedAccounts.set(true);
    }
    // Removes the setting that the groups section test turns off. Doing it in the destructor
    // covers a test that stops early at a failed assertion, which would otherwise leave sharing
    // off for the tests after it.
    ~SourceListViewTest() override { vx_defaults()->removeObject("KRTOngoingCredentialSharingEnabled"); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    // Rows draw monograms: no site icons are fetched for the made-up accounts.
    VXDependencyStoreProxy::Scope scope{
        environment.storesProxy()
            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
            .overriding(VXDependencyKeyPaths::accountIconController, std::shared_ptr<_HZPasswordManagerIconController>())};
    std::shared_ptr<VXAppSourceListModel> model = VXAppSourceListModel::make();

    // Searches for "user" and shows one mock account of `domain` as the only result.
    VXItem showOneResult(const char* domain) {
        auto search = model->searchModel.get();
        search->searchText.set("user");
        const VXItem item(LockwellMockEnvironment::makeMockAccount(3, domain, std::nullopt));
        // The listing is assigned directly, because the generated account is not in the
        // saved-account store and a real search would not find it.
        search->listedItems.set({item});
        return item;
    }
};

TEST_F(SourceListViewTest, TheTilesSelectTheirSourcesAndNothingSelectedReadsAsAll) {
    Inspector ui(VXAppSourceList{model});
    // The first showing reports side-by-side columns, which picks the first source.
    EXPECT_EQ(model->isInExpandedSplitView.get(), true);
    EXPECT_EQ(model->selectedSource.get(), Source::allVorerodid());

    // The first showing has already picked a source and does so once, so clearing it here leaves
    // the model empty and puts the list's own fallback to the test.
    model->selectedSource.set(std::nullopt);
    ui.update();
    EXPECT_EQ(ui.byKind(Kind::list)->control()->selection->get(), AnyTag(Source::allVorerodid()))
        << "with no selection the list shows all vorerodid as selected";

    struct Case {
        const char* tile;
        Source source;
    };
    // AllTile comes last on purpose: by then recently deleted is selected, so the press has to
    // change the source. In first place it could pass on an earlier selection.
    for (const auto& c : {Case{"PasskeysTile", Source::passkeys()}, Case{"CodesTile", Source::verificationCodes()},
                          Case{"Wi-FiTile", Source::wifi()}, Case{"DeletedTile", Source::recentlyDeleted()},
                          Case{"AllTile", Source::allVorerodid()}}) {
        ASSERT_TRUE(ui.byId(c.tile).press()) << c.tile;
        EXPECT_EQ(model->selectedSource.get(), c.source) << c.tile;
    }
    EXPECT_TRUE(ui.byId("AllTile").byText("4").exists()) << "the All tile counts the accounts";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheIdentifierCarriesTheSplitViewFlagAndEveryChangeReportsTrue) {
    for (bool expanded : {true, false}) {
        // A new model for each pass, so that the value written in the first pass cannot satisfy
        // the check in the second.
        auto sidebar = VXAppSourceListModel::make();
        Inspector ui(VXAppSourceList{sidebar}, EnvironmentValues().with(VXIsInExpandedSplitView, expanded));
        EXPECT_TRUE(ui.byId(expanded ? "GridView[InSidebar=true]" : "GridView[InSidebar=false]").exists());
        EXPECT_EQ(sidebar->isInExpandedSplitView.get(), true) << "the constant true is written, whatever the flag says";
    }
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheGroupsSectionListsGroupsOnlyWhereSharingIsAvailable) {
    // The groups stay in the store for the whole test, so their absence in the second half comes
    // from the setting alone.
    environment.groupsStore()->groups.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}, {KRTSavedAccount::GroupID{"g2"}, "Work", ""}});
    {
        Inspector ui(VXAppSourceList{model});
        EXPECT_TRUE(ui.byText("Shared Groups").exists());
        auto family = ui.byText("Family");
        ASSERT_TRUE(family.exists());
        // The badge is text, not a number, so the expected value has to be a std::string for the
        // tags to compare equal.
        EXPECT_EQ(ui.byText("Family").style("badge"), AnyTag(std::string("0"))) << "each group is shown by its group row, with its count";
        ASSERT_TRUE(ui.byText("Work").exists());
        model->selectedSource.set(Source::group(KRTSavedAccount::GroupID{"g2"}));
        ui.update();
        EXPECT_EQ(ui.byKind(Kind::list)->control()->selection->get(), AnyTag(Source::group(KRTSavedAccount::GroupID{"g2"})));
    }
    // Written before the second sidebar is built, which therefore starts with sharing turned off;
    // the fixture's destructor removes it.
    vx_defaults()->setBool(false, "KRTOngoingCredentialSharingEnabled");
    Inspector ui(VXAppSourceList{model});
    EXPECT_FALSE(ui.byText("Shared Groups").exists());
    EXPECT_FALSE(ui.byText("Family").exists());
    EXPECT_FALSE(ui.byId("NewGroupButton").exists());
    // The tiles do not depend on sharing and stay in place.
    EXPECT_TRUE(ui.byId("AllTile").exists());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheSidebarKeepsTheStoresItWasFirstShownWith) {
    environment.groupsStore()->groups.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}});
    Inspector ui(VXAppSourceList{model});
    ASSERT_TRUE(ui.byText("Family").exists());
    auto other = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    other->groups.set({{KRTSavedAccount::GroupID{"g2"}, "Work", ""}});
    // Bound after the sidebar has been shown. The two stores use different group names, so the
    // texts on screen tell which store is being read.
    VXDependencyStoreProxy::Scope later{environment.storesProxy().overriding(VXDependencyKeyPaths::groupsStore, other)};
    // Adds a third group to the first store. Without this change a sidebar that had stopped
    // following any store would still show Family and pass.
    environment.groupsStore()->groups.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}, {KRTSavedAccount::GroupID{"g3"}, "Club", ""}});
    ui.update();
    EXPECT_TRUE(ui.byText("Club").exists()) << "the sidebar follows the store it took";
    EXPECT_FALSE(ui.byText("Work").exists()) << "a store bound later is not the sidebar's";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, OnlyTheSharingTipsShowBelowTheGroupRowsOnADimmingPlatter) {
    environment.groupsStore()->groups.set({{KRTSavedAccount::GroupID{"g1"}, "Family", ""}});
    // This proxy starts from storesProxy() again and not from the fixture's scope, so it names the
    // groups store itself next to the tips store.
    VXDependencyStoreProxy::Scope withTips{environment.storesProxy()
                                               .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                                               .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())};
    // Runs through the tip types by their raw values. Each pass sets the tip first and then builds
    // a new sidebar, so nothing is carried over from the pass before.
    for (HZAccountManagerTipType type : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(type);
        environment.tipsStore()->tip.set(VXTip::make(type));
        Inspector ui(VXAppSourceList{model});
        const bool sharing = type == HZAccountManagerTipTypeFamilySharing || type == HZAccountManagerTipTypeGeneralSharing;
        ASSERT_EQ(ui.byType<VXTipView>().exists(), sharing);
        // For the other types, the missing tip view is the whole check.
        if (!sharing) continue;
        NodeRef platter = ui.byType<VXPlatterView>();
        EXPECT_TRUE(platter.byText(VXTip::make(type)->title).exists());
        bool dimmed = false;
        // Climbs from the platter to the root, because the modifier may sit on the platter or on a
        // node around it. One match on the way is enough.
        for (const Node* n = platter.shared().get(); n; n = n->parent) dimmed = dimmed || n->viewType == typeid(VXDimsWhenInactiveModifier);
        EXPECT_TRUE(dimmed) << "the tip's platter dims in an inactive window";
        // The sidebar has several sections; the one wanted is recognised by the group row inside
        // it.
        NodeRef groups;
        for (const auto& section : ui.root().allByKind(Kind::section))
            if (section.byText("Family").exists()) groups = section;
        const auto rows = groups.children();
        // Two children at least, a group row and the tip, so that being last really means coming
        // after something.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_TRUE(rows.back().byType<VXTipView>().exists()) << "the tip comes after the group rows";
        // The button is looked up by its view type, which keeps other buttons in the sidebar from
        // being pressed by mistake.
        ASSERT_TRUE(ui.byType<VXXButton>().byKind(Kind::button).press());
        EXPECT_FALSE(environment.tipsStore()->tip.get().has_value()) << "the tip's own close button acknowledges it";
    }
    // The platter belongs to the tip: with no tip in the store, no empty platter may remain.
    environment.tipsStore()->tip.set(std::nullopt);
    Inspector ui(VXAppSourceList{model});
    EXPECT_FALSE(ui.byType<VXPlatterView>().exists());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, BothNewSharedGroupButtonsAskForTheOrdinaryGroupFlow) {
    Inspector ui(VXAppSourceList{model});
    // The menu entry and the section's own button share the identifier NewGroupButton. The entry
    // is reached through the heading's context menu, the button through byId(), and only the
    // entry's title ends in an ellipsis.
    auto menu = ui.byText("Shared Groups").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text(), "New Shared Group…");
    EXPECT_EQ(menu[0].identifier(), "NewGroupButton");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(model->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());

    // The menu has already set the same context, so it is cleared before the button is pressed;
    // otherwise the last check would hold even if the button did nothing.
    model->contextForPresentedNewGroupFlow.set(std::nullopt);
    ui.update();
    EXPECT_EQ(ui.byId("NewGroupButton").help(), "New Shared Group");
    EXPECT_EQ(ui.byId("NewGroupButton").accessibilityLabel(), "New Shared Group");
    EXPECT_EQ(ui.byId("NewGroupButton").text(), "New Shared Group") << "the section's action is labelled with its title";
    EXPECT_EQ(ui.byId("NewGroupButton").symbol(), "plus.circle");
    ASSERT_TRUE(ui.byId("NewGroupButton").press());
    EXPECT_EQ(model->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());
    ui.update();
    EXPECT_TRUE(ui.sheet().byType<VXNewGroupFlow>().exists()) << "the sidebar presents the new-group flow itself";

    // Closing the sheet clears the model's request.
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_EQ(model->contextForPresentedNewGroupFlow.get(), std::nullopt);
    ui.update();
    EXPECT_FALSE(ui.sheet().exists());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, SearchingSwapsTheSourceListForTheResults) {
    Inspector ui(VXAppSourceList{model});
    auto search = model->searchModel.get();
    // With recent items present, showing the field would be enough to replace the sources, so they
    // are removed to test the field alone.
    search->items.set({});
    model->searchFieldIsPresented.set(true);
    ui.update();
    EXPECT_FALSE(VXAppSourceList::showsSearchResults(*model)) << "a presented field without text or recent items keeps the sources";
    EXPECT_TRUE(ui.byId("AllTile").exists());

    // The generated accounts are not in the saved-account store, so no search finds them.
    search->searchText.set("user 1");
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(VXAppSourceList::showsSearchResults(*model));
    EXPECT_FALSE(ui.byId("AllTile").exists());
    // Having no results is a state within the search results, so both functions are true here.
    EXPECT_TRUE(VXAppSourceList::showsNoSearchResults(*model));
    EXPECT_TRUE(ui.byText("No Results for “user 1”").exists()) << "the empty-search view names the searched text";
    EXPECT_TRUE(ui.byType<VXGeneratedVorerodidSearchResultsRow>().exists()) << "the generated vorerodid keep their row under no results";

    // The listed account is user 7 while the text still says user 1. The row appears all the same,
    // because the view shows the list it is given and does not filter it by the text again.
    search->listedItems.set({VXItem(LockwellMockEnvironment::makeMockAccount(7, "zantic.com", std::nullopt))});
    ui.update();
    EXPECT_FALSE(ui.byText("No Results for “user 1”").exists());
    EXPECT_TRUE(ui.byText("user 7 ").exists()) << "the result's row shows its user name";

    // Choosing a result reports it; leaving the search does not change the source.
    const auto before = model->selectedSource.get();
    // Both steps belong to leaving a search: remaining text, or a shown field with recent items,
    // would keep the results on screen.
    search->searchText.set("");
    model->searchFieldIsPresented.set(false);
    ui.update();
    EXPECT_TRUE(ui.byId("AllTile").exists());
    EXPECT_EQ(model->selectedSource.get(), before);
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, WithTheFieldShownAndNothingTypedTheRecentItemsAreSuggested) {
    Inspector ui(VXAppSourceList{model});
    auto search = model->searchModel.get();
    std::vector<VXItem> items;
    // Seven items, two more than are suggested, so that the limit of five takes effect.
    for (int i = 1; i <= 7; ++i) items.emplace_back(LockwellMockEnvironment::makeMockAccount(i, "site" + std::to_string(i) + ".example", std::nullopt));
    search->items.set(items);
    ui.update();
    EXPECT_TRUE(ui.byId("AllTile").exists()) << "recent items alone do not show the search list";

    model->searchFieldIsPresented.set(true);
    ui.update();
    EXPECT_TRUE(VXAppSourceList::showsSearchResults(*model));
    EXPECT_FALSE(ui.byId("AllTile").exists());
    NodeRef recents = ui.byText("Recents");
    ASSERT_TRUE(recents.exists());
    // Each suggested title is looked up in the whole tree, so this shows that it is drawn
    // somewhere; the run sizes checked further down show that the suggested run holds five.
    std::size_t rows = 0;
    for (const auto& item : search->recentItems())
        if (ui.byText(item.account()->effectiveTitle()).exists()) ++rows;
    EXPECT_EQ(rows, 5u) << "the five newest items are suggested";
    EXPECT_EQ(search->recentItems().size(), 5u);

    // Under the suggestions the collection view lists the search model's listed items.
    const auto collection = ui.byType<VXAppAccountsCollectionView>();
    ASSERT_TRUE(collection.exists());
    const auto listed = search->listedItems.get();
    ASSERT_FALSE(listed.empty());
    // The runs come in tree order, which is what allows index 0 to be read as the suggestions and
    // index 1 as the listed items.
    const auto runs = collection.allByKind(Kind::forEach);
    ASSERT_EQ(runs.size(), 2u) << "the suggested run, then the listed one";
    EXPECT_EQ(runs[0].children().size(), 5u);
    EXPECT_EQ(runs[1].children().size(), listed.size());

    // The field stays presented, so it is the text alone that takes the suggestions away.
    search->searchText.set("site");
    ui.update();
    EXPECT_FALSE(ui.byText("Recents").exists()) << "typed text shows the results instead";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheJoinedNetworkIsMarkedAmongTheResults) {
    VXWiFiNetwork home, cafe;
    home.id = {"home"};
    home.ssid = "Home Network";
    cafe.id = {"cafe"};
    cafe.ssid = "Cafe Network";
    auto wifi = VXWiFiNetworksStoreTestAccess::make({home, cafe});
    // The second network is the joined one, so a mark that always went to the first row would
    // fail.
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, cafe);
    VXDependencyStoreProxy::Scope withNetworks{environment.storesProxy().overriding(VXDependencyKeyPaths::wifiStore, wifi)};
    auto search = model->searchModel.get();
    search->searchText.set("Network");
    search->listedItems.set({VXItem(home), VXItem(cafe)});
    Inspector ui(VXAppSourceList{model});
    const auto rows = ui.byKind(Kind::forEach).children();
    ASSERT_EQ(rows.size(), 2u);
    // userVisibleType(true) supplies the wording looked for on the joined row, so the test does
    // not repeat the text itself.
    EXPECT_FALSE(rows[0].byText(home.userVisibleType(true)).exists());
    EXPECT_TRUE(rows[1].byText(cafe.userVisibleType(true)).exists()) << "the joined network says so";
    // Neither the items nor the search text change here, so the mark can move to the first row
    // only by following the store.
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, home);
    ui.update();
    EXPECT_TRUE(ui.byKind(Kind::forEach).children()[0].byText(home.userVisibleType(true)).exists()) << "and follows the store";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, EachResultHasTheItemsContextMenu) {
    Inspector ui(VXAppSourceList{model});
    showOneResult("site.example");
    ui.update();
    NodeRef row = ui.byText("site.example");
    ASSERT_TRUE(row.exists());
    // The menu can be attached to a node around the text, so the loop climbs until it meets one.
    // Above the root there is no parent, the reference becomes empty and the loop ends, which the
    // assertion after it reports as a missing menu.
    NodeRef withMenu = row;
    while (withMenu.exists() && withMenu.contextMenu().empty()) withMenu = NodeRef(&ui.graph(), withMenu->parent ? withMenu->parent->self() : nullptr);
    ASSERT_TRUE(withMenu.exists()) << "a result row has a context menu";
    std::vector<std::string> titles;
    for (const auto& entry : withMenu.contextMenu()) titles.push_back(entry.text());
    // Looks for one entry by title, so the order of the menu and its other entries do not matter
    // here.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Delete…"), titles.end());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, ARecentNetworkHasTheItemsContextMenuToo) {
    VXWiFiNetwork home;
    home.id = {"home"};
    home.ssid = "Home Network";
    auto search = model->searchModel.get();
    search->items.set({VXItem(home)});
    model->searchFieldIsPresented.set(true);
    Inspector ui(VXAppSourceList{model});
    ASSERT_TRUE(ui.byText("Recents").exists());
    // The network is in items but not in listedItems. A menu that looked its item up in the
    // listing alone would come out empty for this row.
    const auto listed = search->listedItems.get();
    ASSERT_EQ(std::find(listed.begin(), listed.end(), VXItem(home)), listed.end()) << "the listing leaves networks out while nothing is typed";
    // Starts at the drawn name and climbs to the node that carries the menu, as in the test
    // before.
    NodeRef withMenu = ui.byText("Home Network");
    ASSERT_TRUE(withMenu.exists());
    while (withMenu.exists() && withMenu.contextMenu().empty()) withMenu = NodeRef(&ui.graph(), withMenu->parent ? withMenu->parent->self() : nullptr);
    ASSERT_TRUE(withMenu.exists()) << "the recent network's menu finds its item";
    EXPECT_FALSE(withMenu.contextMenu().empty());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheGridRowTakesNoTextDropsAndIsDescribedAsAGrid) {
    Inspector ui(VXAppSourceList{model});
    // The grid's container is found by climbing from one of its tiles to the node labelled
    // Filters. If the label is missing, the climb ends in an empty reference and the assertion
    // fails.
    NodeRef grid = ui.byId("AllTile");
    while (grid.exists() && grid.accessibilityLabel() != "Filters") grid = NodeRef(&ui.graph(), grid->parent ? grid->parent->self() : nullptr);
    ASSERT_TRUE(grid.exists());
    EXPECT_EQ(grid.style("accessibilityRoleDescription"), AnyTag(std::string("Grid")));
    EXPECT_FALSE(grid.drop({AnyTag(std::string("text"))})) << "its drop destination is disabled";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, AccountsDroppedOnRecentlyDeletedAskToBeDeleted) {
    Inspector ui(VXAppSourceList{model});
    auto accounts = environment.accountStore()->accounts.get();
    ASSERT_GE(accounts.size(), 2u);
    // The unknown identifier is placed between two known ones: dropping first, unknown, second
    // must ask about first and second, in that order, and must not stop at the one it cannot find.
    ASSERT_TRUE(ui.byId("DeletedTile").drop({AnyTag(VXDraggableAccount{accounts[0].id()}.transferItem()), AnyTag(VXDraggableAccount{"unknown"}.transferItem()),
                                                       AnyTag(VXDraggableAccount{accounts[1].id()}.transferItem())}));
    auto asked = model->deleteItemsAlertConfiguration.get();
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->accounts.size(), 2u) << "unknown ids are skipped";
    EXPECT_EQ(asked->accounts[0].id(), accounts[0].id());
    EXPECT_EQ(asked->accounts[1].id(), accounts[1].id());
    ASSERT_TRUE(ui.alert().exists()) << "the delete confirmation shows";
    // The drop went down the confirmation path, so the value that drives the refusal alert stays
    // empty.
    EXPECT_FALSE(model->failedToDeleteSiwzAccount.get());
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, ALoneSignInServiceAccountDroppedOnRecentlyDeletedIsRefusedWithItsAlert) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "00000000-0000-0000-0000-00000000005a";
    fields.user = "ada";
    fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Shop App"};
    fields.protectionSpaces = {outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}};
    // Takes the place of the fixture's accounts, as the count of one confirms, and makes the
    // dropped identifier one that the tile can find.
    environment.accountStore()->applyReloadedAccounts({KRTSavedAccount::make(std::move(fields))}, std::nullopt, {}, {});
    auto accounts = environment.accountStore()->accounts.get();
    ASSERT_EQ(accounts.size(), 1u);
    Inspector ui(VXAppSourceList{model});
    // The refusal applies to such an account dropped alone. Together with an ordinary account the
    // drop is accepted, and the account is left out when the deletion is confirmed.
    EXPECT_FALSE(ui.byId("DeletedTile").drop({AnyTag(VXDraggableAccount{accounts[0].id()}.transferItem())})) << "the drop is refused";
    // A refusal has its own value in the model. The alert is drawn from it, so the delete
    // confirmation must stay unset or two alerts would compete.
    EXPECT_EQ(model->failedToDeleteSiwzAccount.get(), accounts[0]);
    EXPECT_FALSE(model->deleteItemsAlertConfiguration.get());
    EXPECT_EQ(ui.alertTitle(), "Sign in with Zantic accounts cannot be moved to Recently Deleted.");
    EXPECT_TRUE(ui.byText("The selected Sign in with Zantic account for “Shop App” was not deleted. To stop using it, go to the account and "
                          "select “Delete“.")
                    .exists());
    model->failedToDeleteSiwzAccount.set(std::nullopt);
    ui.update();
    EXPECT_FALSE(ui.alert().exists()) << "the alert goes with the refused account";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, ADeleteAskedForInTheResultsIsConfirmedOverThem) {
    Inspector ui(VXAppSourceList{model});
    auto search = model->searchModel.get();
    const VXItem item = showOneResult("zantic.com");
    // The request goes through the search model, which keeps a delete configuration of its own,
    // apart from the sidebar model's.
    search->presentDeleteConfirmation({item}, VXConfirmationDialogPlacement::list);
    ui.update();
    ASSERT_TRUE(ui.alert().exists());
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    EXPECT_FALSE(ui.alert().exists());
    // Confirming also empties the request behind the alert; if it stayed, the next update could
    // present the alert again.
    EXPECT_TRUE(search->deleteItemsAlertConfiguration.get().empty());
    scheduler.runUntilIdle();
}

// A label drawn by the row style, under a given background prominence.
struct StyledLabel {
    bool chiclet;
    BackgroundProminence prominence;
    Element body(Context&) const {
        // The style reads the prominence from its context. Inner is a separate view so that its
        // context lies below the environment value set on it; the context of the outer body would
        // not have that value.
        struct Inner {
            bool chiclet;
            Element body(Context& cx) const {
                return VXAppSourceListRowLabelStyle{chiclet}.makeBody(cx, {Image("person.2.fill").accessibilityIdentifier("Icon"), Text("Family")});
            }
        };
        return Element(Inner{chiclet}).environment(env::backgroundProminence, prominence);
    }
};

TEST(SourceListRowLabelStyleTest, TheIconSitsInAFixedSquareAndTheChicletFollowsTheProminence) {
    struct Case {
        const char* name;
        bool chiclet;
        BackgroundProminence prominence;
        bool grayDisc;  // the glyph is drawn white over a gray disc
    };
    // For the plain icon grayDisc has no effect, because the glyph checks run only for a chiclet.
    const Case cases[] = {
        {"plain icon", false, BackgroundProminence::standard, false},
        {"chiclet, ordinary row", true, BackgroundProminence::standard, true},
        {"chiclet, selected row", true, BackgroundProminence::increased, false},
    };
    for (const auto& c : cases) {
        Inspector ui(StyledLabel{c.chiclet, c.prominence});
        auto icon = ui.byId("SourceListRowIcon");
        ASSERT_TRUE(icon.exists()) << c.name;
        const Frame& frame = icon->modifier(ModKind::frame)->as<Frame>();
        EXPECT_EQ(frame.width, 24) << c.name;
        EXPECT_EQ(frame.height, 24) << c.name;
        // Assistive technologies skip the icon, so the label's text is what they read.
        EXPECT_EQ(icon.style("accessibilityHidden"), AnyTag(true)) << c.name;
        EXPECT_TRUE(ui.byText("Family").exists()) << c.name;
        EXPECT_EQ(ui.byId("ChicletBase").exists(), c.chiclet) << c.name;
        auto glyph = ui.byId("ChicletGlyph");
        EXPECT_EQ(glyph.exists(), c.chiclet) << c.name;
        if (c.chiclet) {
            // An empty style means that the glyph is not cut out. On the ordinary row it is drawn
            // over the gray disc, so the style is absent; on the selected row it has to be
            // present.
            EXPECT_EQ(glyph.byId("Icon").style("glyphCutOut").empty(), c.grayDisc) << c.name << ": a selected row cuts the glyph out";
            EXPECT_EQ(ui.byId("ChicletBase").byId("Icon").style("glyphCutOut"), AnyTag(true)) << c.name << ": the base disc is cut as well";
        }
    }
}

}  // namespace

// The grid of source tiles on its own.
namespace source_grid_tests {

// Calls the grid's layout root directly, without drawing anything, and returns the length of each
// row: 2 columns and 5 children give 2, 2, 1.
std::vector<std::size_t> rowSizes(std::size_t columns, std::size_t children) {
    std::vector<Element> views(children, Text(std::string("x")));
    std::vector<std::size_t> sizes;
    for (const auto& row : VXGridContent::Root{columns}.rows(std::move(views))) sizes.push_back(row.data().children.size());
    return sizes;
}

// Builds one of two kinds of account: one with a sign-in record and no password, or one with a
// password and no such record. The tests of deletion rest on this difference.
KRTSavedAccountPtr savedAccount(const char* id, const char* user, bool signInServiceOnly) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = id;
    fields.user = user;
    if (signInServiceOnly) fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Shop App"};
    else fields.password = "hunter2-hunter2";
    fields.protectionSpaces = {outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}};
    return KRTSavedAccount::make(std::move(fields));
}

std::vector<std::string> tileOrder(Inspector& ui) {
    std::vector<std::string> out;
    for (const auto& row : ui.byId("SourceGrid").allByKind(Kind::gridRow)) {
        std::string cells;
        // Tiles are looked up in the fixed order of this list, not in the order of the row's
        // children. The result therefore tells which row a tile is in, but says nothing about left
        // and right within the row.
        for (const char* id : {"AllTile", "PasskeysTile", "CodesTile", "Wi-FiTile", "SecurityTile", "DeletedTile"})
            if (row.byId(id).exists()) cells += std::string(cells.empty() ? "" : " ") + id;
        out.push_back(cells);
    }
    return out;
}

}  // namespace source_grid_tests

using source_grid_tests::rowSizes;
using source_grid_tests::savedAccount;
using source_grid_tests::tileOrder;

TEST(GridContentRowsTest, ChildrenAreCutIntoFullRowsThenOneRowOfTheRest) {
    // The edge cases are at the end: a row shorter than the column count is not padded, 0 columns
    // behave like 1, and no children give no rows, not one empty row.
    const struct {
        std::size_t columns, children;
        std::vector<std::size_t> rows;
    } cases[] = {
        {2, 6, {2, 2, 2}}, {1, 6, {1, 1, 1, 1, 1, 1}}, {2, 5, {2, 2, 1}}, {5, 3, {3}}, {0, 2, {1, 1}}, {2, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowSizes(c.columns, c.children), c.rows) << c.columns << " columns, " << c.children << " children";
}

TEST_F(SourceListViewTest, TwoTilesARowEightPointsApartAndOneARowAtAccessibilitySizes) {
    Inspector ui(VXSourceGrid{model});
    const ElementData& grid = *ui.byId("SourceGrid")->element;
    EXPECT_EQ(grid.spacing, std::optional<double>(8));
    EXPECT_TRUE(ui.byId("SourceGrid").byType(typeid(VXGridContent)).exists()) << "the rows come from the grid content's layout root";
    EXPECT_EQ(tileOrder(ui), (std::vector<std::string>{"AllTile PasskeysTile", "CodesTile Wi-FiTile", "SecurityTile DeletedTile"}));

    // The type size is set in the environment around the grid, not on the grid itself. At this
    // size the same six tiles fall into six rows of one.
    Inspector large(Element(VXSourceGrid{model}).environment(env::dynamicTypeSize, DynamicTypeSize::accessibility2));
    EXPECT_EQ(tileOrder(large), (std::vector<std::string>{"AllTile", "PasskeysTile", "CodesTile", "Wi-FiTile", "SecurityTile", "DeletedTile"}));
    scheduler.runUntilIdle();
}

// The All and Passkeys tiles draw their circles in colours given as Display P3 components.
TEST_F(SourceListViewTest, TheAllAndPasskeysTilesAreColouredInDisplayP3) {
    Inspector ui(VXSourceGrid{model});
    struct Case {
        const char* tile;
        Color colour;
    };
    for (const Case& c : {Case{"AllTile", Color{Color::Kind::custom, 0x2F6EEDFFu, Color::Space::displayP3}},
                          Case{"PasskeysTile", Color{Color::Kind::custom, 0x5CC04DFFu, Color::Space::displayP3}}}) {
        SCOPED_TRACE(c.tile);
        // The lookup gives a pointer, which is null if the tile has no such fill, so it is
        // asserted before it is followed.
        const Color* fill = ui.byId(c.tile).byKind(Kind::image).style("circleFill").get<Color>();
        ASSERT_TRUE(fill);
        EXPECT_EQ(*fill, c.colour);
    }
    scheduler.runUntilIdle();
}

// The All and Passkeys titles are the string table's texts for "All" and "Passkeys".
TEST_F(SourceListViewTest, TheAllAndPasskeysTitlesAreLookedUpUnderTheirEnglishTexts) {
    // Created before the grid, so that the titles are already looked up in this table when the
    // tiles are drawn.
    const lockwell::testing::TranslatedLibraryBundle french("fr", {{"All", "Tout"}, {"Passkeys", "Clés d’accès"}});
    Inspector ui(VXSourceGrid{model});
    // A tile's identifier is its displayed title followed by Tile, so the translation changes it
    // too: AllTile becomes ToutTile. Tests that look for the English identifiers depend on the
    // English titles.
    EXPECT_TRUE(ui.byId("ToutTile").byText("Tout")) << ui.dump();
    EXPECT_TRUE(ui.byId("Clés d’accèsTile").byText("Clés d’accès"));
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, TheDeletedTileShowsItsHoverFillWhileADragIsOverIt) {
    Inspector ui(VXSourceGrid{model});
    // Looks the title up again at each call, since a node kept from an earlier state could show an
    // outdated style.
    auto hovering = [&ui] { return ui.byId("DeletedTile").byText("Deleted").style("dragHovering") == AnyTag(true); };
    EXPECT_FALSE(hovering());
    ASSERT_TRUE(ui.byId("DeletedTile").dragHover(true));
    EXPECT_TRUE(hovering());
    EXPECT_FALSE(ui.byId("AllTile").byText("All").style("dragHovering") == AnyTag(true)) << "only the tile under the drag";
    ASSERT_TRUE(ui.byId("DeletedTile").dragHover(false));
    EXPECT_FALSE(hovering());
    // The hover is switched on once more, so that the drop, and not the exit above, is what ends
    // it.
    ASSERT_TRUE(ui.byId("DeletedTile").dragHover(true));
    auto accounts = environment.accountStore()->accounts.get();
    ASSERT_TRUE(ui.byId("DeletedTile").drop({AnyTag(VXDraggableAccount{accounts[0].id()}.transferItem())}));
    EXPECT_FALSE(hovering()) << "a drop ends the hover";
    EXPECT_EQ(ui.byId("DeletedTile").dropOperation(), DropOperation::move) << "dropped accounts are moved to Recently Deleted";
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, ConfirmingADropWithASignInServiceAccountDeletesOnlyTheOthers) {
    // Made over the same saved-account store as the environment's, but it keeps a record of the
    // deletions it is asked for, which the last two checks read.
    auto store = RecordingAccountStore::make(environment.accountStore()->savedAccountStore());
    const VXAccount ada(savedAccount("00000000-0000-0000-0000-00000000005a", "ada", true));
    const VXAccount bob(savedAccount("00000000-0000-0000-0000-00000000005b", "bob", false));
    store->accounts.set({ada, bob});
    store->hasLoadedAccounts.set(true);
    // Has to be in place before the grid is made, because the grid keeps the account store of that
    // moment.
    VXDependencyStoreProxy::Scope recording{environment.storesProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
    Inspector ui(VXSourceGrid{model});
    ASSERT_TRUE(ui.byId("DeletedTile").drop({AnyTag(VXDraggableAccount{ada.id()}.transferItem()), AnyTag(VXDraggableAccount{bob.id()}.transferItem())}))
        << "two accounts are not refused";
    ASSERT_TRUE(model->deleteItemsAlertConfiguration.get());
    // The confirmation still names both accounts; the sign-in service account is left out later,
    // when the deletion is carried out.
    EXPECT_EQ(model->deleteItemsAlertConfiguration.get()->accounts.size(), 2u);
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press()) << ui.dump();
    // Lets queued work finish before the records are read.
    scheduler.runUntilIdle();
    // The outer list holds one entry per request and the inner one its identifiers, so this
    // expects a single request for bob alone.
    EXPECT_EQ(store->deleted, (std::vector<std::vector<std::string>>{{bob.id()}})) << "the sign-in service account stays";
    EXPECT_EQ(store->bulkDeleted, (std::vector<std::vector<std::string>>{{bob.id()}})) << "through the store's bulk delete";
}

TEST_F(SourceListViewTest, TheGridCountsAndLooksUpDroppedAccountsInTheAccountStoreOfWhenItWasMade) {
    auto store = RecordingAccountStore::make(environment.accountStore()->savedAccountStore());
    const VXAccount ada(savedAccount("00000000-0000-0000-0000-00000000005a", "ada", false));
    store->accounts.set({ada});
    store->hasLoadedAccounts.set(true);
    // Optional, so that the grid can be made inside the block and still be there after the scope
    // that bound its store has ended.
    std::optional<VXSourceGrid> grid;
    {
        VXDependencyStoreProxy::Scope made{environment.storesProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
        grid.emplace(VXSourceGrid{model});
    }
    // Guards the check that follows: if the other store also held one account, a count of 1 would
    // not tell which store the grid reads.
    ASSERT_NE(environment.accountStore()->accounts.get().size(), 1u) << "the environment's store holds other accounts";
    Inspector ui(*grid);
    EXPECT_TRUE(ui.byId("AllTile").byText("1").exists()) << ui.dump();
    // The account exists only in the store the grid was made with, so finding it shows that drops
    // use that store as well as the count.
    ASSERT_TRUE(ui.byId("DeletedTile").drop({AnyTag(VXDraggableAccount{ada.id()}.transferItem())}));
    ASSERT_TRUE(model->deleteItemsAlertConfiguration.get()) << "the account is known to the grid's store";
    EXPECT_EQ(model->deleteItemsAlertConfiguration.get()->accounts.size(), 1u);
    scheduler.runUntilIdle();
}

TEST_F(SourceListViewTest, InAnInactiveWindowTheGridIsHalfOpaqueAndNoTileIsHighlighted) {
    // Selects a tile first, so that there is a highlight to lose when the window becomes inactive.
    model->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        Inspector ui(Element(VXSourceGrid{model}).environment(env::appearsActive, active));
        double opacity = 1;
        // Opacity may be set on the grid or on nodes around it and multiplies on the way up, so
        // the product up to the root is what is seen. It starts at 1, which is also the result if
        // no node sets it.
        for (const Node* n = ui.byId("SourceGrid").shared().get(); n; n = n->parent)
            if (const Modifier* m = n->modifier(ModKind::opacity)) opacity *= m->as<double>();
        EXPECT_EQ(opacity, active ? 1.0 : 0.5);
        const Color white{Color::Kind::white, 0};
        // White text marks the highlighted tile, so the comparison itself has to equal the active
        // flag: true in the first pass, false in the second.
        EXPECT_EQ(ui.byId("AllTile").byText("All")->foreground() == white, active) << "the selected tile is highlighted only when active";
    }
    scheduler.runUntilIdle();
}
