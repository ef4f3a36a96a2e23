#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/SiteMetadata/Tests/SiteMetadataLogRecorder.h"
#include "Panemoor/StartPage/KRTHighlightManager.h"
#include "Panemoor/WebViewHelpers/WebView/KRTManagedWebContentSettings.h"

using outside::linksharing::Highlight;
using outside::linksharing::HighlightPtr;
using outside::linksharing::LinkSharingService;
using outside::webengine::LinkMetadata;

namespace {

HighlightPtr sharedLink(const std::string& identifier, const std::string& url, std::string message = "message-1") {
    return std::make_shared<const Highlight>(Highlight{identifier, *outside::URL::parse(url), {}, {{std::move(message)}}});
}

struct HighlightRestrictionStore : KRTManagedSettingsStore {
    std::optional<BlockedByFilter> setting;
    std::optional<BlockedByFilter> blockedByFilter() override { return setting; }
    outside::Subscription subscribe(std::function<void()>) override { return outside::Subscription(); }
};
struct HighlightNoFilter : KRTWebContentFilter {
    void evaluateURL(const std::string&, std::function<void(bool)> completion) override { completion(false); }
};
struct HighlightNoFilterProvider : KRTWebContentFilterProvider {
    std::shared_ptr<KRTWebContentFilter> makeFilter() override { return std::make_shared<HighlightNoFilter>(); }
};

// A manager whose message metadata loader answers what the test says.
class LoadingHighlightManager : public KRTHighlightManager {
public:
    LoadingHighlightManager(std::shared_ptr<LinkSharingService> service, std::shared_ptr<KRTManagedWebContentSettings> settings)
        : KRTHighlightManager(std::move(service), std::move(settings)) {}
    std::optional<LinkMetadata> answer;
    std::optional<outside::Error> error;
    std::vector<std::string> asked;
    void loadLinkMetadataForMessageWithGUID(const std::string& guid, MessageMetadataHandler handler) override {
        asked.push_back(guid);
        handler(answer, error);
    }
};

class TabShowing : public KRTAttributionPresenter {
public:
    explicit TabShowing(const std::string& url) : url_(*outside::URL::parse(url)) {}
    std::vector<KRTHighlightPtr> answers;
    std::optional<outside::URL> attributionPresenterURL() const override { return url_; }
    void displayAttributionBannerForHighlightIfNeeded(const KRTHighlightPtr& highlight) override { answers.push_back(highlight); }

private:
    outside::URL url_;
};

class HighlightManagerTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<LinkSharingService> service = LinkSharingService::make();
    std::shared_ptr<HighlightRestrictionStore> store = std::make_shared<HighlightRestrictionStore>();

    std::shared_ptr<LoadingHighlightManager> makeManager() {
        auto manager = KRTHighlightManager::initWithService<LoadingHighlightManager>(
            service, KRTManagedWebContentSettings::make(store, std::make_shared<HighlightNoFilterProvider>()));
        scheduler.runUntilIdle();
        return manager;
    }
    static std::vector<std::string> identifiers(const KRTHighlightManager& manager) {
        std::vector<std::string> out;
        for (const auto& item : manager.highlights()) out.push_back(item->suggestionIdentifier());
        return out;
    }
};

TEST_F(HighlightManagerTest, KeepsTheFirst24ShowableHighlightsInTheServicesOrder) {
    for (int count : {30, 24}) {
        auto local = LinkSharingService::make();
        std::vector<HighlightPtr> links{sharedLink("group", "nimbra://share/tabs/0123")};
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            links.push_back(sharedLink("h" + std::to_string(i), "https://site" + std::to_string(i) + ".test/"));
            if (i < 24) expected.push_back("h" + std::to_string(i));
        }
        local->addHighlights(links);
        scheduler.runUntilIdle();
        service = local;
        auto manager = makeManager();
        EXPECT_EQ(identifiers(*manager), expected) << count << " highlights";
        EXPECT_FALSE(manager->isFetchingHighlights());
    }
}

TEST_F(HighlightManagerTest, ManagedRestrictionsDropTheHighlightsTheyBlock) {
    service->addHighlights({sharedLink("games", "https://games.test/play"), sharedLink("school", "https://school.test/")});
    EXPECT_EQ(identifiers(*makeManager()), (std::vector<std::string>{"games", "school"})) << "no restrictions";
    store->setting = KRTManagedSettingsStore::BlockedByFilter{1, {"games.test"}, {}, {}};
    EXPECT_EQ(identifiers(*makeManager()), (std::vector<std::string>{"school"}));
}

TEST_F(HighlightManagerTest, ATabAskingDuringAFetchIsAnsweredWhenItEndsEvenIfItFailed) {
    service->addHighlights({sharedLink("page", "https://example.test/article")});
    auto manager = makeManager();
    // A tab whose URL is written differently but reads the same.
    auto tab = std::make_shared<TabShowing>("https://example.test:443/article");
    manager->updateHighlightForAttributionPresenter(tab);
    ASSERT_EQ(tab->answers.size(), 1u);
    ASSERT_TRUE(tab->answers[0]);
    EXPECT_EQ(tab->answers[0]->suggestionIdentifier(), "page");

    // The center tells of an addition; the refetch fails, and meanwhile the tab asks again.
    service->setFetchError(outside::Error("test", 5));
    manager->highlightCenterDidAddHighlights(*outside::linksharing::HighlightCenter::make(service), {});
    outside::dispatch::Queue::main()->async([&] {
        EXPECT_TRUE(manager->isFetchingHighlights());
        manager->updateHighlightForAttributionPresenter(tab);
        EXPECT_EQ(tab->answers.size(), 1u) << "deferred while the fetch runs";
    });
    scheduler.runUntilIdle();
    ASSERT_EQ(tab->answers.size(), 2u);
    ASSERT_TRUE(tab->answers[1]) << "the failed fetch left the previous highlights";
    EXPECT_EQ(identifiers(*manager), (std::vector<std::string>{"page"}));
    auto elsewhere = std::make_shared<TabShowing>("https://example.test/another");
    manager->updateHighlightForAttributionPresenter(elsewhere);
    ASSERT_EQ(elsewhere->answers.size(), 1u);
    EXPECT_FALSE(elsewhere->answers[0]);
}

TEST_F(HighlightManagerTest, FeedbackInPrivateBrowsingSendsAndLogsNothing) {
    service->addHighlights({sharedLink("page", "https://example.test/")});
    auto manager = makeManager();
    SiteMetadataLogRecorder log;
    manager->sendFeedbackForHighlight(manager->highlights()[0], 1, true);
    EXPECT_TRUE(service->feedback().empty());
    EXPECT_FALSE(log.hasLineStartingWith("Sending feedback"));
    manager->sendFeedbackForHighlight(manager->highlights()[0], 1, false);
    ASSERT_EQ(service->feedback().size(), 1u);
    EXPECT_EQ(service->feedback()[0].highlightIdentifier, "page");
    EXPECT_EQ(service->feedback()[0].type, 1u);
}

TEST_F(HighlightManagerTest, ARemovalRepostsTheListEvenWhenNothingOfItWasRemoved) {
    service->addHighlights({sharedLink("a", "https://a.test/"), sharedLink("b", "https://b.test/")});
    auto manager = makeManager();
    const auto firstA = manager->highlights()[0];
    const auto viewOfA = manager->attributionViewForHighlight(firstA);
    int posts = 0;
    auto observer = outside::NotificationCenter::defaultCenter().addObserver(KRTHighlightsContentDidChangeNotification, manager.get(), nullptr,
                                                                             [&](const auto&) { ++posts; });
    manager->highlightCenterDidRemoveHighlights(*outside::linksharing::HighlightCenter::make(service), {sharedLink("z", "https://z.test/")});
    scheduler.runUntilIdle();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(identifiers(*manager), (std::vector<std::string>{"a", "b"}));
    service->removeHighlightsWithIdentifiers({"b"});
    scheduler.runUntilIdle();
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(identifiers(*manager), (std::vector<std::string>{"a"}));
    EXPECT_EQ(manager->highlights()[0], firstA) << "the same highlight stays the same suggestion";
    EXPECT_EQ(manager->attributionViewForHighlight(firstA), viewOfA);
}

TEST_F(HighlightManagerTest, MetadataIsCachedUnlessLoadingFailedAndNamesThePageWithoutATitle) {
    service->addHighlights({sharedLink("page", "https://www.example.test/deep/page", "message-7")});
    auto manager = makeManager();
    const auto page = manager->highlights()[0];

    manager->error = outside::Error("test", 1);
    std::vector<LinkMetadata> answers;
    manager->fetchMetadataForHighlight(page, [&](LinkMetadata metadata) { answers.push_back(std::move(metadata)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].url, "https://www.example.test/deep/page");
    EXPECT_EQ(answers[0].title, "example.test");
    EXPECT_EQ(manager->asked, (std::vector<std::string>{"message-7"}));

    manager->error.reset();
    manager->answer = LinkMetadata{};
    manager->answer->title = "A Page";
    manager->fetchMetadataForHighlight(page, [&](LinkMetadata metadata) { answers.push_back(std::move(metadata)); });
    EXPECT_EQ(manager->asked.size(), 2u) << "a failed load is not cached";
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].title, "A Page");
    manager->fetchMetadataForHighlight(page, [&](LinkMetadata metadata) { answers.push_back(std::move(metadata)); });
    ASSERT_EQ(answers.size(), 3u) << "answered at once from the cache";
    EXPECT_EQ(answers[2].title, "A Page");
    EXPECT_EQ(manager->asked.size(), 2u);
}

TEST_F(HighlightManagerTest, AnUntitledPageIsNamedByItsHostAlone) {
    struct Case {
        const char* url;
        const char* title;
    } cases[] = {
        {"https://www.example.test/deep/page?q#f", "example.test"},
        {"https://reader:key@www.example.test:8080/deep", "example.test:8080"},
        {"http://someone@example.test/", "example.test"},
        {"ftp://files.example.test/pub", "ftp://files.example.test"},
    };
    for (const auto& c : cases) service->addHighlights({sharedLink(c.url, c.url)});
    auto manager = makeManager();
    manager->answer = LinkMetadata{};
    manager->answer->contentImages = {{"https://example.test/c.png", {1, 2}, {4, 4}}};
    for (const auto& c : cases) {
        std::optional<LinkMetadata> answered;
        for (const auto& highlight : manager->highlights()) {
            if (highlight->suggestionIdentifier() != c.url) continue;
            manager->fetchMetadataForHighlight(highlight, [&](LinkMetadata metadata) { answered = std::move(metadata); });
        }
        scheduler.runUntilIdle();
        ASSERT_TRUE(answered) << c.url;
        EXPECT_EQ(answered->title, c.title) << c.url;
        EXPECT_EQ(answered->contentImages, manager->answer->contentImages) << c.url;
    }
}

TEST_F(HighlightManagerTest, WithoutALinkSharingServiceThereAreNoHighlightsAndTabsAreStillAnswered) {
    service = nullptr;
    SiteMetadataLogRecorder log;
    auto manager = makeManager();
    EXPECT_TRUE(manager->highlights().empty());
    EXPECT_FALSE(manager->isFetchingHighlights());
    EXPECT_TRUE(log.hasLineStartingWith("Failed to fetch highlights: "));
    auto tab = std::make_shared<TabShowing>("https://example.test/");
    manager->updateHighlightForAttributionPresenter(tab);
    ASSERT_EQ(tab->answers.size(), 1u);
    EXPECT_FALSE(tab->answers[0]);
    manager->sendFeedbackForHighlight(std::make_shared<const KRTHighlightSuggestionItem>(sharedLink("x", "https://x.test/")), 0, false);
}

TEST(HighlightURLTest, NewsServiceLinksOpenTheirResolvedURL) {
    Highlight news{"n", *outside::URL::parse("https://CHITWICK.zantic.com/story"), {{KRTHighlightResolvedURLKey, "https://paper.test/story"}}, {}};
    EXPECT_EQ(KRTURLForHighlight(news).absoluteString(), "https://paper.test/story");
    Highlight plain{"p", *outside::URL::parse("https://paper.test/other"), {{KRTHighlightResolvedURLKey, "https://elsewhere.test/"}}, {}};
    EXPECT_EQ(KRTURLForHighlight(plain).absoluteString(), "https://paper.test/other");
    news.supplementaryData.clear();
    EXPECT_EQ(KRTURLForHighlight(news).absoluteString(), "https://chitwick.zantic.com/story");
}

}  // namespace
