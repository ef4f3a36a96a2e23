/*
 * Checks how an accounts list orders its items under each sort option and direction, how that
 * choice is kept in the defaults, and how the sort menu drives the model. The fixture fills the
 * mock account store and installs it, the item store manager and the app defaults as dependencies,
 * so a model made inside a test works on that data. Tests then set the model's options directly or
 * choose menu entries through an Inspector, and read the resulting order back as a string of
 * initials or a list of titles.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsSortOptionsMenu.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

using Configuration = VXAppAccountsListModel::Configuration;

// Seconds in a day, so day numbers stay readable in the tests: day 3 becomes 259200.
constexpr double kDay = 86400;

// The title doubles as identifier and user, so accounts made here need different titles to count
// as different. A createdDay of 0 or less leaves the creation date out, and an empty modifiedDay
// or site leaves that field out too.
VXAccount savedAccount(const std::string& title, std::optional<std::string> site, double createdDay, std::optional<double> modifiedDay) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = title;
    f.user = title;
    f.customTitle = title;
    if (site) f.protectionSpaces = {{*site, 443, "https", ""}};
    if (createdDay > 0) f.creationDate = outside::Date{createdDay * kDay};
    if (modifiedDay) f.lastModifiedDate = outside::Date{*modifiedDay * kDay};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

struct SortTest : ::testing::Test {
    SortTest() {
        // The values give each sort option its own order. Titles give A, B, C; websites give acorn
        // (B), zebra (A), then C without one; creation days, newest first, give C (4, taken from
        // the edit), B (3), A (1); edit days give A (5), C (4), B (2).
        environment.accountStore()->accounts.set({
            savedAccount("Charlie", std::nullopt, 0, 4),  // no creation date: counts as created when modified
            savedAccount("Alpha", "zebra.example", 1, 5),
            savedAccount("Bravo", "acorn.example", 3, 2),
        });
    }
    // Reduces the list to one capital per item, so an order reads as "CBA". Titles for sorting may
    // be in lower case, hence toupper, and the cast to unsigned char keeps toupper defined for
    // bytes above 127. An empty title would make at(0) throw, and items with the same initial
    // could not be told apart.
    std::string listed(const VXAppAccountsListModel& model) const {
        std::string out;
        for (const auto& item : model.listedItems.get()) out += static_cast<char>(std::toupper(static_cast<unsigned char>(item.titleForSorting().at(0))));
        return out;
    }
    std::shared_ptr<outside::Defaults> defaults() const { return environment.appDefaults(); }
    // Chooses the option with that identifier in whichever of the menu's pickers holds it.
    static bool choose(Inspector& ui, const std::string& id) {
        // The option only supplies the tag. The pickers are then tried in turn until one accepts
        // it, so the caller need not know which picker holds the option. False means that there is
        // no such option or that no picker took the choice.
        const NodeRef option = ui.byId(id);
        if (!option) return false;
        for (const NodeRef& picker : ui.root().allByKind(Kind::picker))
            if (picker.choose(option->tag())) return true;
        return false;
    }
    // `picker` is a position among the menu's pickers: 0 is the sort field and 1 the direction. A
    // position past the end throws.
    static std::vector<std::string> optionIDs(Inspector& ui, int picker) {
        std::vector<std::string> out;
        for (const NodeRef& option : ui.root().allByKind(Kind::picker).at(picker).children()) out.push_back(option.identifier());
        return out;
    }

    // Members are built in this order and destroyed in reverse: the scheduler is there before the
    // environment, and the environment before the scope that reads its stores. The constructor
    // body runs after all three, so the accounts are set with the overrides already in place.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                            .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                                            .overriding(VXDependencyKeyPaths::appDefaults, environment.appDefaults())};
};

TEST_F(SortTest, EachOptionOrdersTheListAndTheReverseTurnsItAround) {
    struct Case {
        VXSortOption option;
        const char* forward;
    };
    const Case cases[] = {
        {VXSortOption::title, "ABC"},
        {VXSortOption::website, "BAC"},      // by website, those without one last
        {VXSortOption::dateCreated, "CBA"},  // newest first
        {VXSortOption::dateEdited, "ACB"},
    };
    // One model serves all the cases, so each pass also shows that a list already made is sorted
    // again when its option changes.
    auto model = VXAppAccountsListModel::make(Configuration::all());
    for (const Case& c : cases) {
        model->sortOption.set(c.option);
        // The case before left the direction reversed, so it has to be set back before the forward
        // order is read.
        model->sortOrder.set(VXSortOrder::forward);
        EXPECT_EQ(listed(*model), c.forward) << rawValue(c.option);
        model->sortOrder.set(VXSortOrder::reverse);
        // Reverse is expected to be an exact mirror, with no exception for items that lack a
        // value: by website "BAC" becomes "CAB", which puts the account without a website first.
        std::string reversed = c.forward;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(listed(*model), reversed) << rawValue(c.option);
        EXPECT_EQ(model->sortedItemsSortOrder.get(), VXSortOrder::reverse);
    }
}

TEST_F(SortTest, SavedAccountsOfOneTitleAreOrderedByUserThenIdentifier) {
    auto saved = [](const char* id, const char* user, const char* title) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = id;
        f.user = user;
        f.customTitle = title;
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    // All three titles tie once case is ignored. User amy comes before zoe, and between the two
    // amys identifier "b" comes before "c". The stores' order is a, c, b, so leaving the input
    // order alone would fail.
    environment.accountStore()->accounts.set({saved("a", "zoe", "Echo"), saved("c", "amy", "Echo"), saved("b", "amy", "echo")});
    auto model = VXAppAccountsListModel::make(Configuration::all());
    std::vector<std::string> order;
    for (const auto& item : model->sortedItems.get()) order.push_back(item.account()->title() + "/" + item.account()->userName().value_or(""));
    EXPECT_EQ(order, (std::vector<std::string>{"echo/amy", "Echo/amy", "Echo/zoe"}))
        << "the title's case does not count; the user, then the identifier does";
}

TEST_F(SortTest, SavedAccountsAreOrderedByTheSavedAccountComparisonsAndNetworksByTheirTitles) {
    // The saved-account type compares lower-case bytes, so "site10" comes before "site9";
    // against a network the titles are read as people read them (numbers by value).
    environment.accountStore()->accounts.set(
        {savedAccount("site9", "site9.example", 1, 1), savedAccount("site10", "site10.example", 1, 1), savedAccount("none", std::nullopt, 1, 1)});
    VXWiFiNetwork network;
    network.id = {"net-1"};
    network.ssid = "site95";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    auto model = VXAppAccountsListModel::make(Configuration::all());
    // Reads the model anew on each call, so the same lambda serves before and after the option
    // changes. Whole titles are needed here because most of them share an initial.
    auto order = [&] {
        std::vector<std::string> out;
        for (const auto& item : model->sortedItems.get()) out.push_back(std::string(item.titleForSortingView()));
        return out;
    };
    // Between the accounts the byte '1' is below '9', so site10 precedes site9. The network is
    // compared by number, and 95 is above both 10 and 9, so it lands after them.
    EXPECT_EQ(order(), (std::vector<std::string>{"none", "site10", "site9", "site95"}));
    model->sortOption.set(VXSortOption::website);
    EXPECT_EQ(order(), (std::vector<std::string>{"site10", "site9", "site95", "none"}))
        << "by website: the saved accounts' websites as the saved-account type compares them, then networks, then no website";
}

TEST_F(SortTest, AnAccountNeverEditedIsDatedInTheDistantPastLikeANetwork) {
    // Has a creation date but no edit date. Under dateEdited the creation day must not stand in
    // for the missing edit, unlike Charlie, whose edit day does stand in for a missing creation
    // date.
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "Delta";
    f.user = "Delta";
    f.customTitle = "Delta";
    f.creationDate = outside::Date{1 * kDay};
    environment.accountStore()->appendAccount(VXAccount(KRTSavedAccount::make(std::move(f))));
    VXWiFiNetwork network;
    network.id = {"net-1"};
    network.ssid = "Echo Network";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    auto model = VXAppAccountsListModel::make(Configuration::all());
    model->sortOption.set(VXSortOption::dateEdited);
    // Edit days 5, 4 and 2 come first and the undated account last. The network gives no letter
    // here; it is looked for in the sections below.
    EXPECT_EQ(listed(*model), "ACBD");
    const auto sections = model->sortedItemSections.get();
    ASSERT_FALSE(sections.empty());
    // Refers into the local copy `sections`, which must stay alive while it is used. The check for
    // emptiness before it guards back(), and the size check after it guards the two indexes.
    const auto& oldest = sections.back().items;
    ASSERT_EQ(oldest.size(), 2u) << "the undated account shares the network's section";
    EXPECT_EQ(oldest[0].titleForSorting(), "delta") << "and ties with it: accounts first";
    EXPECT_TRUE(oldest[1].wifi());
}

TEST_F(SortTest, TheChoiceIsStoredOnChangeAndReadByListsMadeLater) {
    // Has to be stored before the model is made, because the model takes its starting option from
    // the defaults. No sort option has the value 7.
    defaults()->setInteger(7, "VXSortOption");
    auto model = VXAppAccountsListModel::make(Configuration::all());
    EXPECT_EQ(model->sortOption.get(), VXSortOption::title) << "an unknown stored value means title";
    EXPECT_EQ(defaults()->integerForKey("VXSortOption"), 7) << "and stays stored until the user picks another";
    // Asks for the object rather than a boolean, so that a missing key can be told from a stored
    // false.
    EXPECT_FALSE(defaults()->objectForKey("VXSortOrderIsForward")) << "the default direction writes nothing";

    model->sortOption.set(VXSortOption::dateEdited);
    model->sortOrder.set(VXSortOrder::reverse);
    EXPECT_EQ(defaults()->integerForKey("VXSortOption"), 3);
    EXPECT_EQ(defaults()->objectForKey("VXSortOrderIsForward"), outside::Value(false));

    // Another configuration reads the same two keys, so the choice is shared between these lists
    // and not kept for each one.
    auto later = VXAppAccountsListModel::make(Configuration::passkeys());
    EXPECT_EQ(later->sortOption.get(), VXSortOption::dateEdited);
    EXPECT_EQ(later->sortOrder.get(), VXSortOrder::reverse);
    auto exportList = VXAppAccountsListModel::make(Configuration::exportList());
    EXPECT_EQ(exportList->sortOption.get(), VXSortOption::title) << "the export list always lists by title";
    EXPECT_EQ(exportList->sortOrder.get(), VXSortOrder::forward);
}

TEST_F(SortTest, TheMenuWritesTheModelAndNamesTheDirectionAfterTheField) {
    auto model = VXAppAccountsListModel::make(Configuration::all());
    Inspector ui(VXAppAccountsSortOptionsMenu{model, true});
    EXPECT_EQ(optionIDs(ui, 0), (std::vector<std::string>{"SortByTitleOption", "SortByWebsiteOption", "SortByDateCreatedOption", "SortByDateEditedOption"}));
    EXPECT_EQ(optionIDs(ui, 1), (std::vector<std::string>{"AscendingOption", "DescendingOption"}));
    // The direction picker's selection is compared by tag, which shows that it is bound to the
    // model's order and not just labelled to match.
    EXPECT_EQ(ui.root().allByKind(Kind::picker).at(1)->control()->selection->get(), AnyTag(VXSortOrder::forward));
    EXPECT_EQ(ui.byText("Ascending").symbol(), "arrow.down");
    const char* const optionSymbols[][2] = {
        {"SortByTitleOption", "textformat.alt"}, {"SortByWebsiteOption", "lumora"}, {"SortByDateCreatedOption", "plus.circle"}, {"SortByDateEditedOption", "pencil.line"}};
    for (const auto& [id, symbol] : optionSymbols) EXPECT_EQ(ui.byId(id).symbol(), symbol) << id;

    ASSERT_TRUE(choose(ui, "SortByDateCreatedOption"));
    EXPECT_EQ(model->sortOption.get(), VXSortOption::dateCreated);
    // The stored direction is still forward; only the identifiers differ, since forward means
    // newest first for a date and ascending for a title.
    EXPECT_EQ(optionIDs(ui, 1), (std::vector<std::string>{"NewestFirstOption", "OldestFirstOption"})) << "same direction, other words";
    EXPECT_EQ(listed(*model), "CBA");

    ASSERT_TRUE(choose(ui, "OldestFirstOption"));
    EXPECT_EQ(model->sortOrder.get(), VXSortOrder::reverse);
    // Oldest first by creation gives days 1, 3 and 4. That happens to spell the title order, but
    // the option is still dateCreated.
    EXPECT_EQ(listed(*model), "ABC");
    ASSERT_TRUE(choose(ui, "SortByWebsiteOption"));
    EXPECT_EQ(model->sortOrder.get(), VXSortOrder::reverse) << "a new field keeps the direction";
    EXPECT_EQ(ui.root().allByKind(Kind::picker).at(1)->control()->selection->get(), AnyTag(VXSortOrder::reverse));
    EXPECT_TRUE(ui.byId("DescendingOption"));
}

TEST_F(SortTest, TheMenuIsDisabledWhileSearchingAndShowsItsTooltipOnlyWhenAsked) {
    auto model = VXAppAccountsListModel::make(Configuration::all());
    // Both passes share one model, so the search text must be empty again at the end of a pass, or
    // the next menu would start disabled.
    for (const bool tooltip : {true, false}) {
        Inspector ui(VXAppAccountsSortOptionsMenu{model, tooltip});
        auto menu = ui.byId("SortOptionsButton");
        EXPECT_EQ(menu.help(), tooltip ? "Sort By" : "");
        EXPECT_TRUE(menu.isEnabled());
        model->searchText.set("a");
        // The model was changed from outside the menu, so the tree has to be updated before the
        // new state can be read.
        ui.update();
        EXPECT_FALSE(ui.byId("SortOptionsButton").isEnabled());
        EXPECT_FALSE(choose(ui, "SortByWebsiteOption"));
        model->searchText.set("");
        ui.update();
        EXPECT_TRUE(ui.byId("SortOptionsButton").isEnabled());
    }
}

TEST_F(SortTest, TheIndicatorIsHiddenUnderVitrelleAsDecidedWhenTheMenuIsFirstShown) {
    auto model = VXAppAccountsListModel::make(Configuration::all());
    struct Case {
        bool vitrelleAtFirst;
        bool hidden;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.vitrelleAtFirst);
        // Written before the Inspector is built, because the menu reads this default when it is
        // first shown.
        vx_defaults()->setBool(c.vitrelleAtFirst, "KRTVitrelleEnabled");
        Inspector ui(VXAppAccountsSortOptionsMenu{model, true});
        EXPECT_EQ(ui.byId("SortOptionsButton").style("menuIndicator") == AnyTag(std::string("hidden")), c.hidden);
        // Flips the default after the menu is shown, then changes the search text to make the menu
        // draw again. The indicator must stay as first decided, even though a fresh read would now
        // give the opposite answer.
        vx_defaults()->setBool(!c.vitrelleAtFirst, "KRTVitrelleEnabled");
        model->searchText.set("a");
        ui.update();
        EXPECT_EQ(ui.byId("SortOptionsButton").style("menuIndicator") == AnyTag(std::string("hidden")), c.hidden) << "kept for the view";
        model->searchText.set("");
    }
    // Leaves no value of this test behind in vx_defaults() for code that runs later.
    vx_defaults()->removeObject("KRTVitrelleEnabled");
}

}  // namespace
