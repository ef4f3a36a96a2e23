/*
 * Checks that the response cache gives up answers only when they are named or when memory runs
 * short. Answers are filed under a page URL and then a key string, so one URL can hold several.
 * The pressure test writes its own figures to a file and calls the monitor by hand, so it does not
 * depend on the state of the machine.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/MemoryPressure.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconResponseCache.h"

namespace {

// The type is the only thing that differs between these answers, so it shows which one a lookup
// found.
KRTFaviconResponseCache::Response faviconCachedAnswer(std::uint64_t type) {
    return std::make_shared<const KRTFaviconResponse>(std::nullopt, nullptr, type);
}

// The cache has no limit on URLs; removing answers drops only what is named.
TEST(FaviconResponseCache, KeepsEveryURLUntilItsAnswersAreRemoved) {
    KRTFaviconResponseCache cache;
    for (int i = 0; i < 2500; ++i) cache.setResponse("https://site" + std::to_string(i) + ".example/", "{16, 16}-0", faviconCachedAnswer(0));
    cache.setResponse("A", "{16, 16}-0", faviconCachedAnswer(0));
    cache.setResponse("A", "{32, 32}-0", faviconCachedAnswer(2));
    cache.setResponse("B", "{16, 16}-0", faviconCachedAnswer(0));
    // 2500 numbered sites plus A and B: A's two answers count as one URL.
    EXPECT_EQ(cache.urlCount(), 2502u);
    ASSERT_TRUE(cache.response("https://site0.example/", "{16, 16}-0")) << "the first URL stored is still there";
    EXPECT_EQ(cache.response("A", "{32, 32}-0")->faviconType(), 2u);

    cache.removeResponse("A", "{16, 16}-0");
    EXPECT_FALSE(cache.response("A", "{16, 16}-0"));
    EXPECT_TRUE(cache.response("A", "{32, 32}-0"));
    cache.removeResponsesOfURL("B");
    EXPECT_FALSE(cache.response("B", "{16, 16}-0"));
    // A still has its 32-pixel answer and stays counted; only B is gone, so 2502 becomes 2501.
    EXPECT_EQ(cache.urlCount(), 2501u);
}

// Memory pressure, read from figures the test writes, empties the cache.
TEST(FaviconResponseCache, EmptiesWhenTheSystemRunsShortOfMemory) {
    outside::testing::TemporaryDirectory root;
    const auto path = root / "memory";
    outside::MemoryPressureMonitor monitor(path.string(), 10.0);
    KRTFaviconResponseCache cache;
    cache.setResponse("A", "{16, 16}-0", faviconCachedAnswer(0));
    cache.setResponse("B", "{16, 16}-0", faviconCachedAnswer(2));

    // The unnamed stream is closed at the end of the statement, so the figures are in the file
    // before check() reads it.
    std::ofstream(path) << "some avg10=2.00 avg60=0.00 avg300=0.00 total=1\n";
    monitor.check();
    EXPECT_EQ(cache.urlCount(), 2u) << "below the threshold nothing is dropped";

    std::ofstream(path) << "some avg10=40.00 avg60=0.00 avg300=0.00 total=1\n";
    ASSERT_TRUE(monitor.check());
    EXPECT_EQ(cache.urlCount(), 0u);
    EXPECT_FALSE(cache.response("B", "{16, 16}-0"));
    cache.setResponse("B", "{16, 16}-0", faviconCachedAnswer(2));
    EXPECT_TRUE(cache.response("B", "{16, 16}-0")) << "answers are stored again after the drop";
}

}  // namespace
