/*
 * Checks what a single link recommendation derives from its URL, source and queries: app badge,
 * lead image preference, joined query text and the simplified URL string by which the forms of one
 * page compare equal. No queue or store is needed, since the values are read straight from the
 * object.
 */
#include <gtest/gtest.h>

#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"

using Source = KRTForYouLinkRecommendationSource;

namespace {

KRTForYouLinkRecommendationPtr recommendation(const std::string& url, Source source = Source::KRTForYouLinkRecommendationSourceBookmarks) {
    return std::make_shared<KRTForYouLinkRecommendation>("Title", *outside::URL::parse(url), foryou::kDistantPast, source,
                                                         KRTForYouTopicSource::KRTForYouTopicSourceNone);
}

}  // namespace

TEST(ForYouLinkRecommendationTest, BadgesNameTheMakersAppsByTheirWebsitesHosts) {
    struct Case {
        const char* url;
        std::optional<std::string> badge;
    } cases[] = {
        {"https://www.news.zantic.com/story/1", "com.zantic.news"},
        {"https://NEWS.Zantic.com/", "com.zantic.news"},
        {"https://maps.zantic.com/?q=cafe", "com.zantic.Maps"},
        {"https://news.zantic.com.example/", std::nullopt},
        {"https://example.com/news.zantic.com", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recommendation(c.url)->badgeBundleIdentifier(), c.badge) << c.url;
    }
    EXPECT_EQ(recommendation("https://example.com/")->appIcon(), nullptr);
}

TEST(ForYouLinkRecommendationTest, OnlyReadingListSearchesAndMessagesPreferALeadImage) {
    // Runs through the source values 0 to 7, so a change to the preference of one source shows up
    // under its number.
    for (std::uint64_t value = 0; value <= 7; ++value) {
        bool expected = value == 1 || value == 2 || value == 5;
        EXPECT_EQ(recommendation("https://a.example/", Source(value))->prefersLeadImage(), expected) << value;
    }
}

TEST(ForYouLinkRecommendationTest, OriginalQueriesAreAUnionJoinedWithCommas) {
    auto r = recommendation("https://a.example/");
    EXPECT_EQ(r->originalQueriesString(), "");
    r->addOriginalQueries({"cats", "dogs"});
    // "dogs" is given twice and kept once; the set also sorts the names, which fixes the order of
    // the joined string.
    r->addOriginalQueries({"dogs", "birds"});
    EXPECT_EQ(r->originalQueries(), (std::set<std::string>{"birds", "cats", "dogs"}));
    EXPECT_EQ(r->originalQueriesString(), "birds, cats, dogs");
}

TEST(ForYouLinkRecommendationTest, OnePageGivesOneSimplifiedStringAcrossItsForms) {
    auto plain = recommendation("https://www.a.example/path/?x=1#part")->simplifiedURLString();
    EXPECT_EQ(plain, "a.example/path?x=1");
    EXPECT_EQ(recommendation("http://a.example/path?x=1")->simplifiedURLString(), plain);
    EXPECT_NE(recommendation("https://a.example/other")->simplifiedURLString(), plain);
}

TEST(ForYouLinkRecommendationTest, EveryRecommendationIsItsOwnAndDownvoteTitlesCoverTheEightSources) {
    auto a = recommendation("https://a.example/");
    auto b = recommendation("https://a.example/");
    EXPECT_NE(a->uniqueIdentifier(), b->uniqueIdentifier());
    // A new recommendation has no score at all, which differs from a score of zero.
    EXPECT_FALSE(a->cachedScore());
    EXPECT_EQ(KRTForYouLinkRecommendationSourceDownvoteActionTitle(Source::KRTForYouLinkRecommendationSourceNimbraTabs),
              "Suggest Less from Nimbra Tabs");
    // 8 is one past the last source and yields no title instead of a default text.
    EXPECT_EQ(KRTForYouLinkRecommendationSourceDownvoteActionTitle(Source(8)), std::nullopt);
}
