#include <gtest/gtest.h>

#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconResponseCache.h"

namespace {

KRTFaviconResponseCache::Response faviconCachedAnswer(std::uint64_t type) {
    return std::make_shared<const KRTFaviconResponse>(std::nullopt, nullptr, type);
}

// Past its bound on URLs the cache drops every answer of the URL used longest ago; reading or
// storing an answer is a use. Removing answers frees their URL's place.
TEST(FaviconResponseCache, HoldsABoundedNumberOfURLsAndDropsTheOneUsedLongestAgo) {
    KRTFaviconResponseCache cache(3);
    cache.setResponse("A", "{16, 16}-0", faviconCachedAnswer(0));
    cache.setResponse("A", "{32, 32}-0", faviconCachedAnswer(2));
    cache.setResponse("B", "{16, 16}-0", faviconCachedAnswer(0));
    cache.setResponse("C", "{16, 16}-0", faviconCachedAnswer(0));
    ASSERT_TRUE(cache.response("A", "{32, 32}-0"));
    EXPECT_EQ(cache.response("A", "{32, 32}-0")->faviconType(), 2u);

    cache.setResponse("D", "{16, 16}-0", faviconCachedAnswer(0));
    EXPECT_EQ(cache.urlCount(), 3u);
    EXPECT_FALSE(cache.response("B", "{16, 16}-0")) << "B was used longest ago: A was just read";
    EXPECT_TRUE(cache.response("A", "{16, 16}-0")) << "a URL goes with all its answers or not at all";

    cache.setResponse("C", "{16, 16}-1", faviconCachedAnswer(1));
    cache.setResponse("E", "{16, 16}-0", faviconCachedAnswer(0));
    EXPECT_FALSE(cache.response("D", "{16, 16}-0"));
    EXPECT_TRUE(cache.response("C", "{16, 16}-0") && cache.response("E", "{16, 16}-0"));

    cache.removeResponsesOfURL("A");
    cache.removeResponse("C", "{16, 16}-0");
    EXPECT_FALSE(cache.response("C", "{16, 16}-0"));
    EXPECT_TRUE(cache.response("C", "{16, 16}-1"));
    cache.setResponse("F", "{16, 16}-0", faviconCachedAnswer(0));
    EXPECT_EQ(cache.urlCount(), 3u);
    EXPECT_TRUE(cache.response("C", "{16, 16}-1") && cache.response("E", "{16, 16}-0")) << "A's place was free";
}

}  // namespace
