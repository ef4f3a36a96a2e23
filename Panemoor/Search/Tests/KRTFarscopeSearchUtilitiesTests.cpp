/*
 * Checks the helpers around Farscope search results: matching typed text against suggested sites,
 * finding a URL in a list of strings, making icons, deciding on autocompletion and reading the
 * shared configuration. The two factories below build results and a real PNG, so the image tests
 * go through actual decoding. The wider checks are tables of cases whose inputs are printed on
 * failure. The last test changes the shared session, which outlives it, and so must put back what
 * it found there.
 */
#include <gtest/gtest.h>

#include "Panemoor/Search/KRTFarscopeSearchUtilities.h"

namespace {

using outside::desktop::search::ResultImage;
using outside::desktop::search::SearchResult;

// The outcome of the parse is stored unchecked, so a string that is no URL would give a result
// without one. Subtype 1 is the default because it is the kind the suggested-site match accepts;
// the cases below use 0, 2 and 3 as kinds it refuses.
KRTFarscopeSearchResultPtr result(std::string url, std::int64_t subtype = 1, std::string predictedQuery = {}) {
    auto r = std::make_shared<SearchResult>();
    r->url = outside::URL::parse(url);
    r->subtype = subtype;
    r->predictedQuery = std::move(predictedQuery);
    return std::make_shared<const KRTFarscopeSearchResult>(std::move(r));
}

// The bitmap is 4 by 2 pixels while the image declares 16 by 8, so a test can tell the declared
// size from the decoded pixels.
std::shared_ptr<const ResultImage> pngImage(bool isTemplate = false) {
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 2, 10, 20, 30));
    return std::make_shared<const ResultImage>(16, 8, png, 2, isTemplate);
}

TEST(KRTFarscopeSearchUtilitiesTest, ASuggestedSiteMatchesOnlyAResultOfTheSuggestedSiteKind) {
    struct Case {
        std::vector<KRTFarscopeSearchResultPtr> results;
        std::string typed;
        bool matches;
    };
    // Kind and URL must be met by one and the same result. In the fifth row other.org has the
    // right kind and example.com the right URL, but no single result has both, so there is no
    // match. The last typed string has a space inside its host and matches nothing.
    const std::vector<Case> cases = {
        {{result("https://example.com/", 2), result("https://example.com/", 0)}, "example.com", false},
        {{}, "example.com", false},
        // The bare host stands for its http URL; the result is the same host over https.
        {{result("https://example.com/")}, "example.com", true},
        {{result("http://www.example.com/")}, "example.com", true},
        {{result("https://other.org/"), result("https://example.com/", 3)}, "example.com", false},
        {{result("https://other.org/"), result("http://example.com/")}, "https://www.example.com/", true},
        {{result("ftp://example.com/")}, "ftp://example.com/", true},
        {{result("https://example.com/")}, "exa mple.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRTFarscopeSearchUtilities::anyFarscopeSearchResultFuzzyMatchesSuggestedSiteURLString(c.results, c.typed), c.matches)
            << c.typed << " over " << c.results.size() << " results";
    }
}

TEST(KRTFarscopeSearchUtilitiesTest, AURLIsFoundByItsSimplifiedFormOrNotAtAll) {
    const std::vector<std::string> strings = {"https://a.org/", "https://example.com/page"};
    // The fragment "#top" is dropped before the comparison, which leaves the second string, index
    // 1. The next URL differs from that string only in its scheme and is not found: here http and
    // https are distinct, unlike in the suggested-site match above.
    EXPECT_EQ(indexOfURLInFarscopeURLStrings(*outside::URL::parse("https://example.com/page#top"), strings), 1);
    EXPECT_EQ(indexOfURLInFarscopeURLStrings(*outside::URL::parse("http://example.com/page"), strings), KRTFarscopeURLNotFound);
    // The value for "not found" is the largest 64-bit integer, not a negative number, so callers
    // must compare with the constant; a test for less than zero would take it for an index.
    EXPECT_EQ(KRTFarscopeURLNotFound, std::numeric_limits<std::int64_t>::max());
}

TEST(KRTFarscopeSearchUtilitiesTest, AnImageIsMadeOnceAtTheServiceImagesSizeAndKeepsItsTemplateMark) {
    for (bool isTemplate : {false, true}) {
        KRTFarscopeImageRepresentation representation(pngImage(isTemplate));
        auto image = representation.imageWithScaleFactor(1);
        ASSERT_NE(image, nullptr);
        // Equal pointers: the image made by the first call is kept, and asking again with another
        // scale factor does not make a second one.
        EXPECT_EQ(representation.imageWithScaleFactor(3), image);
        EXPECT_EQ(image->size(), (outside::imaging::Size{16, 8}));
        EXPECT_EQ(image->isTemplateImage(), isTemplate);
        ASSERT_NE(image->decodedBitmap(), nullptr);
        EXPECT_EQ(image->decodedBitmap()->width, 4);
    }
    // Without a service image there is nothing to make, and the answer is null.
    KRTFarscopeImageRepresentation empty(nullptr);
    EXPECT_EQ(empty.imageWithSession(KRTFarscopeDSession(nullptr, false)), nullptr);
}

TEST(KRTFarscopeSearchUtilitiesTest, EveryIconIsANewRepresentationSoNoMadeImageIsShared) {
    auto r = std::make_shared<SearchResult>();
    r->icon = pngImage();
    const KRTFarscopeSearchResult wrapped(r);
    // A representation keeps the image it made, so handing out one representation twice would also
    // share its image. Two calls must therefore give two wrappers, and each of these its own
    // image.
    auto first = KRTFarscopeSearchResultPanemoorExtras::icon(wrapped);
    auto second = KRTFarscopeSearchResultPanemoorExtras::icon(wrapped);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->imageWithScaleFactor(1), second->imageWithScaleFactor(1));

    KRTFarscopeDSession session(nullptr, false);
    EXPECT_NE(KRTFarscopeSearchResultPanemoorExtras::iconWithSession(wrapped, session), nullptr);
    // Only the icon was set above. A missing completion icon stays null and does not fall back to
    // the icon.
    EXPECT_EQ(KRTFarscopeSearchResultPanemoorExtras::completionIcon(wrapped), nullptr);
    EXPECT_EQ(KRTFarscopeSearchResultPanemoorExtras::completionIconWithSession(wrapped, session), nullptr);
}

TEST(KRTFarscopeSearchUtilitiesTest, OnlyAPredictionOfTheTypedTextAutocompletesAndThenAsTheRankingDecides) {
    struct Case {
        std::string url, predicted, typed;
        bool autocompletes;
    };
    // The prediction must begin with the typed text, ignoring case, so "PLUM" serves for "plu". An
    // empty prediction refuses even though plum.example itself begins with "plu", and a fitting
    // prediction is still not enough when the URL does not start with the text.
    const std::vector<Case> cases = {
        {"https://plum.example/", "plum", "plu", true},
        {"https://plum.example/", "PLUM", "plu", true},
        {"https://plum.example/", "", "plu", false},
        {"https://plum.example/", "banana", "plu", false},
        // Predicted from the text, but the URL does not begin with it.
        {"https://www.example.com/", "plum", "plu", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRTFarscopeSearchResultPanemoorExtras::shouldAutocompleteQuery(*result(c.url, 1, c.predicted), KRTCompletionQuery(c.typed)),
                  c.autocompletes)
            << c.url << " " << c.predicted << " " << c.typed;
    }
}

TEST(KRTFarscopeSearchUtilitiesTest, TheSharedBagIsTheSharedSessionsConfiguration) {
    const auto& shared = KRTFarscopeDSession::sharedSession();
    // The shared session lives on after this test, so its bag is remembered here and set again at
    // the end. The check in between is an EXPECT, which lets the restoring line run even when it
    // fails.
    const auto was = shared->bag();
    auto bag = std::make_shared<const KRTFarscopeBag>(outside::Value("configuration"));
    shared->setBag(bag);
    EXPECT_EQ(KRTSharedFarscopeBag(), bag);
    shared->setBag(was);
}

}  // namespace
