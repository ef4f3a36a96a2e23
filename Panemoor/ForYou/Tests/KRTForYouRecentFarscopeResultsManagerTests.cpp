/*
 * Checks how search results turn into cached recommendations and how topics find them again.
 * Results enter through appendResultsIfApplicable, which filters them by type, URL, identifier and
 * title, and either keeps them at once or after a delay; recentRecommendations and
 * retrieveRecommendationsMatchingTopic then read the same cache. Images are chosen by size, loaded
 * later and announced on the main queue. Calls add to the cache until clearAllResults empties it,
 * so a test that checks several cases has to clear between them.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using namespace outside::desktop::search;
using Manager = KRTForYouRecentFarscopeResultsManager;
using Recommendations = Manager::Recommendations;

namespace {

// Makes a result that passes the filters, so a test spoils one property at a time to see it
// refused.
std::shared_ptr<SearchResult> web(const std::string& url, const std::string& title, std::string identifier = "r") {
    auto r = std::make_shared<SearchResult>();
    r->identifier = std::move(identifier);
    r->url = outside::URL::parse(url);
    r->title.text = title;
    r->resultType = 1;
    return r;
}

// Tests that look just at the size leave out the bytes; the loading test supplies a real PNG.
ResultImagePtr image(double w, double h, std::optional<outside::Data> bytes = std::nullopt) { return std::make_shared<ResultImage>(w, h, bytes); }

class RecentSearchesTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<Manager> manager = std::make_shared<Manager>();

    // Sorting frees the tests from the order of the cache. A cache that is not there yet counts as
    // empty here, so a test that cares about the difference asks the manager directly.
    std::vector<std::string> cachedTitles() {
        std::vector<std::string> titles;
        for (const auto& r : manager->recentRecommendations().value_or(Recommendations{})) titles.push_back(r->title());
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    std::optional<Recommendations> retrieve(const KRTForYouTopic& topic) {
        // The outer optional tells whether the handler ran, the inner one is the answer itself.
        // The return value merges the two, so the expectation below is what catches a handler that
        // was not called.
        std::optional<std::optional<Recommendations>> answer;
        manager->retrieveRecommendationsMatchingTopic(topic, [&](auto r) { answer = std::move(r); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or(std::nullopt);
    }
};

}  // namespace

TEST_F(RecentSearchesTest, OnlyTheFirstTwoAcceptableWebResultsAreKept) {
    auto wiki = web("https://w.example/", "Wiki", "wiki:42");
    auto app = web("https://app.example/", "App");
    app->resultType = 4;
    auto mail = web("mailto:a@b.example", "Mail");
    // C is acceptable but third in its call. The false argument keeps results at once, without the
    // delay tested further down.
    manager->appendResultsIfApplicable({web("https://a.example/", "A"), web("https://b.example/", "B"), web("https://c.example/", "C")}, false);
    // The first of these fails on its identifier, the second on its type. The next call adds a
    // mail address and an empty title, so neither call leaves anything.
    manager->appendResultsIfApplicable({wiki, app}, false);
    manager->appendResultsIfApplicable({mail, web("https://d.example/", "")}, false);
    EXPECT_EQ(cachedTitles(), (std::vector<std::string>{"A", "B"}));

    const auto r = manager->recentRecommendations()->front();
    EXPECT_EQ(r->source(), KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceRecentSearches);
    EXPECT_EQ(r->footnote(), "From Recent Search");
    EXPECT_EQ(r->sourceID(), "r");
}

TEST_F(RecentSearchesTest, ResultTypesAreAcceptedByTheirClass) {
    for (std::int64_t type = 0; type <= 8; ++type) {
        auto r = web("https://a.example/", "A");
        r->resultType = type;
        // Of the values 0 to 8, the types 1, 3, 6, 7 and 8 pass, and 0, 2, 4 and 5 are refused.
        EXPECT_EQ(Manager::_hasPermissibleResultTypeForResult(*r), type == 1 || type == 3 || type >= 6) << type;
    }
}

TEST_F(RecentSearchesTest, WebIndexResultsTakeTheirTitleFromTheCard) {
    auto card = [](CardSection section) {
        // The result has a title of its own, so a case can tell whether the card's text replaced
        // it.
        auto r = web("https://a.example/", "Own title");
        r->sectionBundleIdentifier = "com.zantic.farscope.web_index";
        r->inlineCard = Card{{std::move(section)}};
        return r;
    };
    // Dashes, spaces and line ends are stripped from both ends of the text; the next section does
    // the same with thin and no-break spaces and a line separator.
    CardSection dashed{CardSectionKind::detailedRow, {RichText{" \u2014 Wrapped text \u2014\n"}}, RichText{"Row title"}, {}, nullptr};
    CardSection typeset{CardSectionKind::detailedRow, {RichText{" \u2009\u2014\u00A0Set text\u00A0\u2014\u2028"}}, RichText{"Row title"}, {}, nullptr};
    CardSection titled{CardSectionKind::detailedRow, {}, RichText{"Row title"}, {}, nullptr};
    // An empty text in the list is not the same as an empty list: it falls back to the result's
    // own title, not to the row title.
    CardSection emptyDetailed{CardSectionKind::detailedRow, {RichText{""}}, RichText{"Row title"}, {}, nullptr};
    CardSection row{CardSectionKind::row, {}, {}, RichText{"Leading"}, nullptr};
    CardSection compact{CardSectionKind::compactRow, {}, RichText{"Compact"}, {}, nullptr};
    // A plain row with empty leading text gives no title at all, so the result is not kept; the
    // null title in the table stands for that.
    CardSection emptyRow{CardSectionKind::row, {}, {}, RichText{""}, nullptr};
    struct Case {
        std::shared_ptr<SearchResult> result;
        const char* title;
    } cases[] = {
        {card(dashed), "Wrapped text"}, {card(typeset), "Set text"}, {card(titled), "Row title"}, {card(emptyDetailed), "Own title"},
        {card(row), "Leading"},         {card(compact), "Compact"},  {card(emptyRow), nullptr},
    };
    for (const auto& c : cases) {
        // The cache grows from call to call, so the previous case has to be removed first.
        manager->clearAllResults();
        manager->appendResultsIfApplicable({c.result}, false);
        EXPECT_EQ(cachedTitles(), c.title ? std::vector<std::string>{c.title} : std::vector<std::string>{}) << (c.title ? c.title : "none");
    }
}

TEST_F(RecentSearchesTest, ResultsReleasedWithinTheDelayAreNotKept) {
    auto kept = web("https://kept.example/", "Kept");
    // Gone has no owner besides the argument list, which ends with this statement, while the local
    // variable keeps the other alive through the delay.
    manager->appendResultsIfApplicable({kept, web("https://gone.example/", "Gone")});
    scheduler.advance(std::chrono::milliseconds(100));
    // Nothing is cached after 100 ms; by 250 ms the delay is over. No list exists before that, not
    // even an empty one.
    EXPECT_FALSE(manager->recentRecommendations());
    scheduler.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(cachedTitles(), std::vector<std::string>{"Kept"});
}

TEST_F(RecentSearchesTest, TheBestImageHasTheLongestShorterSideOfAtLeastSixty) {
    auto r = web("https://a.example/", "A");
    EXPECT_EQ(Manager::_bestAcceptableImageForVQResult(*r), nullptr);
    // The widest image, but its shorter side of 59 misses the minimum by one.
    r->thumbnail = image(200, 59);
    r->icon = image(64, 64);
    // Its shorter side is 64, the same as the icon's, so the greater height does not help and the
    // icon wins.
    r->completionImage = image(64, 300);
    EXPECT_EQ(Manager::_bestAcceptableImageForVQResult(*r), r->icon);
    // Images in card sections compete too, and a shorter side of 90 beats 64.
    auto cardImage = image(90, 90);
    r->inlineCard = Card{{CardSection{CardSectionKind::other, {}, {}, {}, cardImage}}};
    EXPECT_EQ(Manager::_bestAcceptableImageForVQResult(*r), cardImage);
}

TEST_F(RecentSearchesTest, ALoadedImageIsSetOnTheMainQueueAndAnnounced) {
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(80, 80, 10, 20, 30));
    ASSERT_TRUE(png);
    auto r = web("https://a.example/", "A");
    r->thumbnail = image(80, 80, png);
    int announced = 0;
    // The observer is in place before the result is appended, so an early announcement would be
    // counted as well.
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        KRTForYouRecommendationMediatorDidUpdateImageForItemNotification, manager.get(), nullptr, [&](const auto&) {
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
            ++announced;
        });
    manager->appendResultsIfApplicable({r}, false);
    scheduler.runUntilIdle();
    ASSERT_NE(manager->recentRecommendations()->front()->image(), nullptr);
    EXPECT_EQ(manager->recentRecommendations()->front()->image()->size().width, 80);
    EXPECT_EQ(announced, 1);
}

TEST_F(RecentSearchesTest, TopicsMatchTitlesAndQueriesIgnoringCaseAndDiacritics) {
    // Before anything has been appended the answer is no list; after clearAllResults, at the end
    // of the test, it is an empty list.
    EXPECT_EQ(retrieve(KRTForYouTopic("cafe", "cafe", foryou::kDistantPast, KRTForYouTopicSource::KRTForYouTopicSourceAmbrel)), std::nullopt);
    // "Caf" is just a part of the topic. The title has to contain the topic, not the other way
    // round.
    manager->appendResultsIfApplicable({web("https://a.example/", "Le Café de Flore"), web("https://b.example/", "Caf")}, false);
    manager->appendResultsIfApplicable({web("https://c.example/", "Opening hours")}, false);
    // The copied list shares its recommendations with the cache, so the query added in the loop is
    // seen by later retrievals.
    const auto cached = *manager->recentRecommendations();
    for (const auto& r : cached)
        if (r->title() == "Opening hours") r->addOriginalQueries({"Flore"});

    KRTForYouTopic cafe("CAFE", "cafe", foryou::kDistantPast, KRTForYouTopicSource::KRTForYouTopicSourceVessary);
    auto matched = retrieve(cafe);
    ASSERT_TRUE(matched);
    ASSERT_EQ(matched->size(), 1u);
    EXPECT_EQ(matched->front()->title(), "Le Café de Flore");
    EXPECT_EQ(matched->front()->topicSource(), KRTForYouTopicSource::KRTForYouTopicSourceVessary);

    // The associated topic finds "Opening hours" through its query and the café page a second time
    // through its title; the café page still counts once, so the answer has two entries.
    cafe.setAssociatedTopics({KRTForYouTopic("flore", "flore", foryou::kDistantPast, KRTForYouTopicSource::KRTForYouTopicSourceAmbrel)});
    EXPECT_EQ(retrieve(cafe)->size(), 2u);

    manager->clearAllResults();
    EXPECT_EQ(retrieve(cafe), Recommendations{});
}
