/*
 * Tests the manager that merges an account store and a Wi-Fi network store into one item list with
 * an index by identifier, and the coded form of those identifiers. Most tests build a mock
 * environment and a network store, make a manager over both, change a store and then read the
 * published items, the index or the loaded flag. Networks given at creation and deletions take
 * effect once the fixture's scheduler has run, while a change to the account list shows at once.
 * The last two tests need no stores: they check the static ordering by score, first by example and
 * then over many input orders.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

// Sets only the identifier and the name, so two calls with the same arguments give equal networks.
// The expected lists below rely on that when they build a network again instead of fetching the
// stored one.
VXWiFiNetwork network(std::string id, std::string ssid) {
    VXWiFiNetwork n;
    n.id = {std::move(id)};
    n.ssid = std::move(ssid);
    return n;
}

// The domain is fixed, so the user name is what tells two of these accounts apart by identifier.
// The password takes no part in the identifier but does take part in equality, which gives the
// tests two unequal accounts with one identity.
VXAccount mockAccount(std::string user, std::string password) {
    VXAccount::MockData data;
    data.user = std::move(user);
    data.password = std::move(password);
    data.userVisibleDomain = data.highLevelDomain = "shop.example";
    data.sites = {"shop.example"};
    return VXAccount(std::move(data));
}

}  // namespace

TEST(VXItemID, CodedForm) {
    struct Case {
        const char* json;
        std::optional<VXItem::ID> id;
    };
    // With both keys present the account wins, so the third row decodes to account A and the Wi-Fi
    // part is ignored. An absent, empty or wrongly typed entry gives no identifier.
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
        // Rows expected to fail end at the comparison above. The others must also survive encoding
        // and decoding again.
        if (id && c.id) {
            EXPECT_EQ(*id, *c.id);
            EXPECT_EQ(VXItem::ID::decode(id->encoded()).value(), *c.id);
        }
    }
    auto empty = VXItem::ID::decode(outside::Value(outside::Value::Dictionary{}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().localizedDescription(), "Expected exactly one of 'account' or 'wifi'.");

    // Each failure says what went wrong and where.
    using E = VXItem::ID::DecodingError;
    struct Failure {
        const char* json;
        E kind;
        std::vector<std::string> codingPath;
    };
    // The path names the keys entered before the failure. A missing "id" is reported at its
    // parent, so the path is just wifi, while an "id" of the wrong type is itself the last step:
    // account, then id. A value that is no dictionary at all fails with an empty path.
    const Failure failures[] = {
        {R"({})", E::dataCorrupted, {}},
        {R"({"wifi":{}})", E::keyNotFound, {"wifi"}},
        {R"({"account":{"id":7}})", E::typeMismatch, {"account", "id"}},
        {R"({"account":"A"})", E::typeMismatch, {"account"}},
        {R"(["A"])", E::typeMismatch, {}},
    };
    for (const auto& f : failures) {
        auto decoded = VXItem::ID::decode(*outside::json::decode(std::string_view(f.json)));
        ASSERT_FALSE(decoded) << f.json;
        EXPECT_EQ(decoded.error().domain, "com.zantic.Lockwell.VXItem.ID");
        EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(f.kind)) << f.json;
        // Null when the entry is absent, so the assertion below reports the JSON at fault instead
        // of at() throwing.
        const auto* path = decoded.error().userInfo.count("codingPath") ? &decoded.error().userInfo.at("codingPath") : nullptr;
        ASSERT_TRUE(path && path->isArray()) << f.json;
        std::vector<std::string> keys;
        for (const auto& key : *path->asArray()) keys.push_back(*key.asString());
        EXPECT_EQ(keys, f.codingPath) << f.json;
    }
    // Both kinds of identifier are keys of one index, so an account and a network with the same
    // raw string must stay apart.
    EXPECT_FALSE(VXItem::ID::account("X") == VXItem::ID::wifi({"X"}));
    EXPECT_NE(VXItem::ID::account("X").hash(), VXItem::ID::wifi({"X"}).hash());
}

TEST(VXItemID, ANetworksRowSharesItsShapeWithEveryOtherNetworks) {
    EXPECT_EQ(VXItem(network("n1", "Home")).rowReuseKind(), 100);
    EXPECT_EQ(VXItem(network("n2", "Cafe 10")).rowReuseKind(), 100);
}

class ItemStoreManagerTest : public ::testing::Test {
protected:
    // A member rather than a local: it exists before the test body makes its stores and manager,
    // and outlives them.
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(ItemStoreManagerTest, MergesAccountsAndNetworks) {
    LockwellMockEnvironment env(2);
    auto wifi = VXWiFiNetworksStoreTestAccess::make({network("n1", "Home"), network("n2", "Cafe 10")});
    auto manager = VXItemStoreManager::make(env.accountStore(), wifi);
    // The eight items are the environment's accounts. The two networks join when the scheduler
    // runs, which makes ten.
    EXPECT_EQ(manager->items.get().size(), 8u);
    EXPECT_FALSE(manager->hasLoadedItems.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->items.get().size(), 10u);
    // The mock store never loads from the saved-account store; the Wi-Fi store alone has.
    EXPECT_FALSE(manager->hasLoadedItems.get());
    env.accountStore()->hasLoadedAccounts.set(true);
    // The flag needs both stores to have loaded, and it follows the account store's flag without
    // another run of the scheduler.
    EXPECT_TRUE(manager->hasLoadedItems.get());

    auto first = env.accountStore()->accounts.get()[0];
    // Asks for a network first, then an unknown identifier, then an account. The result keeps the
    // order of the request, not that of the item list, and leaves out the unknown one, so two
    // items come back.
    auto ids = std::vector<VXItem::ID>{VXItem::ID::wifi({"n2"}), VXItem::ID::account("gone"), VXItem::ID::account(first.id())};
    auto found = manager->itemsForIDs(ids);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].wifi()->ssid, "Cafe 10");
    EXPECT_EQ(found[1].account()->id(), first.id());

    bool deleted = false;
    // The completion writes to a local by reference, so the scheduler has to run before the test
    // returns.
    manager->deleteItemIDs({VXItem::ID::wifi({"n1"})}, [&] { deleted = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(manager->item(VXItem::ID::wifi({"n1"})));
    EXPECT_EQ(manager->items.get().size(), 9u);
}

TEST_F(ItemStoreManagerTest, ItemsAreASetAndTheIndexKeepsTheLaterOfItemsSharingAnIdentifier) {
    LockwellMockEnvironment env(0);
    auto manager = VXItemStoreManager::make(env.accountStore(), VXWiFiNetworksStoreTestAccess::make({network("n1", "Home")}));
    scheduler.runUntilIdle();
    const VXAccount ann = mockAccount("ann", "one");
    const VXAccount annAgain = mockAccount("ann", "two");  // the same identity, another password
    const VXAccount bob = mockAccount("bob", "one");
    // Both conditions are needed: with different identifiers the index would have no conflict to
    // settle, and with equal accounts the second would simply be dropped as a duplicate.
    ASSERT_EQ(ann.id(), annAgain.id());
    ASSERT_NE(ann, annAgain);
    // The third and fifth entries equal the first and are dropped, leaving ann, bob and annAgain.
    // The final ann matters: if dropped duplicates still reached the index, it would end up
    // holding ann and not annAgain.
    env.accountStore()->accounts.set({ann, bob, ann, annAgain, ann});
    const auto items = manager->items.get();
    std::vector<VXItem> expected{VXItem(ann), VXItem(bob), VXItem(annAgain), VXItem(network("n1", "Home"))};
    EXPECT_EQ(items, expected) << "equal items once, unequal ones sharing an identifier both";
    const auto found = manager->item(VXItem::ID::account(ann.id()));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, VXItem(annAgain)) << "the index holds the later one";
}

TEST_F(ItemStoreManagerTest, AnObserverOfTheItemsStillFindsThePreviousIndex) {
    LockwellMockEnvironment env(0);
    auto manager = VXItemStoreManager::make(env.accountStore(), VXWiFiNetworksStoreTestAccess::make({}));
    const VXAccount ann = mockAccount("ann", "one");
    const VXAccount bob = mockAccount("bob", "one");
    // Set before the observer is attached, so the only change it sees is the one from ann to bob.
    env.accountStore()->accounts.set({ann});
    std::vector<std::pair<bool, bool>> seen;  // (ann found, bob found) while published
    auto sub = manager->items.observe([&](const auto&, const auto&) {
        seen.emplace_back(manager->item(VXItem::ID::account(ann.id())).has_value(), manager->item(VXItem::ID::account(bob.id())).has_value());
    });
    // The observer runs once, inside this call. The items are published before the index is
    // replaced, so during the notification ann is still found and bob is not yet. Code that
    // observes the items must not expect the index to match them.
    env.accountStore()->accounts.set({bob});
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_FALSE(manager->item(VXItem::ID::account(ann.id())));
    EXPECT_TRUE(manager->item(VXItem::ID::account(bob.id()))) << "once published, the new index";
    EXPECT_EQ(manager->itemsForIDs({VXItem::ID::account(ann.id()), VXItem::ID::account(bob.id())}), std::vector<VXItem>{VXItem(bob)});
}

TEST_F(ItemStoreManagerTest, ListsThatComeBackGiveTheirItemsAndIndexBack) {
    // Two shared account lists taking turns (a picker's site list and its list of every
    // account): each time, the items and the index are those of the list shown, and the
    // account list of the items published is the one they were made from.
    LockwellMockEnvironment env(0);
    auto wifi = VXWiFiNetworksStoreTestAccess::make({network("n1", "Home")});
    auto manager = VXItemStoreManager::make(env.accountStore(), wifi);
    scheduler.runUntilIdle();
    const VXAccount ann = mockAccount("ann", "one"), annAgain = mockAccount("ann", "two"), bob = mockAccount("bob", "one");
    const auto site = std::make_shared<const std::vector<VXAccount>>(std::vector<VXAccount>{ann});
    const auto every = std::make_shared<const std::vector<VXAccount>>(std::vector<VXAccount>{ann, bob, annAgain});
    // Equal to the list above in content but a separate object, which tells reuse by identity from
    // reuse by equality.
    const auto everyCopy = std::make_shared<const std::vector<VXAccount>>(*every);
    // Works out the items and index independently of the manager. Accounts come before networks,
    // and a later item replaces an earlier one with its identifier, so ann's identifier leads to
    // annAgain in the longer list. Nothing removes duplicates here, so the lists passed in must
    // hold no equal accounts. The result says whether the published items are known to come from
    // an account list.
    auto expectItemsOf = [&](const std::vector<VXAccount>& accounts) {
        std::vector<VXItem> expected;
        std::unordered_map<VXItem::ID, VXItem> byID;
        for (const auto& a : accounts) expected.emplace_back(a);
        for (const auto& n : wifi->savedNetworks.get()) expected.emplace_back(n);
        for (const auto& item : expected) byID.insert_or_assign(item.id(), item);
        EXPECT_EQ(manager->items.get(), expected);
        for (const auto& [id, item] : byID) EXPECT_EQ(manager->item(id), item);
        // Catches an index entry left over from the longer list after a switch to the shorter one.
        if (!byID.contains(VXItem::ID::account(bob.id()))) EXPECT_FALSE(manager->item(VXItem::ID::account(bob.id())));
        // Items equal to those published leave the published ones, which no account list is
        // told for.
        const auto of = manager->accountsOfItems(manager->items.snapshot());
        if (of) EXPECT_EQ(of, env.accountStore()->accounts.snapshot());
        return of != nullptr;
    };
    int step = 0;
    // The copy comes straight after the list it equals, at step 4, so nothing new is published.
    // That is the one step where no account list is expected.
    for (const auto& list : {site, every, site, every, everyCopy, site, every, site}) {
        SCOPED_TRACE(step++);
        env.accountStore()->accounts.setShared(list);
        EXPECT_EQ(expectItemsOf(*list), list != everyCopy);
    }
    // A network list of its own in between: the account lists come back with the new networks.
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*wifi, {network("n2", "Cafe 10")});
    // The expected items are built from the networks as they are now, so items kept from the
    // earlier rounds, which end in n1, would fail here.
    for (const auto& list : {every, site, every}) {
        SCOPED_TRACE(step++);
        env.accountStore()->accounts.setShared(list);
        EXPECT_TRUE(expectItemsOf(*list));
    }
}

namespace {

// A store whose bulk deletions fail for every account asked.
class FailingDeletionStore final : public VXAccountStoreMock {
public:
    // Starts the store once a shared pointer owns it, so callers of make never receive one that
    // has not been started.
    static std::shared_ptr<FailingDeletionStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<FailingDeletionStore> store(new FailingDeletionStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // The base gets no completion, so the caller's runs just once, with the error. The accounts
    // are copied for the base call before they are moved into the error, so those two steps cannot
    // be swapped. The completion runs before the caller has the returned progress.
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override {
        auto progress = VXAccountStoreMock::deleteAccounts(accounts, nullptr);
        completion(VXBulkOperationProgress::Error{VXBulkOperationProgress::Error::Kind::moveAccountsFailed, std::move(accounts)});
        return progress;
    }

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

}  // namespace

TEST_F(ItemStoreManagerTest, AFailedDeletionIsLoggedByTheErrorsDescriptionAndSwallowed) {
    LockwellMockEnvironment env(0);
    auto store = FailingDeletionStore::make(env.accountStore()->savedAccountStore());
    const VXAccount first = LockwellMockEnvironment::makeMockAccount(1, "zantic.com", std::nullopt);
    const VXAccount second = LockwellMockEnvironment::makeMockAccount(2, "zantic.com", std::nullopt);
    store->appendAccount(first);
    store->appendAccount(second);
    auto manager = VXItemStoreManager::make(store, VXWiFiNetworksStoreTestAccess::make({}));
    scheduler.runUntilIdle();

    std::vector<std::string> logged;
    // Installed after the setup, so only records of the deletion are collected. It holds a
    // reference to a local and must be removed before the test ends, but after the scheduler has
    // run, or late records would be missed.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    bool completed = false;
    manager->deleteItemIDs({VXItem::ID::account(first.id()), VXItem::ID::account(second.id())}, [&] { completed = true; });
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(completed) << "the caller is not told";
    // Marked sensitive: written as a hash, which still tells two failures apart.
    EXPECT_EQ(logged, std::vector<std::string>{outside::log::render("Error while deleting account: {}",
                                                                    {outside::log::Hashed(std::string("moveAccountsFailed: 2 accounts"))})});
}

TEST(VXItemStoreManager, ScoreOrder) {
    auto item = [](std::string ssid) { return VXItem(network(ssid, ssid)); };
    // Zed leads with 7 and Alpha trails with 1. Among the three with score 3, numbers in titles
    // compare by value, so 2 comes before 10, and the two titles that differ only in case stay in
    // the order given.
    auto sorted = VXItemStoreManager::itemsSortedByScore(
        {{item("Cafe 10"), 3}, {item("cafe 2"), 3}, {item("Zed"), 7}, {item("Alpha"), 1}, {item("Cafe 2"), 3}});
    std::vector<std::string> titles;
    for (const auto& i : sorted) titles.push_back(i.wifi()->ssid);
    EXPECT_EQ(titles, (std::vector<std::string>{"Zed", "cafe 2", "Cafe 2", "Cafe 10", "Alpha"}));
}


// The score order is a stable sort, whatever part of the pairs already stands in order: every
// ordering of pairs with equal scores, titles equal but for case or leading zeros, and numbers
// in titles, against a plain stable sort.
TEST(VXItemStoreManager, ScoreOrderIsAStableSortOfAnyOrdering) {
    struct Pair {
        const char* id;
        const char* title;
        int score;
    };
    std::vector<Pair> pairs = {{"a", "Cafe 2", 3}, {"b", "cafe 2", 3}, {"c", "Cafe 10", 3}, {"d", "Zed", 7},
                               {"e", "Alpha", 1},  {"f", "cafe 02", 3}, {"g", "Cafe 10", 7}};
    // next_permutation reaches every ordering only when it starts from the sorted one, and it
    // needs this same comparison. The string view makes the identifiers compare by text and not by
    // address.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return std::string_view(x.id) < y.id; });
    int orderings = 0;
    do {
        std::vector<VXItemStoreManager::ScoredItem> scored;
        for (const Pair& p : pairs) scored.push_back({VXItem(network(p.id, p.title)), p.score});
        // Starts from the same ordering as the input, so ties have to fall the same way in both
        // results.
        std::vector<Pair> expected = pairs;
        std::stable_sort(expected.begin(), expected.end(), [](const Pair& x, const Pair& y) {
            if (x.score != y.score) return x.score > y.score;
            return outside::lockwell::localizedStandardCompare(x.title, y.title) < 0;
        });
        std::vector<std::string> want, got;
        // Compared by identifier, since titles and scores cannot show which of two tied pairs came
        // first.
        for (const Pair& p : expected) want.push_back(p.id);
        for (const auto& item : VXItemStoreManager::itemsSortedByScore(std::move(scored))) got.push_back(item.wifi()->id.rawValue);
        ASSERT_EQ(got, want) << "ordering " << orderings;
        ++orderings;
    } while (std::next_permutation(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return std::string_view(x.id) < y.id; }));
    // Seven pairs with distinct identifiers have 7! = 5040 orderings, so this shows that none was
    // skipped.
    EXPECT_EQ(orderings, 5040);
    EXPECT_TRUE(VXItemStoreManager::itemsSortedByScore({}).empty());
}
