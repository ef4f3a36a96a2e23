#include <gtest/gtest.h>

#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"
#include "Panemoor/CompletionList/KRTCompletionList.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"
#include "Panemoor/CompletionList/Tests/Helpers/KRTCompletionListTestItems.h"

namespace {

using Types = KRTFetchingSuggestionTypes;
using SectionType = KRTCompletionListSection::SectionType;
using Item = KRTCompletionListItem;

// Records the contexts it is asked for; the test delivers for it.
class RecordingFetcher final : public KRTCompletionListSuggestionFetcher {
public:
    std::shared_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) override { delegate_ = std::move(delegate); }
    void fetchSuggestions(const KRTCompletionListContext& context) override { asked.push_back(context); }
    void deliver(std::vector<Item> items, const KRTCompletionListContext& context) { delegate()->fetcherDidReceiveSuggestions(*this, items, context); }

    std::vector<KRTCompletionListContext> asked;

private:
    std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate_;
};


KRTCompletionListContext modelContext(Types types, const std::string& profile = "profile-a") {
    return KRTCompletionListContext(std::make_shared<const KRTTrialSearchParameters>(), profile, types);
}

struct KRTCompletionListModel : ::testing::Test {
    void make(std::vector<KRTCompletionListContext> contexts) {
        list = KRTCompletionList::make(std::move(contexts), [this](std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) {
            auto made = std::make_shared<RecordingFetcher>();
            made->setDelegate(std::move(delegate));
            fetcher = made;
            return made;
        });
        publications = std::make_shared<int>(0);
        subscription = list->displayingSectionsPublisher().subscribe([counter = publications](const auto&) { ++*counter; });
    }
    void TearDown() override { KRTRecentWebSearchesController::closeForProfileIdentifier("profile-a"); }

    std::shared_ptr<KRTCompletionList> list;
    std::shared_ptr<RecordingFetcher> fetcher;
    std::shared_ptr<int> publications;
    outside::Subscription subscription;
};

TEST_F(KRTCompletionListModel, AQueryStartsTheFetcherForEveryContextThatAsksForRecentSearches) {
    make({modelContext(Types::recentSearches), modelContext(Types::history), modelContext(Types::recentSearches | Types::tip, "profile-b")});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>("pl"));
    ASSERT_TRUE(fetcher);
    ASSERT_EQ(fetcher->asked.size(), 2u);
    EXPECT_EQ(fetcher->asked[1].profileIdentifier, "profile-b");
    EXPECT_EQ(list->completionQuery()->queryString(), "pl");
    EXPECT_EQ(fetcher->delegate().get(), list.get());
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
        fetcher->deliver({completionSearchItem("one"), completionSearchItem("two")}, modelContext(c.first));
        const auto* stored = list->sectionsForContext(modelContext(c.first));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 1u);
        EXPECT_TRUE(stored->contains(c.storedAs));
        EXPECT_EQ(list->displayingSections().size(), c.displayed ? 1u : 0u);
        EXPECT_EQ(*publications, c.displayed ? 1 : 0);
    }
}

TEST_F(KRTCompletionListModel, ALaterDeliveryReplacesTheEarlierAndAnEmptyOneClearsTheDisplay) {
    make({modelContext(Types::recentSearches)});
    fetcher = nullptr;
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    fetcher->deliver({completionSearchItem("one"), completionSearchItem("two")}, modelContext(Types::recentSearches));
    fetcher->deliver({completionSearchItem("three")}, modelContext(Types::recentSearches));
    ASSERT_EQ(list->displayingSections().size(), 1u);
    EXPECT_EQ(list->displayingSections()[0].items, std::vector<Item>{completionSearchItem("three")});

    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>("x"));
    EXPECT_EQ(list->sectionsForContext(modelContext(Types::recentSearches)), nullptr);
    EXPECT_EQ(list->displayingSections().size(), 1u) << "rows stay until the next delivery";

    fetcher->deliver({}, modelContext(Types::recentSearches));
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_EQ(*publications, 3);
}

TEST_F(KRTCompletionListModel, DeliveriesFromOtherFetchersAreDroppedButLeaveAnEmptyMap) {
    make({modelContext(Types::recentSearches)});
    RecordingFetcher other;
    other.setDelegate(list);
    other.deliver({completionSearchItem("one")}, modelContext(Types::recentSearches));
    const auto* stored = list->sectionsForContext(modelContext(Types::recentSearches));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_EQ(*publications, 0);
}

TEST_F(KRTCompletionListModel, ADeliveryForAnotherContextRepublishesTheFirstContextsSection) {
    make({modelContext(Types::recentSearches), modelContext(Types::recentSearches, "profile-b")});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    fetcher->deliver({completionSearchItem("b")}, modelContext(Types::recentSearches, "profile-b"));
    EXPECT_EQ(*publications, 0) << "the first context has nothing stored yet";
    fetcher->deliver({completionSearchItem("a")}, modelContext(Types::recentSearches));
    fetcher->deliver({completionSearchItem("b")}, modelContext(Types::recentSearches, "profile-b"));
    EXPECT_EQ(*publications, 2);
}

TEST_F(KRTCompletionListModel, RemovingRecentSearchesForgetsThemInTheStoreTheDisplayAndEveryContext) {
    auto store = KRTRecentWebSearchesController::openForProfileIdentifier("profile-a");
    for (const char* text : {"kept", "gone", "also gone"}) store->addRecentSearch(text);
    make({modelContext(Types::recentSearches), modelContext(Types::recentSearches, "profile-b")});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    const std::vector<Item> items{completionSearchItem("also gone"), completionSearchItem("gone"), completionSearchItem("kept")};
    fetcher->deliver(items, modelContext(Types::recentSearches));
    fetcher->deliver(items, modelContext(Types::recentSearches, "profile-b"));
    const int before = *publications;

    list->remove(list->displayingSections()[0], {0, 1, 7});
    EXPECT_EQ(list->displayingSections()[0].items, std::vector<Item>{completionSearchItem("kept")});
    EXPECT_EQ(list->sectionsForContext(modelContext(Types::recentSearches, "profile-b"))->at(SectionType::recentSearches).items,
              std::vector<Item>{completionSearchItem("kept")});
    std::vector<std::string> left;
    store->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler([&](auto entries) {
        for (const auto& entry : *entries) left.push_back(entry->searchString());
    });
    EXPECT_EQ(left, std::vector<std::string>{"kept"});

    list->remove(list->displayingSections()[0], {0});
    EXPECT_TRUE(list->displayingSections().empty());
    EXPECT_FALSE(list->sectionsForContext(modelContext(Types::recentSearches))->contains(SectionType::recentSearches));
    EXPECT_FALSE(list->sectionsForContext(modelContext(Types::recentSearches, "profile-b"))->contains(SectionType::recentSearches));
    EXPECT_EQ(*publications, before + 3);
}

TEST_F(KRTCompletionListModel, RemovalsThatTouchNoRecentSearchChangeNothing) {
    make({modelContext(Types::recentSearches)});
    list->generateCompletionList(std::make_shared<const KRTCompletionQuery>(""));
    const Item other = Item::SuggestedSite{completionContent("site")};
    fetcher->deliver({completionSearchItem("one"), other}, modelContext(Types::recentSearches));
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
    fetcher->deliver({completionSearchItem("one")}, modelContext(Types::recentSearches | Types::history));
    list->remove(KRTCompletionListSection(SectionType::recentSearches, {completionSearchItem("one")}), {0});
    std::size_t left = 99;
    store->recentWebSearchEntriesFilteredByTimeIntervalForDisplayInMainRecentSearchesViewWithCompletionHandler([&](auto entries) { left = entries->size(); });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(list->sectionsForContext(modelContext(Types::recentSearches | Types::history))->at(SectionType::searchEngineSuggestions).items.size(), 1u);
}

TEST_F(KRTCompletionListModel, LazyMembersAreMadeOnceAndKept) {
    make({});
    EXPECT_FALSE(fetcher);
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
