// The password manager's shared item search against the search as first written (every
// account's texts lowered again at each search, each word weighed field by field, the
// matches sorted stably by score and then title): the same matches, scores, highlighted
// ranges and order, over a varied store and lists made from it in several ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace item_search_tests {

// ---- The search as first written ----

int weighed(std::string_view field, std::string_view token, int exact, int prefix, int word, int anywhere, std::size_t* where = nullptr) {
    if (field.empty() || token.empty()) return 0;
    if (field == token) {
        if (where) *where = 0;
        return exact;
    }
    auto at = field.find(token);
    if (at == std::string_view::npos) return 0;
    if (where) *where = at;
    if (at == 0) return prefix;
    for (auto pos = at; pos != std::string_view::npos; pos = field.find(token, pos + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(field[pos - 1]))) {
            if (where) *where = pos;
            return word;
        }
    }
    return anywhere;
}

// The characters [lower, upper) that bytes [at, at + size) of `text` touch, counted by ICU's
// character boundaries.
std::pair<std::size_t, std::size_t> charactersOf(const std::string& text, std::size_t at, std::size_t size) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    clusters->setText(utext, status);
    std::size_t lower = 0, upper = 0;
    for (std::int32_t start = clusters->next(); start != icu::BreakIterator::DONE; start = clusters->next()) {
        // `start` ends one more character.
        if (static_cast<std::size_t>(start) <= at) ++lower;
        if (static_cast<std::size_t>(start) < at + size) ++upper;
    }
    utext_close(utext);
    return {lower, upper + 1};
}

std::string withoutWWW(const std::string& host) { return host.rfind("www.", 0) == 0 ? host.substr(4) : host; }

std::optional<KRTSavedAccountSearchMatch> referenceMatch(const KRTSavedAccount& record, std::string_view pattern,
                                                         const std::set<std::string>& associatedDomains) {
    const auto text = outside::asciiLowercase(pattern);
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        auto start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    if (tokens.empty()) return std::nullopt;
    const auto titleLower = outside::asciiLowercase(record.effectiveTitle());
    std::vector<std::string> siteTexts;
    for (const auto& s : record.sites()) siteTexts.push_back(outside::asciiLowercase(s));
    for (const auto& s : record.additionalSites()) siteTexts.push_back(outside::asciiLowercase(s));
    const auto user = outside::asciiLowercase(record.user().value_or(""));
    const auto notes = outside::asciiLowercase(record.notesEntry().value_or(""));
    KRTSavedAccountSearchMatch match;
    for (const auto& token : tokens) {
        std::size_t at = 0;
        int best = weighed(titleLower, token, 100, 80, 70, 50, &at);
        if (best > 0) match.matchingRanges.push_back(charactersOf(record.effectiveTitle(), at, token.size()));
        for (const auto& site : siteTexts)
            best = std::max({best, weighed(site, token, 90, 75, 65, 45), weighed(withoutWWW(site), token, 90, 75, 65, 45)});
        best = std::max(best, weighed(user, token, 70, 60, 55, 40));
        for (const auto& domain : associatedDomains) best = std::max(best, weighed(outside::asciiLowercase(domain), token, 35, 30, 25, 20));
        best = std::max(best, weighed(notes, token, 10, 10, 10, 10));
        if (best == 0) return std::nullopt;
        match.score += best;
    }
    return match;
}

std::optional<KRTSavedAccountSearchMatch> referenceAccountMatch(const VXAccount& account, std::string_view pattern,
                                                                const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& manager) {
    auto record = account.savedAccount();
    if (!record) return std::nullopt;
    if (record->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) return referenceMatch(*record, pattern, {});
    auto domain = record->highLevelDomain();
    if (!domain) return std::nullopt;
    std::optional<std::set<std::string>> associated;
    if (manager) associated = manager->domainsWithAssociatedCredentialsForDomain(*domain);
    return referenceMatch(*record, pattern, associated ? *associated : std::set<std::string>{});
}

// The items found, in order: "account:<record's identifier>" or "wifi:<name>".
std::vector<std::string> named(const std::vector<VXItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const VXAccount* account = item.account();
        out.push_back(account ? "account:" + account->savedAccount()->uniqueIdentifier() : "wifi:" + item.wifi()->ssid);
    }
    return out;
}

std::vector<std::string> referenceFilter(const std::vector<VXItem>& items, std::string_view text,
                                         const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& manager,
                                         const std::optional<VXWiFiNetwork::ID>& active) {
    struct Scored {
        VXItem item;
        int score;
    };
    std::vector<Scored> pairs;
    std::vector<VXWiFiNetwork> networks;
    for (const auto& item : items) {
        if (const VXAccount* account = item.account()) {
            if (auto match = referenceAccountMatch(*account, text, manager)) pairs.push_back({item, match->score});
        } else {
            networks.push_back(*item.wifi());
        }
    }
    auto nets = VXWiFiNetworksStore::filterWithScores(networks, text, active);
    for (const auto& n : nets.networks) pairs.push_back({VXItem(n), nets.scores.at(n.id)});
    std::stable_sort(pairs.begin(), pairs.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return outside::lockwell::localizedStandardCompare(a.item.titleForSorting(), b.item.titleForSorting()) < 0;
    });
    std::vector<VXItem> sorted;
    for (auto& p : pairs) sorted.push_back(std::move(p.item));
    return named(sorted);
}

// ---- The fixture ----

KRTSavedAccountPtr record(std::string id, std::optional<std::string> user, std::vector<std::string> hosts,
                          std::optional<std::string> title = std::nullopt, std::optional<std::string> notes = std::nullopt,
                          std::vector<std::string> additionalSites = {}) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = std::move(id);
    f.user = std::move(user);
    f.password = "Pw-" + f.uniqueIdentifier + "-9x";
    for (auto& host : hosts) f.protectionSpaces.push_back({std::move(host), 443, "https", ""});
    f.customTitle = std::move(title);
    f.notesEntry = std::move(notes);
    f.additionalSites = std::move(additionalSites);
    return KRTSavedAccount::make(std::move(f));
}

std::vector<KRTSavedAccountPtr> variedRecords() {
    std::vector<KRTSavedAccountPtr> out = {
        record("a1", "amy@mail.example", {"www.shop2.example"}),
        record("a2", "zed", {"shop10.example"}),
        record("a3", "Bob.Smith", {"WWW.Other.Example", "login.other.example"}),
        record("a4", "carol", {"site.example"}, "Site 2"),
        record("a5", "dave", {"site.example"}, "Site 10"),
        record("a6", "erin", {"site.example"}, "site 02"),
        record("a7", "frank", {"site.example"}, "Site 2"),
        record("a8", "grace", {"www.bank.example"}, std::nullopt, "Shop card\nPIN at home"),
        record("a9", "heidi", {"www."}, std::nullopt),
        record("b1", "ivan", {"mail.example"}, "Mail", std::nullopt, {"app://com.example.mail", "webmail.example"}),
        record("b2", std::nullopt, {"nouser.example"}),
        record("b3", "judy", {}, "Unsited"),
        record("b4", "shop", {"shop.example"}),
        record("b5", "www", {"w.example"}, "WWW Site"),
        record("b6", "member12@mail.example", {"www.site12.example"}, "Account 12"),
        record("b7", "member1@mail.example", {"www.site1.example"}),
        record("b8", "Member1@Mail.Example", {"site1.example"}, "account 12"),
    };
    KRTSavedAccount::Fields service;
    service.uniqueIdentifier = "c1";
    service.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service Shop"};
    out.push_back(KRTSavedAccount::make(std::move(service)));
    // Enough for searches finding hundreds, which are ordered by counting rather than comparing.
    for (int i = 0; i < 300; ++i) {
        out.push_back(record("d" + std::to_string(i), "member" + std::to_string(i * 7) + "@mail.example",
                             {"www.site" + std::to_string(i % 9) + ".example"},
                             i % 3 == 0 ? std::optional("Account " + std::to_string(i % 11)) : std::nullopt,
                             i % 5 == 0 ? std::optional("note " + std::to_string(i)) : std::nullopt));
    }
    return out;
}

VXWiFiNetwork network(std::string id, std::string ssid) {
    VXWiFiNetwork n;
    n.id = {std::move(id)};
    n.ssid = std::move(ssid);
    return n;
}

// A store of the fixture's accounts whose quirks group shop2's and bank's domains.
class AssociatedDomainsStore final : public VXAccountStoreMock {
public:
    static std::shared_ptr<AssociatedDomainsStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        KRTAutoFillQuirksManager::Tables tables;
        tables.associatedDomains = {{"shop2.example", "bank.example", "Partner.Example"}};
        std::shared_ptr<AssociatedDomainsStore> store(
            new AssociatedDomainsStore(std::move(saved), std::make_shared<KRTAutoFillQuirksManager>(tables)));
        store->start();
        return store;
    }

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

class ItemSearchTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment env{0};
    std::shared_ptr<AssociatedDomainsStore> store = AssociatedDomainsStore::make(env.accountStore()->savedAccountStore());
    std::shared_ptr<VXWiFiNetworksStore> wifi =
        VXWiFiNetworksStoreTestAccess::make({network("n1", "Shop Guest"), network("n2", "Site 3"), network("n3", "site 2"), network("n4", "Home")});
    std::shared_ptr<VXItemStoreManager> manager = VXItemStoreManager::make(store, wifi);

    void SetUp() override {
        std::vector<VXAccount> accounts;
        for (const auto& r : variedRecords()) accounts.emplace_back(r);
        std::sort(accounts.begin(), accounts.end());
        store->accounts.set(std::move(accounts));
        scheduler.runUntilIdle();
    }
};

const char* const kQueries[] = {"",     " ",      "s",         "S",       "site",    "SITE 1",  "site 2",     "www",       "www.",
                                "w",    "shop",   "shop card", "pin",     "bank",    "partner", "example",    "ex",        "e",
                                "2",    "10",     "02",        "12",      "member1", "member12", "mail",      "com.",      "webmail",
                                "app:", "service", "Service Shop", "home", "guest",  "nouser",  "unsited",    "zz",        "a b",
                                "a",    "account 12", ".",     "@",       "bob.smith", "other",  "login other", "note 1"};

TEST_F(ItemSearchTest, AgreesWithTheSearchAsFirstWritten) {
    const auto associated = store->associatedDomainsManager();
    ASSERT_TRUE(associated);
    const auto published = manager->items.get();
    // The lists searched: the manager's own, the store's reversed, and a part of it with
    // records the store does not hold (a list made before the store changed).
    std::vector<VXItem> reversed(published.rbegin(), published.rend());
    std::vector<VXItem> partial;
    for (std::size_t i = 0; i < published.size(); i += 2) partial.push_back(published[i]);
    for (const auto& r : {record("x1", "shopper", {"shop2.example"}, "Site 2"), record("x2", "zed", {"bank.example"}, "Site 3"),
                          record("x3", "quinn", {"zz.example"}, "Account 12c"), record("x4", "quinn", {"zz.example"}, "Account 12b")})
        partial.emplace_back(VXAccount(r));
    struct List {
        const char* name;
        const std::vector<VXItem>* items;
    };
    const List lists[] = {{"published", &published}, {"reversed", &reversed}, {"partial", &partial}};
    for (const auto& list : lists) {
        for (const char* query : kQueries) {
            EXPECT_EQ(named(manager->filter(*list.items, query)), referenceFilter(*list.items, query, associated, std::nullopt))
                << list.name << " '" << query << "'";
        }
    }
    // Something of everything is found, so the table is not of empty answers.
    EXPECT_GT(manager->filter(published, "e").size(), 300u);
    EXPECT_EQ(named(manager->filter(published, "partner")), (std::vector<std::string>{"account:a8", "account:a1"}));
}

TEST_F(ItemSearchTest, MatchesAndRangesAgreeWithTheSearchAsFirstWritten) {
    const auto associated = store->associatedDomainsManager();
    const auto accounts = store->accounts.get();
    std::vector<const VXAccount*> pointers;
    for (const auto& a : accounts) pointers.push_back(&a);
    for (const char* query : kQueries) {
        const auto found = VXAccountStore::unsortedMatches(pointers, query, associated);
        const auto scores = VXAccountStore::matchScores(pointers, query, associated);
        std::size_t matched = 0;
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            const auto expected = referenceAccountMatch(accounts[i], query, associated);
            const auto it = found.searchResults.find(accounts[i].id());
            ASSERT_EQ(it != found.searchResults.end(), expected.has_value()) << query << " " << accounts[i].id();
            if (!expected) continue;
            EXPECT_EQ(it->second.score, expected->score) << query << " " << accounts[i].id();
            EXPECT_EQ(it->second.matchingRanges, expected->matchingRanges) << query << " " << accounts[i].id();
            ASSERT_LT(matched, scores.size()) << query;
            EXPECT_EQ(scores[matched].index, i) << query;
            EXPECT_EQ(scores[matched].score, expected->score) << query;
            EXPECT_EQ(found.accounts[matched].id(), accounts[i].id()) << query;
            ++matched;
        }
        EXPECT_EQ(scores.size(), matched) << query;
        // The record's own forms, with and without associated domains.
        for (const auto& account : accounts) {
            const auto record = account.savedAccount();
            const std::set<std::string> domains{"Partner.Example", "bank.example"};
            for (const auto* set : {static_cast<const std::set<std::string>*>(nullptr), &domains}) {
                const auto expected = referenceMatch(*record, query, set ? *set : std::set<std::string>{});
                const auto actual =
                    set ? record->searchMatchForUserTypedSearchPattern(query, *set) : record->searchMatchForUserTypedSearchPattern(query);
                ASSERT_EQ(actual.has_value(), expected.has_value()) << query << " " << account.id();
                if (!actual) continue;
                EXPECT_EQ(actual->score, expected->score) << query << " " << account.id();
                EXPECT_EQ(actual->matchingRanges, expected->matchingRanges) << query << " " << account.id();
            }
        }
    }
}

TEST_F(ItemSearchTest, ASearchAfterTheAccountsChangedSeesThemAsTheyAre) {
    auto ids = [&](std::string_view query) { return named(manager->filter(manager->items.get(), query)); };
    EXPECT_TRUE(ids("zulu").empty());
    const auto before = ids("site");
    ASSERT_LT(std::find(before.begin(), before.end(), "account:a4"), std::find(before.begin(), before.end(), "account:a7"))
        << "equal titles keep the list's order";
    // Carol's "Site 2" becomes "Site 999 zulu", after Frank's "Site 2" and Dave's "Site 10"; a new
    // account comes in.
    auto accounts = store->accounts.get();
    for (auto& account : accounts)
        if (account.savedAccount()->uniqueIdentifier() == "a4")
            account = VXAccount(record("a4", "carol", {"site.example"}, "Site 999 zulu"));
    accounts.emplace_back(record("e1", "ola", {"site.example"}, "Site 1"));
    std::sort(accounts.begin(), accounts.end());
    store->accounts.set(std::move(accounts));
    scheduler.runUntilIdle();
    EXPECT_EQ(ids("zulu"), std::vector<std::string>{"account:a4"});
    const auto after = ids("site");
    auto place = [&](const char* id) { return std::find(after.begin(), after.end(), id) - after.begin(); };
    EXPECT_LT(place("account:a7"), place("account:a5"));
    EXPECT_LT(place("account:a5"), place("account:a4"));
    EXPECT_LT(place("account:e1"), place("account:a7"));
    const auto associated = store->associatedDomainsManager();
    for (const char* query : kQueries)
        EXPECT_EQ(ids(query), referenceFilter(manager->items.get(), query, associated, std::nullopt)) << query;
}

// The ranked search is the score order of what the store's type-level search and the
// networks' scored search find: each account with the score of its match, each network with
// its own, sorted by itemsSortedByScore.
TEST_F(ItemSearchTest, TheRankedSearchIsTheScoreOrderOfTheStoresAndTheNetworksSearches) {
    const auto associated = store->associatedDomainsManager();
    const auto published = manager->items.get();
    const std::vector<VXItem> reversed(published.rbegin(), published.rend());
    for (const auto* list : {&published, &reversed}) {
        std::vector<VXAccount> accounts;
        std::vector<VXWiFiNetwork> networks;
        for (const auto& item : *list) {
            if (const auto* a = item.account()) accounts.push_back(*a);
            else networks.push_back(*item.wifi());
        }
        for (const char* query : kQueries) {
            const auto found = VXAccountStore::filter(accounts, query, associated);
            const auto nets = VXWiFiNetworksStore::filterWithScores(networks, query, std::nullopt);
            std::vector<VXItemStoreManager::ScoredItem> pairs;
            for (const auto& a : found.accounts) {
                const auto match = found.searchResults.find(a.id());
                pairs.push_back({VXItem(a), match == found.searchResults.end() ? 0 : match->second.score});
            }
            for (const auto& n : nets.networks) {
                const auto score = nets.scores.find(n.id);
                pairs.push_back({VXItem(n), score == nets.scores.end() ? 0 : score->second});
            }
            EXPECT_EQ(named(manager->filter(*list, query)), named(VXItemStoreManager::itemsSortedByScore(std::move(pairs))))
                << (list == &published ? "published" : "reversed") << " '" << query << "'";
        }
    }
}

// The store's search in its own order through the order of the store's titles lists what the
// type-level filter lists, in its order, with the scores it records: over the store's list,
// the list reversed, a part of it with records the store does not hold, and a list in which
// two accounts share an identifier (both are listed, with the later match's score).
TEST_F(ItemSearchTest, TheStoresSortedScoresAreTheFiltersOrderAndRecordedScores) {
    const auto associated = store->associatedDomainsManager();
    const auto stored = store->accounts.snapshot();
    const VXAccountStore::TitleOrder order(stored);
    const std::vector<VXAccount> reversed(stored->rbegin(), stored->rend());
    std::vector<VXAccount> partial;
    for (std::size_t i = 0; i < stored->size(); i += 3) partial.push_back((*stored)[i]);
    for (const auto& r : {record("x1", "shopper", {"shop2.example"}, "Site 2"), record("x3", "quinn", {"zz.example"}, "Account 12c"),
                          record("x4", "quinn", {"zz.example"}, "Account 12b"), record("x5", "frank", {"site.example"}, "Site 2", "shop")})
        partial.emplace_back(r);
    // The same title, user and sites make the same id; an additional site differs, and so do
    // the scores ("exa" starts a word of the site, and the additional site).
    std::vector<VXAccount> shared = *stored;
    shared.emplace_back(record("a4", "carol", {"site.example"}, "Site 2", std::nullopt, {"exa.example"}));
    shared.emplace_back(record("b6", "member12@mail.example", {"www.site12.example"}, "Account 12", "mail 12"));
    const VXAccountStore::TitleOrder sharedOrder(std::make_shared<const std::vector<VXAccount>>(shared));
    EXPECT_FALSE(order.sharesIDs);
    EXPECT_TRUE(sharedOrder.sharesIDs);
    struct List {
        const char* name;
        const std::vector<VXAccount>* accounts;
        const VXAccountStore::TitleOrder* order;
    };
    const List lists[] = {{"stored", stored.get(), &order}, {"reversed", &reversed, &order}, {"partial", &partial, &order},
                          {"shared", &shared, &order}, {"shared, its own order", &shared, &sharedOrder}};
    for (const auto& list : lists) {
        std::vector<const VXAccount*> pointers;
        for (const auto& a : *list.accounts) pointers.push_back(&a);
        for (const char* query : kQueries) {
            const auto filtered = VXAccountStore::filter(*list.accounts, query, associated);
            const auto sorted = VXAccountStore::sortedMatchScores(pointers, query, associated, *list.order);
            std::vector<std::string> want, got;
            for (const auto& a : filtered.accounts)
                want.push_back(a.savedAccount()->uniqueIdentifier() + "/" + a.effectiveTitle() + "/" + std::to_string(filtered.searchResults.at(a.id()).score));
            for (const auto& m : sorted) {
                const VXAccount& a = *pointers[m.index];
                got.push_back(a.savedAccount()->uniqueIdentifier() + "/" + a.effectiveTitle() + "/" + std::to_string(m.score));
            }
            EXPECT_EQ(got, want) << list.name << " '" << query << "'";
        }
    }
    // Both accounts of a shared identifier are listed, with the later one's score.
    std::vector<const VXAccount*> pointers;
    for (const auto& a : shared) pointers.push_back(&a);
    const auto found = VXAccountStore::sortedMatchScores(pointers, "exa", associated, sharedOrder);
    std::vector<int> scores;
    for (const auto& m : found)
        if (pointers[m.index]->savedAccount()->uniqueIdentifier() == "a4") scores.push_back(m.score);
    const auto own = [&](const VXAccount& account) {
        return VXAccountStore::filter(std::vector<VXAccount>{account}, "exa", associated).searchResults.at(account.id()).score;
    };
    const VXAccount& later = shared[shared.size() - 2];
    const VXAccount& earlier = *std::find_if(stored->begin(), stored->end(), [](const VXAccount& a) { return a.savedAccount()->uniqueIdentifier() == "a4"; });
    ASSERT_EQ(earlier.id(), later.id());
    ASSERT_NE(own(earlier), own(later));
    EXPECT_EQ(scores, (std::vector<int>{own(later), own(later)}));
}

// With fuzzy search on the matches are ranked by score; switched off nothing is sorted: the
// accounts the plain search finds, in its order, then the matching networks. (The store's
// plain search here offers every account it is given.)
TEST_F(ItemSearchTest, WithFuzzySearchOffTheAccountsComeFirstAndTheNetworksAfterThem) {
    auto accounts = store->accounts.get();
    accounts.emplace_back(record("g1", "ola", {"myguestbook.example"}, "Book"));
    std::sort(accounts.begin(), accounts.end());
    store->accounts.set(std::move(accounts));
    scheduler.runUntilIdle();
    // The switch is set for one search and taken away again, even when a check fails.
    struct FuzzySwitch {
        explicit FuzzySwitch(bool on) { vx_defaults()->setBool(on, "KRTTallykeepAppFuzzySearchEnabled"); }
        ~FuzzySwitch() { vx_defaults()->removeObject("KRTTallykeepAppFuzzySearchEnabled"); }
    };
    auto search = [&](bool fuzzy) {
        FuzzySwitch set(fuzzy);
        return named(manager->filter(manager->items.get(), "guest"));
    };
    EXPECT_EQ(search(true), (std::vector<std::string>{"account:g1", "wifi:Shop Guest"})) << "ranked by score";
    // Unranked: the accounts the plain search offers, as it offers them, then the networks.
    std::vector<std::string> expected;
    for (const auto& name : named(manager->items.get()))
        if (name.rfind("account:", 0) == 0) expected.push_back(name);
    expected.push_back("wifi:Shop Guest");
    EXPECT_EQ(search(false), expected);
}

}  // namespace item_search_tests
