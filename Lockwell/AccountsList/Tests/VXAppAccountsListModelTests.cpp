/*
 * Exercises the accounts list model over a mock store: items flow from the store into a sorted
 * list, then into the listed items and date sections that readers observe. Store writes, sort
 * changes and section updates are checked at once, while search results and deletions arrive only
 * when the test scheduler is run. Tests therefore set a value, run the scheduler where work is
 * deferred, and then read the model. Models made in one test share the mock environment's stores
 * and defaults, so a sort choice made on one model carries over to the next. A second fixture
 * fixes the current time for tests of sections by age.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/AccountsList/Tests/DatedAccount.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using Configuration = VXAppAccountsListModel::Configuration;

// The domain and site are built from the user and not from the title: "Zebra" with user "zed" gets
// zed.example. Without a group the group identifier stays unset.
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

// Reduces items to their sorting titles, so an expected order can be written as plain strings for
// accounts and networks alike.
std::vector<std::string> titles(const std::vector<VXItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.titleForSorting());
    return out;
}

class AccountsListModelTest : public ::testing::Test {
protected:
    // The body runs after the members below are built, so the environment and the three accounts
    // already exist. Both collections are filled out of title order, which means a sorted result
    // must come from the model.
    AccountsListModelTest() {
        store()->accounts.set({zebra, acorn, mango});
        store()->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {zebra, mango}}});
        VXWiFiNetwork network;
        network.id = {"net-1"};
        network.ssid = "Cafe Network";
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    }
    const std::shared_ptr<VXAccountStoreMock>& store() const { return environment.accountStore(); }

    // Members are built in this order and destroyed in reverse, so the scheduler is there before
    // the environment and outlives it and the scope.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    // The tests call make with a configuration alone, so the model takes its stores and defaults
    // from this scope. It has to be in place before the first model is made.
    VXDependencyStoreProxy::Scope scope{
        environment.storesProxy().overriding(VXDependencyKeyPaths::appDefaults, environment.appDefaults())};
    // The mixed case of the titles matters: a plain byte comparison would give Mango, Zebra,
    // acorn, whereas the tests expect acorn, Mango, Zebra.
    VXAccount zebra = account("Zebra", "zed", "family");
    VXAccount acorn = account("acorn", "ann");
    VXAccount mango = account("Mango", "max", "family");
};

TEST_F(AccountsListModelTest, ANewModelListsItsItemsInTitleOrderAndFollowsTheStore) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    // Three accounts and one network make four items. The listed items leave the network out while
    // there is no search text, and the accounts value leaves it out too.
    EXPECT_EQ(all->items.get().size(), 4u) << "every item, the network included";
    EXPECT_EQ(titles(all->listedItems.get()), (std::vector<std::string>{"acorn", "Mango", "Zebra"}))
        << "no network while nothing is searched";
    EXPECT_EQ(all->accounts.get().size(), 3u);

    auto group = VXAppAccountsListModel::make(Configuration::group(KRTSavedAccount::GroupID{"family"}));
    EXPECT_EQ(titles(group->listedItems.get()), (std::vector<std::string>{"Mango", "Zebra"}));
    // A group the store doesn't hold gives an empty list, not a failure.
    auto missing = VXAppAccountsListModel::make(Configuration::group(KRTSavedAccount::GroupID{"nobody"}));
    EXPECT_TRUE(missing->listedItems.get().empty());
    auto wifi = VXAppAccountsListModel::make(Configuration::wifi());
    EXPECT_EQ(titles(wifi->listedItems.get()), (std::vector<std::string>{"Cafe Network"}));

    // The full list follows the accounts and the group list follows the accounts by group, so both
    // collections are rewritten. The scheduler isn't run in between: the listings have to follow
    // at once.
    store()->accounts.set({zebra, acorn});
    store()->accountsByGroupID.set({{KRTSavedAccount::GroupID{"family"}, {zebra}}});
    EXPECT_EQ(titles(all->listedItems.get()), (std::vector<std::string>{"acorn", "Zebra"}));
    EXPECT_EQ(titles(group->listedItems.get()), (std::vector<std::string>{"Zebra"}));

    EXPECT_FALSE(all->hasLoadedItems.get());
    // The flag follows the store's own loading state and not the presence of items, as the full
    // list had items while it was still false.
    store()->hasLoadedAccounts.set(true);
    EXPECT_TRUE(all->hasLoadedItems.get());
    EXPECT_TRUE(missing->hasLoadedItems.get()) << "an empty group still follows the loading";
}

TEST_F(AccountsListModelTest, ASearchListsTheFilterResultsOnceItFinishesAndClearingItShowsEverything) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    all->searchText.set("ann");
    EXPECT_EQ(all->highlightSearchText.get(), "") << "results arrive from the search, not at once";
    scheduler.runUntilIdle();
    // The expected value is the manager's own filter over the sorted items, so the test ties the
    // listing to that filter without repeating its matching rules. The listed items would not do
    // as input, being already narrowed by the search.
    EXPECT_EQ(all->listedItems.get(), environment.itemStoreManager()->filter(all->sortedItems.get(), "ann"));
    EXPECT_EQ(all->highlightSearchText.get(), "ann");

    // A newer text supersedes the running search: only its results are applied.
    all->searchText.set("max");
    // Both texts are set before the scheduler runs, so the search for "max" is still pending when
    // "zed" replaces it.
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
    // The same text goes to both models, so a difference in their results can come only from the
    // candidates each one hands to the filter.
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
    // The acorn account is still among the model's items but not in the results for "Cafe". The
    // lookup goes through the listing, so its identifier finds nothing.
    EXPECT_EQ(all->listedItemsWithIDs({VXItem(acorn).id()}).size(), 0u) << "only listed items are returned";
}

TEST_F(AccountsListModelTest, TiesKeepTheOrderOfTheItems) {
    // Two accounts titled like the saved network: the titles leave the three tied.
    const VXAccount bea = account("Cafe Network", "bea"), abe = account("cafe network", "abe");
    // The two titles differ only in case, so they tie only if case is ignored. Trying both store
    // orders matters: a hidden tie-break on the user name would pass with abe first and fail with
    // bea first.
    for (const auto& order : {std::vector<VXAccount>{bea, abe}, std::vector<VXAccount>{abe, bea}}) {
        store()->accounts.set(order);
        auto all = VXAppAccountsListModel::make(Configuration::all());
        ASSERT_EQ(all->sortedItems.get().size(), 3u);
        EXPECT_EQ(all->sortedItems.get(), all->items.get()) << "a stable sort leaves tied items as the store gave them";
        all->sortOption.set(VXSortOption::website);
        // Sorting by website breaks the tie in the network's favour whichever account the store
        // gave first.
        EXPECT_TRUE(all->sortedItems.get()[0].wifi()) << "a network before demonstration accounts by website";
        all->sortOption.set(VXSortOption::title);  // the next list reads the choice
    }
}

TEST_F(AccountsListModelTest, ListedItemsWithIDsFollowTheListingInItsOrder) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    // The identifiers are given with Zebra first, yet the result must start with acorn: order
    // comes from the listing and not from the request.
    const VXAppAccountsListModel::ItemIDs zebraAndAcorn{VXItem(zebra).id(), VXItem(acorn).id()};
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"acorn", "Zebra"})) << "in listed order";
    // Reversed, the listing is Zebra, Mango, acorn, and picking the two identifiers from it gives
    // Zebra, acorn. A lookup kept from the earlier call would still return the old order.
    all->sortOrder.set(VXSortOrder::reverse);
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"Zebra", "acorn"})) << "a new listing is looked up anew";
    // An item listed twice is returned twice, as the listing shows it.
    all->listedItems.set({VXItem(acorn), VXItem(mango), VXItem(acorn)});
    EXPECT_EQ(titles(all->listedItemsWithIDs(zebraAndAcorn)), (std::vector<std::string>{"acorn", "acorn"}));
    EXPECT_TRUE(all->listedItemsWithIDs({}).empty());
}

TEST_F(AccountsListModelTest, AnUpdatedSelectedAccountLeavesTheSelectionAndComesBack) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    std::vector<VXAppAccountsListModel::Action> actions;
    all->performAction = [&](const VXAppAccountsListModel::Action& action) { actions.push_back(action); };
    const VXAppAccountsListModel::ItemIDs acornOnly{VXItem(acorn).id()};
    all->selectedItemIDs.set(acornOnly);
    // Anything reported for setting the selection itself is discarded, so the count below covers
    // just the store's update.
    actions.clear();

    store()->accountUpdatedPublisher().send(VXAccountUpdate{acorn, acorn});
    using Updated = VXAppAccountsListModel::Action::SelectionUpdated;
    ASSERT_EQ(actions.size(), 2u) << "also when the identifier stayed the same";
    // The two reports mirror each other: acorn's identifier stands in the first set of one and in
    // the second set of the other. Their order matters, as the reverse would end with acorn
    // unselected.
    EXPECT_EQ(actions[0], (VXAppAccountsListModel::Action{Updated{acornOnly, {}}}));
    EXPECT_EQ(actions[1], (VXAppAccountsListModel::Action{Updated{{}, acornOnly}}));

    actions.clear();
    // Neither account of this update is selected, so no action may follow even though acorn still
    // is.
    store()->accountUpdatedPublisher().send(VXAccountUpdate{zebra, mango});
    EXPECT_TRUE(actions.empty()) << "an account that is not selected changes nothing";
}

TEST_F(AccountsListModelTest, DeleteConfirmationsAreKeptPerPlacement) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    using Placement = VXConfirmationDialogPlacement;
    all->presentDeleteConfirmation({VXItem(zebra)}, Placement::toolbar);
    all->presentDeleteConfirmation({VXItem(acorn), VXItem(mango)}, Placement::list);
    // This is a copy of the pending entries, which is why it is read again after the next request.
    auto pending = all->deleteItemsAlertConfiguration.get();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(titles(pending.at(Placement::list).items), (std::vector<std::string>{"acorn", "Mango"})) << "in the order given";
    EXPECT_EQ(titles(pending.at(Placement::toolbar).items), (std::vector<std::string>{"Zebra"})) << "asking at the list leaves the toolbar alone";

    // An empty request clears the entry of its own placement alone; the toolbar's pending question
    // must survive it.
    all->presentDeleteConfirmation({}, Placement::list);
    pending = all->deleteItemsAlertConfiguration.get();
    EXPECT_FALSE(pending.contains(Placement::list)) << "nothing to delete removes the entry";
    EXPECT_TRUE(pending.contains(Placement::toolbar));
}

TEST_F(AccountsListModelTest, DeletingHandsBackATaskThatDeletesNothingOnceCancelled) {
    // The store's own first load publishes on a later turn; the fixture's network comes after it.
    scheduler.runUntilIdle();
    VXWiFiNetwork network;
    network.id = {"net-1"};
    network.ssid = "Cafe Network";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    auto wifi = VXAppAccountsListModel::make(Configuration::wifi());
    // The listing is copied once and handed to both deletions, so the cancelled attempt and the
    // real one work on the same item.
    const auto listed = wifi->listedItems.get();
    ASSERT_EQ(listed.size(), 1u);
    // The task is cancelled before the scheduler has had a turn, so the deletion never starts.
    // Running the scheduler afterwards shows that nothing was left queued to remove the item.
    wifi->deleteItems(listed).cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(wifi->listedItems.get().size(), 1u) << "cancelled before it ran";

    const auto task = wifi->deleteItems(listed);
    // Just after the call the item is still listed. It goes when the scheduler runs the deletion
    // and the store publishes its new networks.
    EXPECT_EQ(wifi->listedItems.get().size(), 1u) << "the model does not wait for the deletion";
    scheduler.runUntilIdle();
    EXPECT_TRUE(wifi->listedItems.get().empty()) << "the store's publication removes it";
    // A task that ran to its end doesn't count as cancelled, so callers can tell the two outcomes
    // apart.
    EXPECT_FALSE(task.isCancelled());
}

TEST_F(AccountsListModelTest, TheAccountsOfItemsKeepTheirOrderWithoutTheNetworks) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    const auto sorted = all->sortedItems.get();
    // Asserted first so the later check means something: the network really stands between two
    // accounts, and leaving it out must not disturb the order around it.
    ASSERT_EQ(titles(sorted), (std::vector<std::string>{"acorn", "Cafe Network", "Mango", "Zebra"}));
    std::vector<VXItem> accountItems;
    // The accounts are wrapped as items again only so that their titles can be read by the same
    // helper.
    for (const auto& account : accountsOfItems(sorted)) accountItems.emplace_back(account);
    EXPECT_EQ(titles(accountItems), (std::vector<std::string>{"acorn", "Mango", "Zebra"}));
    EXPECT_TRUE(accountsOfItems({}).empty());
}

TEST_F(AccountsListModelTest, RecentItemsAreTheFiveNewestAndFollowTheStore) {
    std::vector<VXAccount> six;
    for (int day = 1; day <= 6; ++day) {
        VXAccount::MockData data = *account("Site " + std::to_string(day), "u" + std::to_string(day)).mockData();
        // Each account is created one day after the one before, so Site 6 is the newest and Site
        // 1, the oldest of six, is the one the limit of five leaves out.
        data.creationDate = outside::Date{day * 86400.0};
        six.emplace_back(std::move(data));
    }
    store()->accounts.set(six);
    store()->accountsInPersonalVaultring.set(six);
    auto mine = VXAppAccountsListModel::make(Configuration::myVorerodid());
    EXPECT_EQ(titles(mine->recentItems()), (std::vector<std::string>{"Site 6", "Site 5", "Site 4", "Site 3", "Site 2"}));
    // Reversing the sort turns the listing round, but the recent items go by creation date and
    // still begin with Site 6.
    mine->sortOrder.set(VXSortOrder::reverse);
    EXPECT_EQ(mine->recentItems().front().titleForSorting(), "Site 6") << "not a matter of the sort";

    // With fewer than five candidates all of them are returned, newest first. The answer must not
    // come from the five worked out earlier.
    store()->accountsInPersonalVaultring.set({six[0], six[1], six[2]});
    EXPECT_EQ(titles(mine->recentItems()), (std::vector<std::string>{"Site 3", "Site 2", "Site 1"})) << "worked out anew after a change";

    // The cache is observed: its readers hear of it being filled and dropped, once each.
    int changes = 0;
    auto watching = mine->cachedRecentItems.observe([&](const auto&, const auto&) { ++changes; });
    // The read just above filled the cache, so this write has something to drop. That is the one
    // change counted here.
    store()->accountsInPersonalVaultring.set({six[4], six[5]});
    EXPECT_EQ(changes, 1) << "dropped with the change of items";
    EXPECT_FALSE(mine->cachedRecentItems.get());
    EXPECT_EQ(titles(mine->recentItems()), (std::vector<std::string>{"Site 6", "Site 5"}));
    // The second read finds the cache filled and must not write it again: the count goes from 1 to
    // 2 with the first read and stays there.
    mine->recentItems();
    EXPECT_EQ(changes, 2) << "filled by the first read only";
    EXPECT_EQ(titles(*mine->cachedRecentItems.get()), (std::vector<std::string>{"Site 6", "Site 5"}));
}

TEST_F(AccountsListModelTest, SectionsAreShownOnlyForADateSortWithoutASearch) {
    auto all = VXAppAccountsListModel::make(Configuration::all());
    using Size = outside::ui::UserInterfaceSizeClass;
    // An absent size stands for an unknown size class. The table below expects it to behave like
    // the regular one and not like the compact one.
    struct Case {
        VXSortOption option;
        std::string text;
        std::optional<Size> size;
        bool searchPresented;
        bool shows;
    };
    // Sections need a date sort and an empty search text. Given both, just one combination hides
    // them: a compact width with the search presented. The same width without the search shows
    // them, and so does a regular width with it.
    const Case cases[] = {
        {VXSortOption::dateEdited, "", Size::regular, false, true},
        {VXSortOption::dateCreated, "", std::nullopt, true, true},
        {VXSortOption::dateCreated, "", Size::regular, true, true},
        {VXSortOption::dateCreated, "", Size::compact, true, false},
        {VXSortOption::dateCreated, "", Size::compact, false, true},
        {VXSortOption::dateEdited, "ann", Size::regular, false, false},
        {VXSortOption::title, "", Size::regular, false, false},
        {VXSortOption::website, "", Size::regular, false, false},
    };
    for (const auto& c : cases) {
        // One model serves all cases, so each case sets both the option and the text and inherits
        // nothing from the one before. The scheduler isn't run: the "ann" case must already answer
        // false while its search is pending.
        all->sortOption.set(c.option);
        all->searchText.set(c.text);
        EXPECT_EQ(all->shouldShowSections(c.size, c.searchPresented), c.shows)
            << rawValue(c.option) << " '" << c.text << "' presented " << c.searchPresented;
    }
}

// Dates around a fixed now in mid-January (no daylight-saving change falls within the month
// before it), so whole days count alike in every time zone.
class DateSectionsTest : public ::testing::Test {
protected:
    static constexpr double kDay = 86400;
    const outside::Date now = *outside::Date::fromISO8601("2026-01-20T12:00:00Z");

    static VXAccount dated(const std::string& title, outside::Date date) { return datedAccount(title, date); }
    // Keeps just the section names, in order, so the arrangement can be compared apart from the
    // items.
    std::vector<std::string> names(const std::vector<VXAppAccountsListModel::ItemsSection>& sections) {
        std::vector<std::string> out;
        for (const auto& section : sections) out.push_back(section.sectionName);
        return out;
    }

    // The scheduler starts at the same fixed moment, so tests that pass no date to the model still
    // get their sections relative to now.
    outside::dispatch::TestScheduler scheduler{now};
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy().overriding(VXDependencyKeyPaths::appDefaults, environment.appDefaults())};
};

TEST_F(DateSectionsTest, EachItemFallsInTheSectionOfItsAge) {
    struct Case {
        // Counted backwards from now; a negative number is a date in the future.
        double daysAgo;
        std::string section;
    };
    // The cases sit on the edges: 7 days is still this week and 8 is not, 30 is still within the
    // previous 30 days and 31 is not. Past that the calendar year names the section: 31 days
    // before 20 January 2026 is 20 December 2025, and 400 days before is in December 2024. A date
    // three days ahead counts as this week.
    const Case cases[] = {
        {0, "Today"},     {1, "Yesterday"},         {2, "This Week"},         {7, "This Week"},
        {8, "Previous 30 Days"}, {30, "Previous 30 Days"}, {31, "2025"},      {-3, "This Week"},
        {400, "2024"},
    };
    auto all = VXAppAccountsListModel::make(Configuration::all());
    all->sortOption.set(VXSortOption::dateCreated);
    for (const auto& c : cases) {
        // Each call gets a single item and an explicit now, so exactly one section must come back
        // and its name depends on the age alone.
        const auto sections = all->dateSections({VXItem(dated("a", now.addingSeconds(-c.daysAgo * kDay)))}, now);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].sectionName, c.section) << c.daysAgo << " days ago";
    }
}

TEST_F(DateSectionsTest, ADateSortGroupsTheListAndATurnOfDirectionReversesTheSections) {
    // The accounts are given out of date order. "noon" lies one minute before "today", so the two
    // share a section and show the order inside it. 20 days back falls in the previous 30 days, 40
    // days back in December 2025 and 400 days back in 2024.
    const std::vector<VXAccount> accounts{dated("old", now.addingSeconds(-400 * kDay)), dated("today", now),
                                          dated("week", now.addingSeconds(-3 * kDay)), dated("month", now.addingSeconds(-20 * kDay)),
                                          dated("year", now.addingSeconds(-40 * kDay)), dated("noon", now.addingSeconds(-60))};
    environment.accountStore()->accounts.set(accounts);
    VXWiFiNetwork network;
    network.id = {"net-1"};
    network.ssid = "Cafe Network";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    auto all = VXAppAccountsListModel::make(Configuration::all());
    EXPECT_TRUE(all->listedItemSections.get().empty()) << "no sections for a title sort";

    all->sortOption.set(VXSortOption::dateEdited);
    const auto forward = all->listedItemSections.get();
    EXPECT_EQ(names(forward), (std::vector<std::string>{"Today", "This Week", "Previous 30 Days", "2025", "2024"}))
        << "the network's section of the distant past is dropped from the listing";
    EXPECT_EQ(titles(forward[0].items), (std::vector<std::string>{"today", "noon"})) << "newest first";
    // Five sections come from the accounts and the sixth holds the network. It is dropped only on
    // the way from the sorted sections to the listed ones.
    EXPECT_EQ(all->sortedItemSections.get().size(), 6u) << "the network still has its section among the sorted ones";

    // Reversing must turn both levels: the sections run from 2024 to Today, and inside Today the
    // older "noon" comes before "today".
    all->sortOrder.set(VXSortOrder::reverse);
    const auto reversed = all->listedItemSections.get();
    EXPECT_EQ(names(reversed), (std::vector<std::string>{"2024", "2025", "Previous 30 Days", "This Week", "Today"}));
    EXPECT_EQ(titles(reversed.back().items), (std::vector<std::string>{"noon", "today"})) << "oldest first";
    all->sortOrder.set(VXSortOrder::forward);
    EXPECT_EQ(all->listedItemSections.get(), forward) << "turning back restores the arrangement";

    // The date sort chosen above is still in the shared defaults when this model is made, so the
    // empty result shows that the wifi list does not take it up.
    auto wifi = VXAppAccountsListModel::make(Configuration::wifi());
    EXPECT_TRUE(wifi->listedItemSections.get().empty()) << "the wifi list always sorts by title";
}

// The section arrays announce every write: relisting the same sections (a search cleared)
// tells their readers again, while the unchanged listed items stay silent.
TEST_F(DateSectionsTest, EveryWriteOfTheSectionsIsAnnounced) {
    environment.accountStore()->accounts.set({dated("today", now), dated("old", now.addingSeconds(-400 * kDay))});
    auto all = VXAppAccountsListModel::make(Configuration::all());
    all->sortOption.set(VXSortOption::dateEdited);
    // A copy taken before the search, to show later that the sections written again are equal to
    // these.
    const auto sections = all->listedItemSections.get();
    int sectionWrites = 0, listedWrites = 0;
    auto watchSections = all->listedItemSections.observe([&](const auto&, const auto&) { ++sectionWrites; });
    auto watchListed = all->listedItems.observe([&](const auto&, const auto&) { ++listedWrites; });
    all->sortOrder.set(VXSortOrder::forward);  // the same direction: nothing is written
    EXPECT_EQ(sectionWrites, 0);
    // The text is cleared before the scheduler runs, so no results for "zzz" are ever applied.
    // Clearing writes the sections once more with equal content, which must count as one
    // announcement, while the listed items stay silent.
    all->searchText.set("zzz");
    all->searchText.set("");
    EXPECT_EQ(all->listedItemSections.get(), sections);
    EXPECT_EQ(sectionWrites, 1) << "equal sections, announced all the same";
    EXPECT_EQ(listedWrites, 0) << "the same listed items are not announced again";
}

// The titles come from a static function, so neither a store nor a model is needed. A key other
// than the four constants is written as its own number: 2019 gives "2019".
TEST(AccountsListSectionTitle, NamesTheFourRecentSectionsAndWritesOtherKeysAsYears) {
    using Model = VXAppAccountsListModel;
    EXPECT_EQ(Model::sectionTitle(Model::kTodaySectionKey), "Today");
    EXPECT_EQ(Model::sectionTitle(Model::kYesterdaySectionKey), "Yesterday");
    EXPECT_EQ(Model::sectionTitle(Model::kThisWeekSectionKey), "This Week");
    EXPECT_EQ(Model::sectionTitle(Model::kPrevious30DaysSectionKey), "Previous 30 Days");
    EXPECT_EQ(Model::sectionTitle(2019), "2019");
}

TEST_F(AccountsListModelTest, TheSearchListNamesOneSelectedItem) {
    auto search = VXAppAccountsSearchListModel::make();
    EXPECT_FALSE(search->selectedItemID());
    // With two items selected, the test requires only that the identifier returned is one of them.
    // Which one is left open, so callers should not rely on a particular choice.
    search->selectedItemIDs.set({VXItem(acorn).id(), VXItem(zebra).id()});
    ASSERT_TRUE(search->selectedItemID());
    EXPECT_TRUE(search->selectedItemIDs.get().contains(*search->selectedItemID()));
}

}  // namespace
