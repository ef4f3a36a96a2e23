/*
 * Tests the model behind the recently deleted list without drawing a view. Accounts and groups go
 * into the two stores, the model arranges them in sections narrowed by the search text, and the
 * tests read those sections as short strings. Selection, pending questions and failures are fields
 * of the model that also change when the stores do, so several tests change a store first and then
 * look at what the model has dropped. The fixture's scheduler has to run before a recovery or a
 * deletion is seen in the store, and a recording store stands in where a test needs to know what
 * was asked.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"

namespace {

using Source = VXRecentlyDeletedAccountsSource;
using Model = VXRecentlyDeletedAccountsViewModel;

// A section as the tests name it: "mine", "none" or "group:<id> <name>", with its users.
std::string describe(const Model::ListedSection& s) {
    // The group is read last, after the two cases without one have been ruled out, because the
    // pointer is dereferenced here.
    std::string name = s.section.isMyVorerodid() ? "mine" : s.section.isNone() ? "none" : "group:" + s.section.sharingGroup()->id.rawValue + " " + s.section.sharingGroup()->name;
    for (const auto& a : s.accounts) name += " " + a.userName().value_or("");
    return name;
}

std::vector<std::string> describe(const std::vector<Model::ListedSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(describe(s));
    return out;
}

// The accounts cover each place a deleted account can come from: ann is personal, bea and eve are
// in "g1", cid is in "g2" and dot is in "g3", a group the tests never add to the groups store. eve
// was contributed by someone else.
class RecentlyDeletedModelTest : public RecentlyDeletedFixture {
protected:
    VXAccount ann = deletedAccount({"ann"});
    VXAccount bea = deletedAccount({"bea", "g1"});
    VXAccount cid = deletedAccount({"cid", "g2"});
    VXAccount dot = deletedAccount({"dot", "g3"});
    VXAccount eve = deletedAccount({"eve", "g1", false});
};

TEST_F(RecentlyDeletedModelTest, SectionsFollowTheSourceThePersonalListFirstThenGroupsInTheGroupsStoresOrder) {
    // "g2" is listed before "g1", so the expected order matches neither the identifiers nor the
    // published accounts, where bea comes before cid.
    setGroups({{"g2", "Family"}, {"g1", "Work"}});
    publish({ann, bea, cid, dot, eve});
    struct Case {
        const char* name;
        Source source;
        std::vector<std::string> sections;
        bool noDeleted;
    };
    // Having no section is not the same as having nothing deleted. "g3" holds dot and so is not
    // empty, though nothing can be listed for it, while "g9" has no account at all.
    const Case cases[] = {
        {"all: a group the groups store does not know has no section", Source::all(), {"mine ann", "group:g2 Family cid", "group:g1 Work bea eve"}, false},
        {"personal", Source::myVorerodid(), {"mine ann"}, false},
        {"a group: its own section", Source::group({"g1"}), {"group:g1 Work bea eve"}, false},
        {"a group the groups store does not know", Source::group({"g3"}), {}, false},
        {"a group with nothing deleted", Source::group({"g9"}), {}, true},
    };
    for (const auto& c : cases) {
        auto model = makeModel(c.source);
        EXPECT_EQ(describe(model->listedSections.get()), c.sections) << c.name;
        EXPECT_EQ(model->isSourceListEmpty(), c.noDeleted) << c.name;
        EXPECT_TRUE(model->hasLoadedItems.get()) << c.name;
    }

    // The lists follow the store and the groups store.
    auto model = makeModel();
    // From here on only the stores are changed; each new answer has to come from the model
    // following them.
    publish({ann});
    EXPECT_EQ(describe(model->listedSections.get()), std::vector<std::string>{"mine ann"});
    EXPECT_TRUE(model->hasOnlyMyVorerodidSection());
    publish({bea});
    // bea is already listed, so the new name has to come from the change in the groups store
    // alone.
    setGroups({{"g1", "Renamed"}});
    EXPECT_EQ(describe(model->listedSections.get()), std::vector<std::string>{"group:g1 Renamed bea"});
    EXPECT_FALSE(model->hasOnlyMyVorerodidSection());
    publish({});
    EXPECT_TRUE(model->listedSections.get().empty());
    EXPECT_TRUE(model->isSourceListEmpty());
}

// The same single account is described in two ways: under the source of everything its section is
// "none", as there is no group to tell it from, while the personal source keeps "mine".
TEST_F(RecentlyDeletedModelTest, WithoutGroupsThePersonalListOfEverythingHasNoHeader) {
    publish({ann, dot});
    EXPECT_EQ(describe(makeModel()->listedSections.get()), std::vector<std::string>{"none ann"}) << "a group nobody knows has no section";
    EXPECT_EQ(describe(makeModel(Source::myVorerodid())->listedSections.get()), std::vector<std::string>{"mine ann"});
}

// Moves to the personal list only what the test allows, and notes the size of each deletion
// it is asked for.
class MovingStore final : public VXAccountStoreMock {
public:
    // The permitted names are put in place before the store starts, so no question can be answered
    // from an empty set.
    static std::shared_ptr<MovingStore> make(std::shared_ptr<KRTSavedAccountStore> saved, std::set<std::string> movable) {
        std::shared_ptr<MovingStore> store(new MovingStore(std::move(saved), nullptr));
        store->movable_ = std::move(movable);
        store->start();
        return store;
    }
    // Agrees only to a move into the personal list, where no group is given, and only for the
    // permitted user names. The question is noted before it is answered, so refusals are recorded
    // as well.
    bool canMove(const VXAccount& account, const std::optional<GroupID>& groupID) const override {
        asked.push_back(account.userName().value_or(""));
        return !groupID && movable_.contains(account.userName().value_or(""));
    }
    // Mutable because canMove() is const and still has to note each question.
    mutable std::vector<std::string> asked;
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override {
        // The size is taken before the list is moved into the base call.
        deletions.push_back(accounts.size());
        return VXAccountStoreMock::deleteAccounts(std::move(accounts), std::move(completion));
    }
    std::vector<std::size_t> deletions;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
    // User names, not identifiers.
    std::set<std::string> movable_;
};

TEST_F(RecentlyDeletedModelTest, RecoveringToMyVorerodidNeedsAGroupAccountAndTheStoresConsentForEach) {
    auto mock = MovingStore::make(saved, {"bea", "cid"});
    const auto scope = usingStore(mock);
    auto model = makeModel();
    struct Case {
        const char* name;
        std::vector<VXAccount> accounts;
        bool allowed;
        std::vector<std::string> asked;
    };
    // The questions show how far the check went. ann has no group and is never asked about; with
    // {bea, dot, cid} the refusal for dot ends it, so cid is not reached.
    const Case cases[] = {
        {"none", {}, false, {}},
        {"personal only", {ann}, false, {}},
        {"a mix, every group account movable", {ann, bea, cid}, true, {"bea", "cid"}},
        {"the first refusal decides", {bea, dot, cid}, false, {"bea", "dot"}},
    };
    for (const auto& c : cases) {
        // One store serves all the cases, so the questions of the previous case have to be
        // cleared.
        mock->asked.clear();
        EXPECT_EQ(model->canRecoverToMyVorerodid(c.accounts), c.allowed) << c.name;
        EXPECT_EQ(mock->asked, c.asked) << c.name;
    }
}

TEST_F(RecentlyDeletedModelTest, SearchNarrowsEverySectionAndDropsTheEmptyOnes) {
    setGroups({{"g1", "Work"}});
    publish({ann, bea, eve});
    auto model = makeModel();
    // Only eve matches: the personal section disappears altogether, and the group's section stays
    // without bea.
    model->setSearchText("eve");
    EXPECT_EQ(describe(model->listedSections.get()), std::vector<std::string>{"group:g1 Work eve"});
    EXPECT_FALSE(model->isSourceListEmpty()) << "the search does not count";
    model->setSearchText("nobody");
    EXPECT_TRUE(model->listedAccounts().empty());
    model->setSearchText("");
    EXPECT_EQ(users(model->listedAccounts()), (std::vector<std::string>{"ann", "bea", "eve"}));
}

TEST_F(RecentlyDeletedModelTest, SelectionAnswersAndConfirmations) {
    setGroups({{"g1", "Work"}});
    publish({bea, ann, eve});  // the store's order
    auto model = makeModel();
    std::vector<std::set<std::string>> reported;
    // Set before the first selection, so that the repeated assignment below can be told from the
    // first by the number of reports.
    model->selectionUpdated = [&](const std::set<std::string>& now) { reported.push_back(now); };
    model->selectedAccountIDs.set({ann.id(), bea.id()});
    model->selectedAccountIDs.set({ann.id(), bea.id()});
    EXPECT_EQ(reported.size(), 1u) << "only a real change is reported";
    // The same two accounts come back in two orders: selectedAccounts() keeps the published order,
    // bea before ann, while listedAccounts() follows the sections, which put the personal list
    // first.
    EXPECT_EQ(users(model->selectedAccounts()), (std::vector<std::string>{"bea", "ann"})) << "the store's order";
    EXPECT_EQ(users(model->listedAccounts({bea.id(), ann.id()})), (std::vector<std::string>{"ann", "bea"})) << "the list's order";

    struct Case {
        const char* name;
        std::vector<VXAccount> accounts;
        bool canDelete, canRecoverToGroups;
    };
    VXAccount mock(VXAccount::MockData{});
    VXAccount lost = deletedAccount({"lost", "gone-group"});
    // With no accounts, "all are the user's own" holds while recovering to groups does not, since
    // that needs at least one group account. Personal accounts beside it do no harm, but one
    // account whose group is unknown refuses the whole list: {bea, lost} fails although bea alone
    // would pass.
    const Case cases[] = {
        {"none", {}, true, false},
        {"personal only", {ann}, true, false},
        {"personal and a group account", {ann, bea}, true, true},
        {"someone else's", {eve}, false, true},
        {"demonstration data", {mock}, false, false},
        {"a group the user left", {bea, lost}, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Model::allContributedByCurrentUser(c.accounts), c.canDelete) << c.name;
        EXPECT_EQ(model->canRecoverToGroups(c.accounts), c.canRecoverToGroups) << c.name;
    }

    model->presentDeleteItemsAlert({ann}, VXConfirmationDialogPlacement::list);
    // A second question at another placement is kept beside the first and does not replace it.
    model->presentDeleteItemsAlert({bea}, VXConfirmationDialogPlacement::toolbar);
    ASSERT_EQ(model->deleteItemsAlertConfiguration.get().size(), 2u);
    EXPECT_EQ(model->deleteItemsAlertConfiguration.get().at(VXConfirmationDialogPlacement::list).accounts, std::vector<VXAccount>{ann});
    // An empty request also removes the question already waiting at that placement.
    model->presentDeleteItemsAlert({}, VXConfirmationDialogPlacement::list);
    EXPECT_FALSE(model->deleteItemsAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list)) << "nothing to delete asks nothing";

    // An empty list and no value are different states: the setter passes on an empty list as it
    // is, and only std::nullopt clears the field.
    model->setAccountsThatFailedToRecover(std::vector<VXAccount>{});
    ASSERT_TRUE(model->accountsThatFailedToRecover.get()) << "kept as the store reported it";
    EXPECT_TRUE(model->accountsThatFailedToRecover.get()->empty());
    model->setAccountsThatFailedToRecover(std::nullopt);
    EXPECT_FALSE(model->accountsThatFailedToRecover.get());
}

TEST_F(RecentlyDeletedModelTest, TheStoresAreReadAtEachUseAndTheSameSearchTextListsAgain) {
    const auto kept = saveAndDelete("ann");
    auto model = makeModel();
    EXPECT_FALSE(model->isSourceListEmpty());
    {
        // The replacement lasts until the closing brace. Afterwards the fixture's store answers
        // again, which the search for "ann" below relies on.
        const auto scope = usingStore(MovingStore::make(saved, {}));
        EXPECT_TRUE(model->isSourceListEmpty()) << "the dependencies' account store of now, not the one the model was made with";
        EXPECT_TRUE(model->selectedAccounts().empty());
    }
    model->setSearchText("ann");
    EXPECT_EQ(users(model->listedAccounts()), std::vector<std::string>{"ann"});
    // The unknown identifier is accepted when it is set and stays until the lists are next built;
    // that is what makes the repeated search text visible.
    model->selectedAccountIDs.set({kept.id(), "gone-meanwhile"});
    model->setSearchText("ann");
    EXPECT_EQ(model->selectedAccountIDs.get(), std::set<std::string>{kept.id()}) << "setting the same text lists again";
}

// Recovers one account and deletes the other, then tries to recover the deleted one, so the
// failure at the end depends on the deletion before it.
TEST_F(RecentlyDeletedModelTest, RecoveringAndDeletingChangeTheStore) {
    auto kept = saveAndDelete("kept");
    auto gone = saveAndDelete("gone");
    auto model = makeModel();
    ASSERT_EQ(model->listedAccounts().size(), 2u);

    model->recover(kept);
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->hasAccount(kept.id()));
    model->deletePermanently({gone});
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
    EXPECT_TRUE(model->listedSections.get().empty());
    // The one account left is "kept"; a total of two would mean that the deleted one had come
    // back.
    EXPECT_EQ(store->accounts.get().size(), 1u) << "deleted for good, not recovered";
    EXPECT_FALSE(model->accountsThatFailedToRecover.get());

    // An account already removed for good cannot be recovered: the failure is kept for the alert.
    model->recover(gone);
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->accountsThatFailedToRecover.get());
    EXPECT_EQ(users(*model->accountsThatFailedToRecover.get()), std::vector<std::string>{"gone"});
}

// Both kinds of section start from the same accounts, and an empty search text makes them equal
// again.
TEST_F(RecentlyDeletedModelTest, AllSectionsIgnoreTheSearchWhileTheListedOnesFollowIt) {
    setGroups({{"g1", "Work"}});
    publish({ann, bea});
    auto model = makeModel();
    model->setSearchText("nobody");
    EXPECT_TRUE(model->listedSections.get().empty());
    EXPECT_EQ(describe(model->allSections.get()), (std::vector<std::string>{"mine ann", "group:g1 Work bea"}));
    model->setSearchText("");
    EXPECT_EQ(model->listedSections.get(), model->allSections.get());
}

TEST_F(RecentlyDeletedModelTest, AnAccountThatLeavesRecentlyDeletedLeavesTheSelectionAndItsDetails) {
    // Filled by the store's own reloads, so its accounts-by-identifier view is filled too.
    const auto kept = saveAndDelete("kept");
    const auto left = saveAndDelete("left");
    const auto other = saveAndDelete("other");
    auto model = makeModel();
    std::vector<std::set<std::string>> reported;
    model->selectionUpdated = [&](const std::set<std::string>& now) { reported.push_back(now); };
    model->selectedAccountIDs.set({kept.id(), left.id()});
    model->accountForPresentedDetailsSheet.set(left);
    // Drops the report of the selection made above, so that only what the recovery causes is
    // counted.
    reported.clear();

    // Asked of the store directly and not through the model, so the model learns of it only by
    // following the store.
    store->recover({left}, nullptr);  // recovered elsewhere
    scheduler.runUntilIdle();
    EXPECT_EQ(model->selectedAccountIDs.get(), std::set<std::string>{kept.id()});
    EXPECT_EQ(reported, std::vector<std::set<std::string>>{{kept.id()}}) << "told once, with the smaller set";
    EXPECT_FALSE(model->accountForPresentedDetailsSheet.get()) << "the details of an account no longer deleted close";

    model->accountForPresentedDetailsSheet.set(other);
    // Building the sections again must not close the details of an account that is still deleted.
    model->updateSections();
    ASSERT_TRUE(model->accountForPresentedDetailsSheet.get()) << "an account still there stays shown";
    EXPECT_EQ(model->accountForPresentedDetailsSheet.get()->id(), other.id());

    // The details are looked up in the store's accounts by identifier, which only its reload
    // changes: lists published without one leave them as they were.
    publish({kept});
    ASSERT_TRUE(model->accountForPresentedDetailsSheet.get());
    EXPECT_EQ(model->accountForPresentedDetailsSheet.get()->id(), other.id());
}

// Watches the size of the selection at each report, which shows that the accounts are taken out
// one at a time.
TEST_F(RecentlyDeletedModelTest, DeletingForGoodTakesEachAccountOutOfTheSelectionOneAfterTheOther) {
    auto one = saveAndDelete("one");
    auto two = saveAndDelete("two");
    auto three = saveAndDelete("three");
    auto model = makeModel();
    model->selectedAccountIDs.set({one.id(), two.id(), three.id()});
    std::vector<std::size_t> sizes;
    model->selectionUpdated = [&](const std::set<std::string>& now) { sizes.push_back(now.size()); };
    model->deletePermanently({one, two, three});
    // Checked before the scheduler runs: the selection has already shrunk from three to 2, 1 and 0
    // within the call, ahead of the check that the store is empty.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 0}));
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());

    // The store is asked with whatever list it is given, an empty one too.
    auto mock = MovingStore::make(saved, {});
    const auto scope = usingStore(mock);
    model->deletePermanently({});
    // A single entry of zero means one call with no accounts; the model does not drop an empty
    // request by itself.
    EXPECT_EQ(mock->deletions, std::vector<std::size_t>{0});
}

}  // namespace

// Sections are equal by case and, for a group, by every field of the group; a set of them
// keeps one of each.
TEST(RecentlyDeletedSection, EqualSectionsHashAlikeAndASetKeepsOneOfEach) {
    using Section = VXRecentlyDeletedAccountsViewModel::Section;
    // The renamed group keeps the identifier and differs in its name alone, so equality that
    // looked only at the identifier would be found out.
    const VXSharingGroup family{KRTSavedAccount::GroupID{"family"}, "Family", ""};
    VXSharingGroup renamed = family;
    renamed.name = "Family and Friends";
    const std::unordered_set<Section> sections{Section::none(), Section::myVorerodid(), Section::group(family),
                                               Section::none(), Section::group(family), Section::group(renamed)};
    // Six entries go in and two are repeats, "none" and the family group. What remains is "none",
    // the personal list, the family and the renamed family.
    EXPECT_EQ(sections.size(), 4u);
    // The second section is made from a separate copy of the group, so the hash has to come from
    // its contents and not from its address.
    EXPECT_EQ(std::hash<Section>{}(Section::group(family)), std::hash<Section>{}(Section::group(VXSharingGroup(family))));
    EXPECT_NE(Section::group(family), Section::group(renamed));
}

