/*
 * Checks the filters that thin out completion matches before they are shown, the rule for
 * autocompleting to a URL, and the ranker that scores pages for a typed text. The filters take
 * lists of matches and return shorter ones in the same order, so the tests compare the remaining
 * URLs as plain strings. Some results depend on the process-wide switch for the streamlined list,
 * which the tests that need it set through a scoped object.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/Search/KRTResultRanker.h"
#include "Panemoor/Search/KRTResultRankerPanemoorExtras.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

namespace {

using Extras = KRTResultRankerPanemoorExtras;
using Matches = Extras::Matches;

// A missing title becomes an empty string, so the two cannot be told apart afterwards. The URL
// also serves as the user-visible string, exactly as passed. The default location 3 is nonzero,
// which matters because the general filter drops location 0 unless the match is a top hit.
KRTURLCompletionMatchPointer match(std::string url, std::optional<std::string> title = std::nullopt, std::uint64_t location = 3,
                                   bool topHit = false, bool clientError = false) {
    auto m = std::make_shared<KRTBookmarkAndHistoryCompletionMatch>(url, title.value_or(""));
    m->userVisibleURLString = url;
    m->matchLocation = location;
    m->isTopHit = topHit;
    m->data.visitWasClientError = clientError;
    return m;
}

// Keeps order and duplicates, so a comparison with its output also checks the order. Each match
// must be non-null, because it is dereferenced without a check.
std::vector<std::string> urls(const Matches& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m->originalURLString().value_or(""));
    return out;
}

// The switch is shared by the whole process. The former value comes back when the object goes out
// of scope, also when a failed ASSERT leaves the test early. The object needs a name: an unnamed
// temporary would restore the value at the end of its own statement.
class StreamlinedList {
public:
    explicit StreamlinedList(bool on) : was_(KRTFeatureAvailability::isStreamlinedCompletionListEnabled()) {
        KRTFeatureAvailability::setStreamlinedCompletionListEnabled(on);
    }
    ~StreamlinedList() { KRTFeatureAvailability::setStreamlinedCompletionListEnabled(was_); }

private:
    bool was_;
};

TEST(KRTResultRankerPanemoorExtrasTest, ATopHitMatchingOnlyTheWwwLabelIsDropped) {
    // For "ww" the first host matches only through its "www" label, since "plum" does not begin
    // with it. The second still matches once that label is taken away, because "wwwords" begins
    // with "ww".
    Matches hits{match("https://www.plum.example/", "Plum", 9, true), match("https://www.wwwords.example/", "Words", 9, true)};
    EXPECT_EQ(urls(Extras::filterOutUnlikelyMatchesFromTopHits(hits, KRTCompletionQuery("ww"))),
              (std::vector<std::string>{"https://www.wwwords.example/"}));
    // Both stay, although "wwwords" does not begin with "plu": the filter removes matches that
    // rest on the www label and does not check again that the others match.
    EXPECT_EQ(Extras::filterOutUnlikelyMatchesFromTopHits(hits, KRTCompletionQuery("plu")).size(), 2u);
    EXPECT_TRUE(Extras::filterOutUnlikelyMatchesFromTopHits(std::nullopt, KRTCompletionQuery("a")).empty());
}

TEST(KRTResultRankerPanemoorExtrasTest, BeforePromotionTheWwwMatchGoesOnlyWithTheStreamlinedList) {
    // The second match carries a client error from its visit and is dropped with the switch on or
    // off. Only the first one depends on the switch.
    Matches matches{match("https://www.plum.example/", "Plum", 9), match("https://broken.example/", "Broken", 3, false, true)};
    {
        StreamlinedList off(false);
        EXPECT_EQ(urls(Extras::filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(matches, KRTCompletionQuery("ww"))),
                  (std::vector<std::string>{"https://www.plum.example/"}));
    }
    // The inner block has already ended the other override, so this one saves the value from
    // before the test and not the temporary false.
    StreamlinedList on(true);
    EXPECT_TRUE(Extras::filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(matches, KRTCompletionQuery("ww")).empty());
}

TEST(KRTResultRankerPanemoorExtrasTest, TopHitsStayWhateverTheirMatchUnlessTheirVisitFailed) {
    // A and C both have location 0, and A stays because it is a top hit. B is a top hit too, but
    // its failed visit outweighs that. D is no top hit and stays through its nonzero location.
    Matches matches{match("https://a.example/", "A", 0, true), match("https://b.example/", "B", 0, true, true),
                    match("https://c.example/", "C", 0), match("https://d.example/", "D", 2)};
    EXPECT_EQ(urls(Extras::filterOutUnlikelyMatchesFromMatches(matches, KRTCompletionQuery("a"), nullptr)),
              (std::vector<std::string>{"https://a.example/", "https://d.example/"}));
}

TEST(KRTResultRankerPanemoorExtrasTest, TopHitsDifferingOnlyInTheirQueryAreOne) {
    // The first two differ only after the question mark, and the earlier one is kept. The third
    // has another path and counts as a page of its own.
    Matches hits{match("https://a.example/p?x=1"), match("https://a.example/p?x=2"), match("https://a.example/q")};
    EXPECT_EQ(urls(Extras::deduplicateTopHits(hits)), (std::vector<std::string>{"https://a.example/p?x=1", "https://a.example/q"}));
}

TEST(KRTResultRankerPanemoorExtrasTest, SameTitleResultsOnOneHostAreOneOnDesktopOnly) {
    Matches tabs{match("https://news.example/today", "Daily news")};
    Matches results{match("https://news.example/yesterday", "Daily news"), match("https://other.example/", "Daily news"),
                    match("https://other.example/second", "Daily news")};
    // The first result shares host and title with the open tab and goes. The second has the same
    // title on another host and stays; the third then repeats the host and title of that kept
    // result and goes as well. Results are thus compared with the other lists and with each other.
    EXPECT_EQ(urls(Extras::dedupeSameTitleHistoryResults(results, false, {}, tabs)),
              (std::vector<std::string>{"https://other.example/"}));
    // With the second argument true the same-title rule is off, and all three stay.
    EXPECT_EQ(Extras::dedupeSameTitleHistoryResults(results, true, {}, tabs).size(), 3u);
    Matches sameDisplayed{match("http://news.example/today", "Daily news")};
    // Even then a result goes when it shows the same page as a tab: this one differs from the tab
    // only in http against https.
    EXPECT_TRUE(Extras::dedupeSameTitleHistoryResults(sameDisplayed, true, {}, tabs).empty());
}

TEST(KRTResultRankerPanemoorExtrasTest, TitlePrefixesAreAHundredCodeUnits) {
    StreamlinedList off(false);
    // 150 units are cut to 100, while 99 stay 99, so the prefix is never padded. An empty title
    // gives no prefix at all, which keeps untitled pages from counting as pages with the same
    // title.
    auto longTitle = match("https://a.example/", std::string(150, 'T'));
    auto shortTitle = match("https://a.example/", std::string(99, 'T'));
    EXPECT_EQ(KRTURLCompletionMatchTitlePrefix(*longTitle)->size(), 100u);
    EXPECT_EQ(KRTURLCompletionMatchTitlePrefix(*shortTitle)->size(), 99u);
    EXPECT_EQ(KRTURLCompletionMatchTitlePrefix(*match("https://a.example/")), std::nullopt);
    // Two results whose titles share their first hundred units on one host: the first stays.
    Matches results{match("https://a.example/1", std::string(100, 'T') + "one"), match("https://a.example/2", std::string(100, 'T') + "two")};
    EXPECT_EQ(Extras::dedupeSameTitleHistoryResults(results, false, {}, {}).size(), 1u);
}

TEST(KRTResultRankerPanemoorExtrasTest, TheStreamlinedListLowercasesTitlesBeyondASCII) {
    StreamlinedList on(true);
    // The literals are split because a hex escape swallows every hex digit after it: without the
    // break, the B and E of "BER" would become part of the escape. Lowercasing only ASCII would
    // leave the accented and Greek capitals unchanged.
    EXPECT_EQ(KRTURLCompletionMatchTitlePrefix(*match("https://a.example/", std::string("\xC3\x9C" "BER \xC3\x89T\xC3\x89 \xCE\xA3\xCE\x91"))),
              std::string("\xC3\xBC" "ber \xC3\xA9t\xC3\xA9 \xCF\x83\xCE\xB1"));
}

TEST(KRTResultRankerPanemoorExtrasTest, AUniversalResultIsComparedAsTheAddressFieldShowsIt) {
    // The result holds the host in Unicode and the URL it is compared with holds it in its "xn--"
    // form. They are equal only once the latter is decoded for display.
    Matches results{match("https://b\xC3\xBC" "cher.example/"), match("https://b.example/")};
    EXPECT_EQ(urls(Extras::dedupeSameURLResults(results, {{*outside::URL::parse("https://xn--bcher-kva.example/")}})),
              (std::vector<std::string>{"https://b.example/"}));
}

TEST(KRTResultRankerPanemoorExtrasTest, ResultsAlreadyShownElsewhereAreDropped) {
    Matches results{match("https://www.a.example/x/"), match("https://b.example/")};
    EXPECT_EQ(urls(Extras::dedupeSameURLResults(results, {{*outside::URL::parse("http://a.example/x")}})),
              (std::vector<std::string>{"https://b.example/"}));

    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    auto google = KRTSearchProvider::initWithDictionary(test_KRTSearchProviderDefinitionGoogle(), context);
    // The provider is needed to read the search text out of each URL. "Red+Shoes" becomes "red
    // shoes" once the plus is read as a space and case is ignored, and the percent-encoded bytes
    // become "über" in the same way. Only "blue" is not among the given searches.
    Matches searches{match("https://www.google.com/search?q=Red+Shoes"), match("https://www.google.com/search?q=blue"),
                     match("https://www.google.com/search?q=%C3%9Cber")};
    EXPECT_EQ(urls(Extras::dedupeResults(searches, {"red shoes", "\u00fcber"}, *google)),
              (std::vector<std::string>{"https://www.google.com/search?q=blue"}));
}

TEST(KRTResultRankerPanemoorExtrasTest, AutocompletionFollowsTheKindOfTypedText) {
    const char* page = "https://www.example.com/page";
    const char* books = "https://xn--bcher-kva.example/";
    struct Case {
        const char* url;
        const char* typed;
        const char* predicted;
        bool expected;
    };
    // Text that looks like an address must begin the URL, leaving out scheme and "www":
    // "example.co" does, "exa.com" does not. Empty text, text with a space, and a plain word
    // without a prediction are let through, as "zzz" shows. With a prediction the word has to
    // begin it, so "zzz" fails against "example". The last two rows show that typed text is held
    // against the decoded host: "bücher.ex" fits and its "xn--" spelling does not.
    const Case cases[] = {{page, "example.co", "", true},   {page, "exa.com", "", false},     {page, "", "", true},
                          {page, "two words", "", true},    {page, "exam", "example", true},  {page, "zzz", "example", false},
                          {page, "zzz", "", true},          {books, "b\u00fccher.ex", "", true}, {books, "xn--bcher-kva.ex", "", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Extras::shouldAutocompleteToURL(*outside::URL::parse(c.url), c.typed, c.predicted), c.expected) << c.url << " " << c.typed;
    }
    // The flag works in reverse: true leaves bookmarks and history out.
    EXPECT_TRUE(Extras::includeBookmarksAndHistory({false}));
    EXPECT_FALSE(Extras::includeBookmarksAndHistory({true}));
}

TEST(KRTResultRankerTest, RankingPrefersVisitedURLStartsAndBookmarks) {
    // For "pla" the first two pages match in their host and the third in a title word. The fourth
    // matches nowhere and is absent despite having the highest number of all, so that number only
    // orders pages that match.
    KRTResultRanker ranker({{"https://www.planets.example/", "Planets", 5, false, false},
                            {"https://plates.example/", "Dinner plates", 1, true, false},
                            {"https://news.example/", "Plans for the city", 50, false, false},
                            {"https://unrelated.example/", "Nothing", 100, false, false}});
    auto ranked = ranker.rankedMatches(KRTCompletionQuery("pla"), 19);
    // An ASSERT, because the lines below index into the list. The title match comes first through
    // its 50, yet it is not marked as a top hit, while the host match behind it is.
    ASSERT_EQ(urls(ranked), (std::vector<std::string>{"https://news.example/", "https://www.planets.example/", "https://plates.example/"}));
    EXPECT_EQ(ranked[0]->matchLocation, KRTMatchLocationTitleWord);
    EXPECT_EQ(ranked[1]->matchLocation, KRTMatchLocationHost);
    EXPECT_FALSE(ranked[0]->isTopHit);
    EXPECT_TRUE(ranked[1]->isTopHit);
    EXPECT_EQ(ranker.rankedMatches(KRTCompletionQuery("www.pl"), 19)[0]->matchLocation, KRTMatchLocationWWWSubdomain);
}

// A page that several keys match is listed once, with its best place (its URL before its
// title); equal scores are ordered by URL; the limit keeps the best; typed capitals match.
TEST(KRTResultRankerTest, EachPageIsListedOnceWithItsBestMatch) {
    // The third page matches in host and title and is listed under its host. The fourth has the
    // word twice in its title and still appears once. The last matches nothing, and its 1000 does
    // not bring it in.
    KRTResultRanker ranker({{"https://www.plan.example/x", "Garden", 10, false, false},
                            {"https://other.example/", "Plan of the day", 50, false, false},
                            {"https://planet.example/", "planet news", 5, true, false},
                            {"https://e.example/", "plaza plaza", 0, false, false},
                            {"https://news.example/", "Daily", 1000, false, false}});
    const auto ranked = ranker.rankedMatches(KRTCompletionQuery("PLA"), 19);
    ASSERT_EQ(urls(ranked), (std::vector<std::string>{"https://other.example/", "https://planet.example/", "https://www.plan.example/x",
                                                      "https://e.example/"}));
    EXPECT_EQ(ranked[0]->matchLocation, KRTMatchLocationTitleWord);
    EXPECT_EQ(ranked[1]->matchLocation, KRTMatchLocationHost);
    EXPECT_EQ(ranked[2]->matchLocation, KRTMatchLocationHost);
    EXPECT_EQ(ranked[3]->matchLocation, KRTMatchLocationTitleWord);
    EXPECT_EQ(ranked[0]->score, 51.0);
    EXPECT_EQ(ranked[1]->score, 44.0);
    EXPECT_EQ(ranked[2]->score, 44.0);
    EXPECT_EQ(ranked[3]->score, 1.0);
    // The limit is applied after sorting, so the tie at 44 is already settled and planet.example
    // takes the second place.
    EXPECT_EQ(urls(ranker.rankedMatches(KRTCompletionQuery("pla"), 2)), (std::vector<std::string>{"https://other.example/", "https://planet.example/"}));
    EXPECT_TRUE(ranker.rankedMatches(KRTCompletionQuery("zz"), 19).empty());
}

// An empty slot in any list handed to the filters is no match: it is left out, and the other
// matches are filtered as they would be without it.
TEST(KRTResultRankerPanemoorExtrasTest, EmptySlotsAreLeftOutByEveryFilter) {
    const KRTURLCompletionMatchPointer none;
    // Both real matches are top hits, since location 0 would otherwise cost them their place in
    // the general filter. Hosts and titles differ, so no duplicate rule joins them, and the gap is
    // the only thing that may go.
    const Matches withGap{match("https://a.example/", "A", 0, true), none, match("https://b.example/", "B", 0, true)};
    const std::vector<std::string> kept{"https://a.example/", "https://b.example/"};
    const KRTCompletionQuery query("a");
    struct Case {
        const char* filter;
        std::function<Matches()> run;
    };
    // The same-title case also passes empty slots in the lists that results are compared with, not
    // just in the results themselves. The lambdas refer to locals of this test and run before it
    // ends.
    const Case cases[] = {
        {"top hits", [&] { return Extras::filterOutUnlikelyMatchesFromTopHits(withGap, query); }},
        {"before promotion", [&] { return Extras::filterOutUnlikelyMatchesBeforeTopHitPromotionFromMatches(withGap, query); }},
        {"matches", [&] { return Extras::filterOutUnlikelyMatchesFromMatches(withGap, query, nullptr); }},
        {"duplicate top hits", [&] { return Extras::deduplicateTopHits(withGap); }},
        {"same title", [&] { return Extras::dedupeSameTitleHistoryResults(withGap, false, {none}, {none}, {none}); }},
        {"same URL", [&] { return Extras::dedupeSameURLResults(withGap, {}); }},
    };
    for (const auto& c : cases) EXPECT_EQ(urls(c.run()), kept) << c.filter;
}

}  // namespace
