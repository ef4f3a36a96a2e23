#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"
#include "Panemoor/CompletionList/KRTCompletionList.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"
#include "Panemoor/CompletionList/Tests/Helpers/KRTCompletionListTestItems.h"

namespace {

using Types = KRTFetchingSuggestionTypes;
using SectionType = KRTCompletionListSection::SectionType;
using Item = KRTCompletionListItem;

// Delivers as a fetcher the list did not make.
class OtherFetcher final : public KRTCompletionListSuggestionFetcher {
public:
    std::shared_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) override { delegate_ = std::move(delegate); }
    void fetchSuggestions(const KRTCompletionListContext&) override {}
    void deliver(std::vector<Item> items, const KRTCompletionListContext& context) { delegate()->fetcherDidReceiveSuggestions(*this, items, context); }

private:
    std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate_;
};

KRTCompletionListContext modelContext(Types types, const std::string& profile = "profile-a") {
    return KRTCompletionListContext(std::make_shared<const KRTTrialSearchParameters>(), profile, types);
}

struct KRTCompletionListModel : ::testing::Test {
    void make(std::vector<KRTCompletionListContext> contexts) {
        list = KRTCompletionList::make(std::move(contexts));
        publications = std::make_shared<int>(0);
        subscription = list->displayingSectionsPublisher().subscribe([counter = publications](const auto&) { ++*counter; });
    }
    // Hands `items` to the list as its own search engine suggestion fetcher would.
    void deliver(std::vector<Item> items, const KRTCompletionListContext& context) {
        ASSERT_TRUE(list->test_searchEngineSuggestionFetcher());
        list->fetcherDidReceiveSuggestions(*list->test_searchEngineSuggestionFetcher(), items, context);
    }
    void TearDown() override {
        for (const char* profile : {"profile-a", "profile-b"}) KRTRecentWebSearchesController::closeForProfileIdentifier(profile);
    }

    // The fetcher's tasks wait on this queue until a test runs them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTCompletionList> list;
    std::shared_ptr<int> publications;
    outside::Subscription subscription;
};

// A list that keeps its section store and the queries it is given where a test can see them.
class WatchedList final : public KRTCompletionList {
public:
    static std::shared_ptr<WatchedList> make(std::vector<KRTCompletionListContext> contexts) {
        return std::shared_ptr<WatchedList>(new WatchedList(std::move(contexts)));
    }
    std::unordered_map<KRTCompletionListContext, SectionsByType>& sectionsForContext() override { return store; }
    void setCompletionQuery(KRTCompletionQueryPtr query) override {
        queries.push_back(query ? query->queryString() : "");
        KRTCompletionList::setCompletionQuery(std::move(query));
    }
    std::unordered_map<KRTCompletionListContext, SectionsByType> store;
    std::vector<std::string> queries;

private:
    using KRTCompletionList::KRTCompletionList;
};

TEST_F(KRTCompletionListModel, ASubclassCanReplaceTheSectionStoreAndTheQuery) {
    KRTRecentWebSearchesController::openForProfileIdentifier("profile-a")->addRecentSearch("alpha");
    auto watched = WatchedList::make({modelContext(Types::recentSearches)});
    watched->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
    scheduler.runUntilIdle();
    EXPECT_EQ(watched->queries, std::vector<std::string>{""});
    ASSERT_EQ(watched->store.size(), 1u);
    ASSERT_EQ(watched->displayingSections().size(), 1u);
    EXPECT_EQ(watched->displayingSections()[0].items, std::vector<Item>{completionSearchItem("alpha")});
}

TEST_F(KRTCompletionListModel, AQueryStartsTheSearchEngineFetcherForEveryContextThatAsksForRecentSearches) {
    KRTRecentWebSearchesController::openForProfileIdentifier("profile-a")->addRecentSearch("alpha");
    KRTRecentWebSearchesController::openForProfileIdentifier("profile-b")->addRecentSearch("beta");
    const auto alone = modelContext(Types::recentSearches), history = modelContext(Types::history),
               withTip = modelContext(Types::recentSearches | Types::tip, "profile-b");
    make({alone, history, withTip});
    list->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
    ASSERT_TRUE(list->test_searchEngineSuggestionFetcher());
    EXPECT_EQ(list->test_searchEngineSuggestionFetcher()->delegate().get(), list.get());
    EXPECT_EQ(list->test_searchEngineSuggestionFetcher()->taskCount(), 2u);
    EXPECT_EQ(list->completionQuery()->queryString(), "");
    scheduler.runUntilIdle();

    EXPECT_EQ(list->test_sectionsForContext(history), nullptr);
    ASSERT_TRUE(list->test_sectionsForContext(withTip));
    EXPECT_EQ(list->test_sectionsForContext(withTip)->at(SectionType::searchEngineSuggestions).items, std::vector<Item>{completionSearchItem("beta")});
    ASSERT_EQ(list->displayingSections().size(), 1u);
    EXPECT_EQ(list->displayingSections()[0].items, std::vector<Item>{completionSearchItem("alpha")});
}

TEST_F(KRTCompletionListModel, OnlyTheFirstContextsRecentSearchesAloneAreDisplayed) {
    struct Case {
        Types first;
        SectionType storedAs;
        bool displayed;
    };
    for (const auto& c : {Case{Types::recentSearches, SectionType::recentSearches, true},
                          Case{Types(0x300), SectionType::searchEngineSuggestions, false}}) {
        make({modelContext(c.first)});
        list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
        deliver({completionSearchItem("one"), completionSearchItem("two")}, modelContext(c.first));
        const auto* stored = list->test_sectionsForContext(modelContext(c.first));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 1u);
        EXPECT_TRUE(stored->contains(c.storedAs));
        EXPECT_EQ(list->displayingSections().size(), c.displayed ? 1u : 0u);
        EXPECT_EQ(*publications, c.displayed ? 1 : 0);
    }
}

TEST_F(KRTCompletionListModel, ALaterDeliveryReplacesTheEarlierAndAnEmptyOneClearsTheDisplay) {
    make({modelContext(Types::recentSearches)});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    deliver({completionSearchItem("one"), completionSearchItem("two")}, modelContext(Types::recentSearches));
    deliver({completionSearchItem("three")}, modelContext(Types::recentSearches));
    ASSERT_EQ(list->displayingSections().size(), 1u);
    EXPECT_EQ(list->displayingSections()[0].items, std::vector<Item>{completionSearchItem("three")});

    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>("x"));
    EXPECT_EQ(list->test_sectionsForContext(modelContext(Types::recentSearches)), nullptr);
    EXPECT_EQ(list->displayingSections().size(), 1u) << "rows stay until the next delivery";

    deliver({}, modelContext(Types::recentSearches));
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_EQ(*publications, 3);
}

TEST_F(KRTCompletionListModel, DeliveriesFromOtherFetchersAreDroppedButLeaveAnEmptyMap) {
    make({modelContext(Types::recentSearches)});
    OtherFetcher other;
    other.setDelegate(list);
    other.deliver({completionSearchItem("one")}, modelContext(Types::recentSearches));
    const auto* stored = list->test_sectionsForContext(modelContext(Types::recentSearches));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_EQ(*publications, 0);
}

TEST_F(KRTCompletionListModel, ADeliveryForAnotherContextRepublishesTheFirstContextsSection) {
    make({modelContext(Types::recentSearches), modelContext(Types::recentSearches, "profile-b")});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    deliver({completionSearchItem("b")}, modelContext(Types::recentSearches, "profile-b"));
    EXPECT_EQ(*publications, 0) << "the first context has nothing stored yet";
    deliver({completionSearchItem("a")}, modelContext(Types::recentSearches));
    deliver({completionSearchItem("b")}, modelContext(Types::recentSearches, "profile-b"));
    EXPECT_EQ(*publications, 2);
}

TEST_F(KRTCompletionListModel, RemovingRecentSearchesForgetsThemInTheStoreTheDisplayAndEveryContext) {
    auto store = KRTRecentWebSearchesController::openForProfileIdentifier("profile-a");
    for (const char* text : {"kept", "gone", "also gone"}) store->addRecentSearch(text);
    make({modelContext(Types::recentSearches), modelContext(Types::recentSearches, "profile-b")});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    const std::vector<Item> items{completionSearchItem("also gone"), completionSearchItem("gone"), completionSearchItem("kept")};
    deliver(items, modelContext(Types::recentSearches));
    deliver(items, modelContext(Types::recentSearches, "profile-b"));
    const int before = *publications;

    list->remove(list->displayingSections()[0], {0, 1, 7});
    EXPECT_EQ(list->displayingSections()[0].items, std::vector<Item>{completionSearchItem("kept")});
    EXPECT_EQ(list->test_sectionsForContext(modelContext(Types::recentSearches, "profile-b"))->at(SectionType::recentSearches).items,
              std::vector<Item>{completionSearchItem("kept")});
    std::vector<std::string> left;
    store->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler([&](auto entries) {
        for (const auto& entry : *entries) left.push_back(entry->searchString());
    });
    EXPECT_EQ(left, std::vector<std::string>{"kept"});

    list->remove(list->displayingSections()[0], {0});
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_FALSE(list->test_sectionsForContext(modelContext(Types::recentSearches))->contains(SectionType::recentSearches));
    EXPECT_FALSE(list->test_sectionsForContext(modelContext(Types::recentSearches, "profile-b"))->contains(SectionType::recentSearches));
    EXPECT_EQ(*publications, before + 3);
}

TEST_F(KRTCompletionListModel, RemovingASearchRowForgetsTheSearchByTheRowsTitle) {
    auto store = KRTRecentWebSearchesController::openForProfileIdentifier("profile-a");
    for (const char* text : {"weather", "weather tomorrow"}) store->addRecentSearch(text);
    make({modelContext(Types::recentSearches)});
    list->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
    const Item row = Item::SearchEngine{completionContent("weather"), "weather tomorrow", nullptr, false};
    deliver({row}, modelContext(Types::recentSearches));
    list->remove(list->displayingSections()[0], {0});
    std::vector<std::string> left;
    store->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler([&](auto entries) {
        for (const auto& entry : *entries) left.push_back(entry->searchString());
    });
    EXPECT_EQ(left, std::vector<std::string>{"weather"});
}

TEST_F(KRTCompletionListModel, RemovalsThatTouchNoRecentSearchChangeNothing) {
    make({modelContext(Types::recentSearches)});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    const Item other = Item::SuggestedSite{completionContent("site")};
    deliver({completionSearchItem("one"), other}, modelContext(Types::recentSearches));
    const auto shown = list->displayingSections();
    const int before = *publications;
    const KRTCompletionListSection cases[] = {
        KRTCompletionListSection(SectionType::searchEngineSuggestions, {completionSearchItem("one")}),
        KRTCompletionListSection(SectionType::recentSearches, {other}),
        KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("one")}),
    };
    const std::set<std::size_t> positions[] = {{0}, {0}, {4, 5}};
    for (std::size_t i = 0; i < std::size(cases); ++i) list->remove(cases[i], positions[i]);
    EXPECT_EQ(list->displayingSections(), shown);
    EXPECT_EQ(*publications, before);
}

TEST_F(KRTCompletionListModel, RemovingWhileNothingIsDisplayedClearsOnlyTheStore) {
    auto store = KRTRecentWebSearchesController::openForProfileIdentifier("profile-a");
    store->addRecentSearch("one");
    make({modelContext(Types::recentSearches | Types::history)});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    deliver({completionSearchItem("one")}, modelContext(Types::recentSearches | Types::history));
    list->remove(KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("one")}), {0});
    std::size_t left = 99;
    store->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler([&](auto entries) { left = entries->size(); });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(list->test_sectionsForContext(modelContext(Types::recentSearches | Types::history))->at(SectionType::searchEngineSuggestions).items.size(), 1u);
}

TEST_F(KRTCompletionListModel, LazyMembersAreMadeOnceAndKept) {
    make({});
    EXPECT_FALSE(list->test_searchEngineSuggestionFetcher());
    auto session = list->farscopeSearchSession();
    EXPECT_EQ(list->farscopeSearchSession(), session);
    EXPECT_TRUE(std::dynamic_pointer_cast<KRTFarscopeDSession>(session)->skipsAutoFillDataUpdates());
    EXPECT_EQ(&list->view(), &list->view());
    EXPECT_EQ(list->completionQuery()->queryString(), "");
}

TEST(KRTCompletionListSection, SectionsCompareTypeAndItemsInOrder) {
    const KRTCompletionListSection ab(SectionType::recentSearches, {completionSearchItem("a"), completionSearchItem("b")});
    EXPECT_EQ(ab, KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("a"), completionSearchItem("b")}));
    EXPECT_EQ(ab.hash(), KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("a"), completionSearchItem("b")}).hash());
    EXPECT_NE(ab, KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("b"), completionSearchItem("a")}));
    EXPECT_NE(ab, KRTCompletionListSection(SectionType::searchEngineSuggestions, {completionSearchItem("a"), completionSearchItem("b")}));
    EXPECT_EQ(ab.id(), SectionType::recentSearches);
}

}  // namespace
