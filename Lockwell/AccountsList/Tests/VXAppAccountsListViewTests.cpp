// The main window's accounts list as the user sees it: its title, subtitle and toolbar, its
// date sections, a shared group's header, opening and scrolling.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/Tests/DatedAccount.h"
#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"
#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsListNewPasswordControl.h"
#include "Lockwell/GroupManagement/VXEditGroupFlow.h"
#include "Lockwell/GroupManagement/VXGroupInvitationAcceptanceFlow.h"
#include "Lockwell/AccountsList/VXAppAccountsSortOptionsMenu.h"
#include "Lockwell/AccountsList/VXGroupHeader.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/SelectionPrimaryAction.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

using Model = VXAppAccountsListModel;
using Configuration = Model::Configuration;

// The one group that both stores know: the account store files two accounts under this ID, and the
// groups store gives it its name and members. Another ID, such as "nobody", tests a group that is
// missing from both.
const KRTSavedAccount::GroupID kFamily{"family"};

// The handle is derived from the name, so members with different names also have different handles
// and count as different people.
VXGroupMember member(const std::string& name) {
    VXGroupMember m;
    m.displayName = name;
    m.handleForDisplay = name + "@mail.example";
    m.handle = VXUserHandle{m.handleForDisplay};
    return m;
}

// Reads the style of the group node found by the Inspector. A missing style gives an empty string,
// so a caller cannot tell an absent subtitle from an empty one.
std::string subtitleOf(Inspector& ui) {
    const auto* text = ui.byKind(Kind::group).style("navigationSubtitle").get<std::string>();
    return text ? *text : std::string();
}

// Sets the window's size class and nothing else. Tests that depend on the regular or the compact
// layout pass it; those that leave it out run with the environment's default.
EnvironmentValues window(UserInterfaceSizeClass sizeClass) { return EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional(sizeClass)); }

// The order of the members matters, as they are initialised from top to bottom: the scheduler
// starts at now, the scope publishes stores taken from the environment, and the accounts are dated
// from now. Destruction runs the other way, so the scope ends while the environment whose stores
// it published still exists. Moving a member up or down can break either end.
class AccountsListViewTest : public ::testing::Test {
protected:
    AccountsListViewTest() {
        scheduler.runUntilIdle();  // the stores' own loading first
        // The mock store keeps each scope's accounts in a field of its own and does not derive
        // them from accounts, so all are filled by hand: 3 in all, 1 with passkeys, 3 personal and
        // 2 in the group. The titles and subtitles expected below rest on these numbers.
        store()->accounts.set(accounts);
        store()->accountsWithPasskeys.set({accounts[0]});
        store()->accountsInPersonalVaultring.set(accounts);
        store()->accountsByGroupID.set({{kFamily, {accounts[0], accounts[1]}}});
        VXWiFiNetwork network;
        network.id = {"net-1"};
        network.ssid = "Cafe Network";
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
        environment.groupsStore()->groups.set({VXSharingGroup{kFamily, "Family", "", {member("Ann")}}});
    }
    const std::shared_ptr<VXAccountStoreMock>& store() const { return environment.accountStore(); }
    // Turns positions in accounts into item IDs: 0 is Acorn, 1 is Birch, 2 is Cedar.
    Model::ItemIDs idsOf(std::initializer_list<std::size_t> indexes) const {
        Model::ItemIDs out;
        for (auto i : indexes) out.insert(VXItem(accounts[i]).id());
        return out;
    }

    // In seconds. Birch is dated 3 days back and Cedar 20, which places the three accounts in
    // three different date sections.
    static constexpr double kDay = 86400;
    // A fixed time handed to the scheduler as its clock, so the date sections do not depend on the
    // day the tests are run.
    const outside::Date now = *outside::Date::fromISO8601("2026-01-20T12:00:00Z");
    outside::dispatch::TestScheduler scheduler{now};
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()
                                            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                                            .overriding(VXDependencyKeyPaths::appDefaults, environment.appDefaults())
                                            .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())};
    std::vector<VXAccount> accounts{datedAccount("Acorn", now), datedAccount("Birch", now.addingSeconds(-3 * kDay)),
                                    datedAccount("Cedar", now.addingSeconds(-20 * kDay))};
};

TEST_F(AccountsListViewTest, TheTitleNamesTheSourceAndTheSubtitleCountsWhatIsListed) {
    // Both stores are marked as loaded first, because a list that is still loading shows a loading
    // text where these cases expect a count.
    store()->hasLoadedAccounts.set(true);
    VXWiFiNetworksStoreTestAccess::setLoadedNetworks(*environment.itemStoreManager()->wifiStore(), true);
    struct Case {
        const char* name;
        Configuration configuration;
        std::string searchText;
        std::initializer_list<std::size_t> selected;
        std::string title;
        std::string subtitle;
    };
    // The selected count appears from two items on: {1} leaves "3 Items" alone, {0, 2} adds "2
    // Selected". In the search case two items are selected but nothing matches "zzz", so the
    // subtitle is "0 Items" with no selected part.
    const Case cases[] = {
        {"all", Configuration::all(), "", {}, "All", "3 Items"},
        {"one selected counts alone", Configuration::all(), "", {1}, "All", "3 Items"},
        {"two selected", Configuration::all(), "", {0, 2}, "All", "3 Items, 2 Selected"},
        {"a search", Configuration::all(), "zzz", {0, 1}, "Searching “All”", "0 Items"},
        {"passkeys", Configuration::passkeys(), "", {}, "Passkeys", "1 Passkey"},
        {"mine", Configuration::myVorerodid(), "", {}, "My Vorerodid", "3 Items"},
        {"a group", Configuration::group(kFamily), "", {}, "Family", "2 Items"},
        {"an unknown group", Configuration::group({"nobody"}), "", {}, "", "0 Items"},
        {"networks", Configuration::wifi(), "", {}, "Wi-Fi", "1 Network"},
        {"export", Configuration::exportList(), "", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model::make(c.configuration);
        model->searchText.set(c.searchText);
        model->selectedItemIDs.set(idsOf(c.selected));
        // Finishes whatever the two writes above have scheduled, so the title and subtitle are
        // read from a settled model.
        scheduler.runUntilIdle();
        EXPECT_EQ(VXAppAccountsList::title(*model, environment.groupsStore().get()), c.title);
        EXPECT_EQ(VXAppAccountsList::subtitle(*model), c.subtitle);
    }
    // Selected items hidden by a search do not count.
    auto all = Model::make(Configuration::all());
    // Writes the listing directly, as a search would leave it. Of the two selected items just
    // Acorn is listed, and one is below the two needed for a selected count.
    all->listedItems.set({VXItem(accounts[0])});
    all->selectedItemIDs.set(idsOf({0, 1}));
    EXPECT_EQ(VXAppAccountsList::subtitle(*all), "1 Item");

    // Stays in force until the end of the test, so it has to come after the cases that expect
    // "Wi-Fi". The title is also asked for without a groups store, which a list of networks can do
    // without.
    outside::ScopedDeviceCapability wapi("wapi", true);
    EXPECT_EQ(VXAppAccountsList::title(*Model::make(Configuration::wifi()), nullptr), "WLAN");
}

TEST_F(AccountsListViewTest, ShowsLoadingAndTheSortMenuOnlyWhereAListCanBeSorted) {
    auto all = Model::make(Configuration::all());
    // Built before the store is marked as loaded, so the same view can be watched going from the
    // loading text to the count.
    Inspector ui(VXAppAccountsList{all}, window(UserInterfaceSizeClass::regular));
    EXPECT_EQ(ui.byKind(Kind::group)->navigationTitle(), "All");
    EXPECT_EQ(subtitleOf(ui), "Loading…") << "whatever the configuration, until the store has loaded";
    store()->hasLoadedAccounts.set(true);
    ui.update();
    EXPECT_EQ(subtitleOf(ui), "3 Items");

    // Sorting and adding are separate columns because they differ for passkeys: that list can be
    // sorted but has no control for a new password.
    struct Case {
        Configuration configuration;
        bool sortable, adds;
    };
    const Case cases[] = {
        {Configuration::all(), true, true},
        {Configuration::myVorerodid(), true, true},
        {Configuration::group(kFamily), true, true},
        {Configuration::passkeys(), true, false},
        {Configuration::wifi(), false, false},
        {Configuration::exportList(), false, false},
    };
    for (const auto& c : cases) {
        Inspector list(VXAppAccountsList{Model::make(c.configuration)}, window(UserInterfaceSizeClass::regular));
        // These cases have no name, so a failure prints the configuration's kind as a number.
        EXPECT_EQ(list.byType<VXAppAccountsSortOptionsMenu>().exists(), c.sortable) << static_cast<int>(c.configuration.kind);
        EXPECT_EQ(list.byType<VXAppAccountsListNewPasswordControl>().exists(), c.adds) << static_cast<int>(c.configuration.kind);
    }
    std::size_t rowsWithMenus = 0;
    // The menu may hang on a node of any of these three kinds, and a row can contain more than one
    // such node. The total is therefore a lower bound, at least 3 for three accounts, and not an
    // exact count.
    for (const Kind kind : {Kind::modified, Kind::view, Kind::hstack})
        for (const auto& node : ui.root().allByKind(kind)) rowsWithMenus += node.contextMenu().empty() ? 0 : 1;
    EXPECT_GE(rowsWithMenus, accounts.size()) << "each row has the items' context menu";
}

TEST_F(AccountsListViewTest, ADateSortShowsTheTitledSections) {
    auto all = Model::make(Configuration::all());
    Inspector ui(VXAppAccountsList{all}, window(UserInterfaceSizeClass::regular));
    // A new model sorts by title, so no section exists until the sort option is changed.
    EXPECT_TRUE(ui.root().allByKind(Kind::section).empty()) << "a title sort lists one run";
    // Each run of items is the collection of item rows.
    ASSERT_TRUE(ui.byType<VXAppAccountsCollectionView>());
    EXPECT_TRUE(ui.byType<VXAppAccountsCollectionView>().byText("Birch"));
    all->sortOption.set(VXSortOption::dateCreated);
    ui.update();
    const auto sections = ui.root().allByKind(Kind::section);
    // Seen from 20 January, Acorn is of today, Birch of 17 January and Cedar of 31 December, which
    // gives one section each. The ASSERT protects the indexing that follows.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].slot(Slot::header).front().text(), "Today");
    EXPECT_EQ(sections[1].slot(Slot::header).front().text(), "This Week");
    EXPECT_EQ(sections[2].slot(Slot::header).front().text(), "Previous 30 Days");
    EXPECT_TRUE(sections[1].byText("Birch"));
    for (const auto& section : sections) EXPECT_TRUE(section.byType<VXAppAccountsCollectionView>()) << "a section's rows are one collection";
    EXPECT_TRUE(sections[1].byType<VXAppAccountsCollectionView>().byText("Birch"));

    // A second view over the same model, which already sorts by date: the sections come from the
    // model and must not depend on the width of the window.
    Inspector compact(VXAppAccountsList{all}, window(UserInterfaceSizeClass::compact));
    EXPECT_EQ(compact.root().allByKind(Kind::section).size(), 3u);
}

TEST_F(AccountsListViewTest, TheListOfEveryItemStartsWithThePendingTipWhileNothingIsSearched) {
    struct Case {
        const char* name;
        Configuration configuration;
        HZAccountManagerTipType type;
        std::string searchText;
        bool shown;
    };
    const Case cases[] = {
        {"a pending tip", Configuration::all(), HZAccountManagerTipTypeImportVorerodid, "", true},
        {"the menu bar tip", Configuration::all(), HZAccountManagerTipTypeMenuBar, "", true},
        {"the family tip shows in the sidebar", Configuration::all(), HZAccountManagerTipTypeFamilySharing, "", false},
        {"the general tip shows in the sidebar", Configuration::all(), HZAccountManagerTipTypeGeneralSharing, "", false},
        {"not while searching", Configuration::all(), HZAccountManagerTipTypeImportVorerodid, "Acorn", false},
        {"only in the list of every item", Configuration::myVorerodid(), HZAccountManagerTipTypeImportVorerodid, "", false},
        {"not in a group's list", Configuration::group(kFamily), HZAccountManagerTipTypeImportVorerodid, "", false},
        {"no tip", Configuration::all(), HZAccountManagerTipTypeNone, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tip is put in the store before the view is built, and each case replaces the one
        // before it. A tip therefore cannot carry over from one row of the table to the next.
        environment.tipsStore()->tip.set(VXTip::make(c.type));
        auto model = Model::make(c.configuration);
        model->searchText.set(c.searchText);
        Inspector ui(VXAppAccountsList{model});
        NodeRef tip = ui.byType<VXTipView>();
        ASSERT_EQ(tip.exists(), c.shown);
        // The cases without a tip end here, since everything after this line reads from the tip's
        // node.
        if (!c.shown) continue;
        // The node holds its view with the type erased. The static_cast is valid because byType
        // has matched VXTipView and the ASSERT has confirmed that the node exists; without them it
        // would be undefined behaviour. The platter's cast below relies on its own ASSERT in the
        // same way.
        const auto& view = static_cast<const ViewBoxOf<VXTipView>&>(*tip->element->view).view();
        EXPECT_EQ(view.imageSize, 30);
        EXPECT_EQ(view.imageCornerRadius, 6);
        EXPECT_EQ(view.presentationContext, VXTipPresentationContext::appList);
        EXPECT_EQ(view.tip, *VXTip::make(c.type));
        NodeRef platter = ui.byType<VXPlatterView>();
        ASSERT_TRUE(platter.byType<VXTipView>().exists());
        const auto& onPlatter = static_cast<const ViewBoxOf<VXPlatterView>&>(*platter->element->view).view();
        EXPECT_EQ(onPlatter.contentInsets, (EdgeInsets{5, 0, 5, 0}));
        // No value means that the list leaves this padding to the platter, which is not the same
        // as asking for a padding of 0.
        EXPECT_EQ(onPlatter.platterHorizontalPadding, std::nullopt);
        EXPECT_EQ(onPlatter.context, VXPlatterViewContext::general);
        const auto lists = ui.root().allByKind(Kind::list);
        ASSERT_FALSE(lists.empty());
        // The tip must be a row inside the list and not a view above it, hence the look at the
        // list's own first child.
        const auto rows = lists.front().children();
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(rows.front().byType<VXTipView>().exists()) << "the tip is the first row";
    }
}

TEST_F(AccountsListViewTest, AGroupListStartsWithItsHeaderWhoseManageButtonAsksForTheEditSheet) {
    auto family = Model::make(Configuration::group(kFamily));
    Inspector ui(VXAppAccountsList{family}, window(UserInterfaceSizeClass::regular));
    ASSERT_TRUE(ui.byId("GroupHeader"));
    // One member gives the singular; the seven set further down give the plural.
    EXPECT_TRUE(ui.byText("1 Member"));
    int notified = 0;
    // Counts changes of the flag. Both presses ask for true, and the second finds it true already,
    // so the observer hears one.
    auto subscription = family->isEditSheetPresented.observe([&](bool, bool) { ++notified; });
    ASSERT_TRUE(ui.byId("ManageGroupButton").press());
    ASSERT_TRUE(ui.byId("ManageGroupButton").press());
    EXPECT_TRUE(family->isEditSheetPresented.get());
    EXPECT_EQ(notified, 1) << "pressed twice, one change";
    // The press just raises the flag; the sheet is built when the view is updated after it.
    ui.update();
    EXPECT_TRUE(ui.sheet().byId("EditGroupFlow")) << "the group's edit flow is presented";

    // More members than the header has pictures for, so that the label, which counts all seven,
    // can be told apart from the stack, which stops at its maximum.
    std::vector<VXGroupMember> seven;
    for (const char* name : {"Ann", "Bea", "Cal", "Dan", "Eve", "Fay", "Gus"}) seven.push_back(member(name));
    environment.groupsStore()->groups.set({VXSharingGroup{kFamily, "Family", "", seven}});
    ui.update();
    EXPECT_TRUE(ui.byText("7 Members"));
    // Each of the first five members is shown by their own picture (the contact's, or a monogram
    // or outline drawn for them), not by a stand-in shape: the placeholder only until it is drawn.
    const auto pictures = ui.byId("GroupHeader").byId("GroupMemberImageStack").children();
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(VXGroupHeader::maximumPictureCount));
    // With five pictures i runs from 0 to 4: the first four are unwrapped by one level to reach
    // the picture, the last is the picture itself. The labels then have to follow the order of the
    // group's members.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // All but the last lie inside the cut-out of the next one.
        const auto picture = i + 1 < pictures.size() ? pictures[i].children().at(0) : pictures[i];
        EXPECT_EQ(picture.accessibilityLabel(), seven[i].displayName);
        EXPECT_TRUE(pictures[i].byId("GroupMemberImage")) << i;
    }
    // Drawing is finished by the scheduler. Until then the placeholder symbol is allowed, which is
    // why the check for it comes after this line and reads the pictures afresh.
    scheduler.runUntilIdle();
    ui.update();
    for (const auto& picture : ui.byId("GroupHeader").byId("GroupMemberImageStack").children())
        EXPECT_NE(picture.byId("GroupMemberImage").symbol(), "person.crop.circle.fill") << picture.accessibilityLabel() << " is drawn";

    // The scope is still the same group, so the header has to go because of the search text alone.
    family->searchText.set("a");
    ui.update();
    EXPECT_FALSE(ui.byId("GroupHeader")) << "no header while searching";
    EXPECT_FALSE(Inspector(VXAppAccountsList{Model::make(Configuration::all())}).byId("GroupHeader"));
}

TEST_F(AccountsListViewTest, TheSearchTextIsKeptInStepWithTheWindowsFieldBothWays) {
    auto all = Model::make(Configuration::all());
    auto search = std::make_shared<VXSearchModel>();
    // The text is set before the view exists, so it cannot reach the list as a change; the view
    // has to read it when it appears.
    search->searchText.set("ace");
    Inspector ui(VXAppAccountsList{all}, window(UserInterfaceSizeClass::regular).with(VXSearchModelEnvironmentKey, search));
    EXPECT_EQ(all->searchText.get(), "ace") << "the field's text reaches a list as it appears";
    EXPECT_TRUE(ui.byType<VXAllowsTwoLineLargeTitlesModifier>()) << "titles may take two lines";

    search->searchText.set("bir");
    ui.update();
    EXPECT_EQ(all->searchText.get(), "bir");
    // The field still holds "bir" at this point. If the update pushed the field's text to the list
    // once more, the new text would be lost, so both sides are checked for "ced" afterwards.
    all->searchText.set("ced");  // as a link that searches does
    ui.update();
    EXPECT_EQ(search->searchText.get(), "ced") << "a text given to the list shows in the field";
    EXPECT_EQ(all->searchText.get(), "ced");
}

TEST_F(AccountsListViewTest, ACompactWindowWithoutItemsShowsLoadingThenTheEmptyState) {
    store()->accounts.set({});
    // The personal list reads this field and not accounts, so clearing accounts alone would leave
    // three items in it.
    store()->accountsInPersonalVaultring.set({});
    auto mine = Model::make(Configuration::myVorerodid());
    Inspector ui(VXAppAccountsList{mine}, window(UserInterfaceSizeClass::compact));
    // The store has not been marked as loaded yet. An empty list means "still loading" until then
    // and becomes the empty state only afterwards.
    EXPECT_TRUE(ui.byKind(Kind::progress));
    store()->hasLoadedAccounts.set(true);
    ui.update();
    EXPECT_FALSE(ui.byKind(Kind::progress));
    auto empty = ui.byType<VXEmptyStateDetailView>();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(ui.byKind(Kind::list)) << "no list in the compact empty layout";
    // The model and the store are the same as before; only the size class differs, so the layout
    // is what decides between the empty state and an empty list.
    Inspector regular(VXAppAccountsList{mine}, window(UserInterfaceSizeClass::regular));
    EXPECT_TRUE(regular.byKind(Kind::list)) << "a wider window shows the empty list";
}

TEST_F(AccountsListViewTest, ScrollsToTheRequestedItemOnceAndAfterASortChangeToTheSelection) {
    auto all = Model::make(Configuration::all());
    // The request is made before the view exists, as when a link opens the list at an item, so the
    // view cannot rely on seeing the value change.
    all->itemIDToScrollTo.set(VXItem(accounts[2]).id());
    Inspector ui(VXAppAccountsList{all}, window(UserInterfaceSizeClass::regular));
    ASSERT_EQ(ui.scrollRequests().size(), 1u) << "a request present at first is honoured";
    EXPECT_EQ(ui.scrollRequests().back().id, AnyTag(VXItem(accounts[2]).id()));
    EXPECT_FALSE(all->itemIDToScrollTo.get()) << "and cleared";

    all->sortOrder.set(VXSortOrder::reverse);
    // Each sort change is expected to add exactly one request, 1 to 2 here and 2 to 3 below. The
    // cleared item request must not be answered a second time.
    ui.update();
    ASSERT_EQ(ui.scrollRequests().size(), 2u);
    EXPECT_EQ(ui.scrollRequests().back().id, AnyTag(all->listedItems.get().front().id())) << "no selection: the first item";
    EXPECT_EQ(ui.scrollRequests().back().anchor, (Alignment{HorizontalAlignment::center, VerticalAlignment::bottom}));

    all->selectedItemIDs.set(idsOf({1}));
    // Selection and sort option change before a single update and add one request between them.
    // The target is Birch, the selected item, shown in the centre, where the first item was
    // anchored at the bottom.
    all->sortOption.set(VXSortOption::website);
    ui.update();
    ASSERT_EQ(ui.scrollRequests().size(), 3u);
    EXPECT_EQ(ui.scrollRequests().back(), (Inspector::ScrollRequest{AnyTag(VXItem(accounts[1]).id()), Alignment::center()}));
}

TEST_F(AccountsListViewTest, TheListSizesItsRowsFromTheTemplateAndItsFirstRowApartAndDragsAPile) {
    // One account is enough, as the styles read below belong to the list and not to its rows.
    store()->accounts.set({datedAccount("Site")});
    Inspector ui(VXAppAccountsList{Model::make(Configuration::all())}, window(UserInterfaceSizeClass::regular));
    NodeRef list = ui.byKind(Kind::list);
    ASSERT_TRUE(list);
    // The separate app is not installed here: the template row is 42 points high.
    EXPECT_EQ(list.style("rowHeight"), AnyTag(KRTFeatureAvailability::isTallykeepAppInstalled() ? 48.0 : 42.0));
    EXPECT_EQ(list.style("firstRowHeightTemplate"), AnyTag(true));
    // AnyTag wraps a value of whatever type it is given, so the expected string is built as
    // std::string and not passed as a literal.
    EXPECT_EQ(list.style("draggingFormation"), AnyTag(std::string("pile")));
}

TEST_F(AccountsListViewTest, OpeningTheSelectionOpensWindowsAndAsksFirstForTen) {
    std::vector<VXAccount> many;
    // Ten accounts, so that nine can be opened directly and the tenth then reaches the number that
    // needs a confirmation.
    for (int i = 0; i < 10; ++i) many.push_back(datedAccount("Site " + std::to_string(i)));
    store()->accounts.set(many);
    auto all = Model::make(Configuration::all());
    Inspector ui(VXAppAccountsList{all}, window(UserInterfaceSizeClass::regular));
    Model::ItemIDs nine;
    for (int i = 0; i < 9; ++i) nine.insert(VXItem(many[i]).id());
    all->selectedItemIDs.set(nine);
    ui.update();
    // Opening is the list's selection primary action, not a gesture of each row.
    EXPECT_FALSE(ui.byText("Site 0").tap());
    // Reads the action from the list each time, because an update may have replaced it along with
    // the selection it works on. The ASSERT leaves only this lambda when it fails, not the test
    // around it.
    auto open = [&] {
        const auto* action = ui.byKind(Kind::list).style("selectionPrimaryAction").get<SelectionPrimaryAction>();
        ASSERT_NE(action, nullptr);
        (*action)();
        ui.update();
    };
    open();
    // The predicate never holds, so it does not stop the scheduler early and the windows get the
    // chance to open.
    scheduler.runUntil([] { return false; });
    EXPECT_EQ(ui.openedWindows().size(), 9u);
    EXPECT_FALSE(ui.alert());

    // The tenth item crosses the limit: 9 open without a question, 10 ask first. The list of
    // opened windows keeps the earlier nine, so a count still at 9 means that this second attempt
    // has opened none.
    nine.insert(VXItem(many[9]).id());
    all->selectedItemIDs.set(nine);
    ui.update();
    open();
    scheduler.runUntil([] { return false; });
    EXPECT_EQ(ui.openedWindows().size(), 9u) << "nothing more opens before the user confirms";
    EXPECT_TRUE(ui.alert());
}

}  // namespace

TEST_F(AccountsListViewTest, AnAcceptedInvitationsGroupOpensTheJoiningFlowUntilItCloses) {
    auto family = Model::make(Configuration::group(kFamily));
    Inspector ui(VXAppAccountsList{family}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.sheet());
    // The optional group ID is the request itself: a value opens the flow, and closing the flow
    // resets it to empty.
    family->groupIDForInvitationAcceptanceFlow.set(kFamily);
    ui.update();
    ASSERT_TRUE(ui.sheet());
    auto flow = ui.sheet().byType<VXGroupInvitationAcceptanceFlow>();
    ASSERT_TRUE(flow);
    EXPECT_TRUE(ui.sheet().byId("GroupInvitationOnboardingView")) << "it starts with the welcome page";
    ASSERT_TRUE(ui.sheet().dismiss());
    ui.update();
    EXPECT_FALSE(family->groupIDForInvitationAcceptanceFlow.get()) << "closing the flow clears the request";

    // The fixture's groups store knows the family group alone, so this ID is a request that cannot
    // be resolved. It must not bring up a flow without a group.
    family->groupIDForInvitationAcceptanceFlow.set(KRTSavedAccount::GroupID{"unknown"});
    ui.update();
    EXPECT_FALSE(ui.sheet().byType<VXGroupInvitationAcceptanceFlow>()) << "no flow for a group the store does not have";
    scheduler.runUntilIdle();  // the welcome page's device question, still running, ends with the test
}

TEST_F(AccountsListViewTest, AGroupListsMoveAndEditSheetsCloseAsTheirFlowsEndAndARemovedGroupPopsToRoot) {
    auto family = Model::make(Configuration::group(kFamily));
    std::vector<Model::Action> actions;
    family->performAction = [&](const Model::Action& action) { actions.push_back(action); };
    Inspector ui(VXAppAccountsList{family}, window(UserInterfaceSizeClass::regular));

    // "Move Vorerodid to Group" opens the move sheet for this group; closing it clears the flag,
    // so the next press opens it again.
    for (int round = 0; round < 2; ++round) {
        // The press raises the flag and the update presents the sheet. If dismissing left the flag
        // raised, the second round would have no change to react to.
        ASSERT_TRUE(ui.byId("MoveVorerodidToGroupButton").press()) << round;
        ui.update();
        ASSERT_TRUE(ui.sheet().byType<VXMoveAccountsList>().exists()) << round;
        ASSERT_TRUE(ui.sheet().dismiss());
        ui.update();
        EXPECT_FALSE(family->isMoveAccountsSheetPresented.get()) << round;
        EXPECT_FALSE(ui.sheet().byType<VXMoveAccountsList>().exists()) << round;
    }

    // Raises the flag directly, since the manage button's way to the same flag does not matter for
    // how the sheet is laid out and closed.
    family->isEditSheetPresented.set(true);
    ui.update();
    auto flow = ui.sheet().byType<VXEditGroupFlow>();
    ASSERT_TRUE(flow.exists());
    std::optional<Frame> frame;
    // The frame is set around the flow and not on it, so the search climbs from the flow through
    // its parents and takes the nearest frame. It stops with null at the root, in which case the
    // ASSERT after it fails.
    for (auto node = flow.shared(); node && !frame; node = node->parent ? node->parent->self() : nullptr) frame = node->frame();
    ASSERT_TRUE(frame) << "the edit flow is framed";
    EXPECT_EQ(frame->minWidth, std::nullopt);
    EXPECT_EQ(frame->idealWidth, 506);
    EXPECT_EQ(frame->maxWidth, 800);
    EXPECT_EQ(frame->minHeight, 300);
    EXPECT_EQ(frame->idealHeight, 500);
    // The largest double lets the height grow without a practical limit, whereas the missing
    // minimum width above means that no value was given at all.
    EXPECT_EQ(frame->maxHeight, std::numeric_limits<double>::max());

    // The flow's outcome: only a group left or deleted sends the list back to the root.
    VXAppAccountsList::editGroupFlowEnded(family, false);
    // The vector has not been cleared since the start, so this also shows that opening and closing
    // the move sheet reported no action.
    EXPECT_TRUE(actions.empty());
    VXAppAccountsList::editGroupFlowEnded(family, true);
    ASSERT_EQ(actions.size(), 1u) << "the removed group's list goes back to the root";
    // Action wraps a variant, so the kind of action is checked by the alternative it holds.
    EXPECT_TRUE(std::holds_alternative<Model::Action::PopToRoot>(actions[0].value));
}
