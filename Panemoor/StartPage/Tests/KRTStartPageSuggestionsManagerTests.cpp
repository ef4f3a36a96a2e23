/*
 * Runs the suggestions manager over a real section manager and scripted providers whose lists are
 * fixed when they are built. Tests register providers, switch sections or report lists, then
 * compare the joined suggestions and see which provider a metadata request reached. The fixture
 * also counts the update notifications sent by its own manager. That count runs through a whole
 * test, so an expected number includes the posts made by earlier steps.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Panemoor/StartPage/KRTStartPageSuggestionsManager.h"

namespace {

using SuggestionItems = std::vector<KRTStartPageSuggestionItemPtr>;

// A provider with a fixed section and list. Its request counter lets a test tell which provider
// the manager chose for an item.
class ListedSuggestions : public KRTStartPageSuggestionsProvider {
public:
    explicit ListedSuggestions(std::string section, SuggestionItems items = {}) : section_(std::move(section)), items_(std::move(items)) {}
    int metadataRequests = 0;
    // The completion is never called. The non-null token is what tests look for in the manager's
    // return value, as proof that a provider was reached.
    std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr&, MetadataCompletion) override {
        ++metadataRequests;
        return std::make_shared<int>(metadataRequests);
    }
    std::optional<std::string> providerSectionIdentifier() const override { return section_; }
    std::shared_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate() const override { return delegate_.lock(); }
    void setSuggestionsProviderDelegate(const std::shared_ptr<KRTStartPageSuggestionsProviderDelegate>& d) override { delegate_ = d; }
    SuggestionItems suggestions() const override { return items_; }

private:
    std::string section_;
    SuggestionItems items_;
    // Held weakly, so a provider does not keep its delegate alive; the getter returns null once
    // the delegate is gone.
    std::weak_ptr<KRTStartPageSuggestionsProviderDelegate> delegate_;
};

// Makes separate objects with equal contents. Lists of them compare by pointer, so an equality
// check on two lists proves both the order and that the very same items came through.
SuggestionItems makeItems(int count) {
    SuggestionItems items;
    for (int i = 0; i < count; ++i) items.push_back(std::make_shared<KRTStartPageSuggestionItem>());
    return items;
}

class StartPageSuggestionsManagerTest : public ::testing::Test {
protected:
    // The declaration order of these members matters: the manager is built from the sections, and
    // the observer needs the manager's address as its sender filter.
    std::shared_ptr<KRTStartPageSectionManager> sections = KRTStartPageSectionManager::make(nullptr);
    std::shared_ptr<KRTStartPageSuggestionsManager> manager = KRTStartPageSuggestionsManager::initWithSectionManager(sections);
    // Declared before the observer whose callback writes to it, so the counter is destroyed after
    // the subscription.
    int posts = 0;
    // Passing the manager as sender keeps posts of other managers, such as the one made by
    // initForTesting, out of the count.
    outside::Subscription observer = outside::NotificationCenter::defaultCenter().addObserver(
        KRTStartPageSuggestionsManagerDidUpdateSuggestionsNotification, manager.get(), nullptr, [this](const auto&) { ++posts; });
};

TEST_F(StartPageSuggestionsManagerTest, JoinsTheEnabledProvidersListsInRegistrationOrder) {
    const auto highlightItems = makeItems(2), visitedItems = makeItems(3);
    auto highlights = std::make_shared<ListedSuggestions>(KRTStartPageSectionHighlights, highlightItems);
    auto visited = std::make_shared<ListedSuggestions>(KRTStartPageSectionFrequentlyVisited, visitedItems);
    manager->registerProvider(highlights);
    // A null provider is skipped without a post: the count below is 2 after three calls.
    manager->registerProvider(nullptr);
    manager->registerProvider(visited);
    EXPECT_EQ(highlights->suggestionsProviderDelegate(), manager);
    // The expected list is the two highlights followed by the three visited items, five in
    // registration order.
    SuggestionItems both = highlightItems;
    both.insert(both.end(), visitedItems.begin(), visitedItems.end());
    EXPECT_EQ(manager->suggestions(), both);
    EXPECT_EQ(posts, 2);

    sections->setSectionEnabled(KRTStartPageSectionHighlights, false);
    EXPECT_EQ(manager->suggestions(), visitedItems);
    EXPECT_EQ(manager->highlights(), highlightItems) << "kept apart even while its section is off";
    EXPECT_TRUE(manager->fetchMetadataForSuggestion(highlightItems[1], nullptr)) << "still reaches its provider";
    EXPECT_EQ(highlights->metadataRequests, 1);
    // An item that no provider has listed has no owner to ask, so the result is null.
    EXPECT_FALSE(manager->fetchMetadataForSuggestion(std::make_shared<KRTStartPageSuggestionItem>(), nullptr));
    // Switching the section off raised the count from 2 to 3; the two fetches in between posted
    // nothing.
    EXPECT_EQ(posts, 3);

    sections->setSectionEnabled(KRTStartPageSectionHighlights, true);
    EXPECT_EQ(manager->suggestions(), both) << "back at its registration position";
    EXPECT_EQ(posts, 4);
}

TEST_F(StartPageSuggestionsManagerTest, AnUnchangedReportPostsOnlyWhenForced) {
    const auto items = makeItems(2);
    auto visited = std::make_shared<ListedSuggestions>(KRTStartPageSectionFrequentlyVisited, items);
    manager->registerProvider(visited);
    ASSERT_EQ(posts, 1);
    // The same list was already taken in at registration, so this report changes nothing and the
    // count stays at 1.
    manager->startPageSuggestionsProviderDidUpdateSuggestions(visited, items);
    EXPECT_EQ(posts, 1);
    manager->startPageSuggestionsProviderForceReloadSuggestions(visited, items);
    EXPECT_EQ(posts, 2);
    // A suggestion reported by a second provider now belongs to it.
    auto other = std::make_shared<ListedSuggestions>(KRTStartPageSectionHighlights);
    // Registered with an empty list, so that items[0] can come to it only through the report on
    // the next line.
    manager->registerProvider(other);
    manager->startPageSuggestionsProviderDidUpdateSuggestions(other, {items[0]});
    manager->fetchMetadataForSuggestion(items[0], nullptr);
    EXPECT_EQ(other->metadataRequests, 1);
    EXPECT_EQ(visited->metadataRequests, 0);
}

TEST_F(StartPageSuggestionsManagerTest, AManagerForTestingCachesButShowsNothing) {
    auto testing = KRTStartPageSuggestionsManager::initForTesting();
    const auto items = makeItems(1);
    auto visited = std::make_shared<ListedSuggestions>(KRTStartPageSectionFrequentlyVisited, items);
    testing->registerProvider(visited);
    // The list stays empty although the provider has an item; the fetch below shows that the item
    // was still recorded with its provider.
    EXPECT_TRUE(testing->suggestions().empty());
    EXPECT_TRUE(testing->fetchMetadataForSuggestion(items[0], nullptr));
    EXPECT_TRUE(testing->startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(visited));
}

// Each case builds a manager over a fixed layout and asks for the section's state. The last case
// has no suggestions entry at all and still expects true, so a missing entry counts as on.
TEST_F(StartPageSuggestionsManagerTest, TheSuggestionsSectionIsOffWhenItOrTheFrequentlyVisitedSourceIsOff) {
    struct Case {
        std::vector<KRTStartPageSectionDescriptor> layout;
        bool expected;
    } cases[] = {
        {{{KRTStartPageSectionSuggestions, true, false}, {KRTStartPageSectionFrequentlyVisited, true, true}}, true},
        {{{KRTStartPageSectionSuggestions, false, false}, {KRTStartPageSectionFrequentlyVisited, true, true}}, false},
        {{{KRTStartPageSectionSuggestions, true, false}, {KRTStartPageSectionFrequentlyVisited, false, true}}, false},
        // Only the source list's frequently visited entry counts.
        {{{KRTStartPageSectionFrequentlyVisited, false, false}, {KRTStartPageSectionHighlights, true, true}}, true},
    };
    // Storage that hands out the layout of the case and drops writes, so nothing the section
    // manager saves can change the layout under test.
    class FixedLayout : public KRTStartPageSectionManagerStorage {
    public:
        std::vector<KRTStartPageSectionDescriptor> layout;
        std::optional<std::vector<KRTStartPageSectionDescriptor>> startPageSectionDescriptors() override { return layout; }
        void setStartPageSectionDescriptors(const std::optional<std::vector<KRTStartPageSectionDescriptor>>&) override {}
        std::optional<std::vector<std::string>> skyledgerSectionOrder() override { return std::nullopt; }
        void setSkyledgerSectionOrder(const std::optional<std::vector<std::string>>&) override {}
    };
    for (const auto& c : cases) {
        auto storage = std::make_shared<FixedLayout>();
        storage->layout = c.layout;
        auto caseManager = KRTStartPageSuggestionsManager::initWithSectionManager(KRTStartPageSectionManager::make(storage));
        // A null provider is enough here, because the expected answers differ by layout alone.
        EXPECT_EQ(caseManager->startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(nullptr), c.expected)
            << c.layout.size() << " sections, first " << c.layout[0].identifier;
    }
}

}  // namespace
