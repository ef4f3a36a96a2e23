/*
 * Sends lead image requests through the site metadata manager to the real cache, with a loopback
 * HTTP server behind it whose request log shows how often something was downloaded. The cache
 * answers from its directory or from the server, and an answer may come without a thumbnail.
 * Caches made within one test share a directory, which is how a later one can serve what an
 * earlier one stored. Waiting uses real time, limited to twenty seconds per request.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLeadImageCache.h"

namespace {

class LeadImageCacheLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is 400 by 300, so a square thumbnail cannot be the picture passed through
        // unchanged.
        auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(400, 300, 200, 40, 40));
        ASSERT_TRUE(png);
        server.setResponse("/lead.png", {200, {{"Content-Type", "image/png"}}, std::string(png->begin(), png->end())});
        // Status and content type are those of a good picture, so the download succeeds and only
        // decoding can fail.
        server.setResponse("/broken.png", {200, {{"Content-Type", "image/png"}}, "not a picture"});
    }
    // Makes a new manager and cache for each call, so that nothing but the files under home
    // carries over from one call to the next.
    std::shared_ptr<const KRTLeadImageCacheResponse> ask(const std::string& path, bool allowDownloading = true,
                                                          bool allowRetries = true) {
        auto manager = KRTSiteMetadataManager::make();
        auto cache = KRTLeadImageCache::make(home / "LeadImages");
        manager->registerSiteMetadataProvider(cache);
        std::shared_ptr<const KRTLeadImageCacheResponse> answer;
        auto request = std::make_shared<KRTLeadImageCacheRequest>(outside::URL::parse(server.url(path)), allowDownloading, allowRetries);
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            // A response of another type would leave answer null, and the wait below would go on.
            answer = std::dynamic_pointer_cast<const KRTLeadImageCacheResponse>(response);
        });
        // On a timeout the test is marked failed and null is returned, which is why callers check
        // the answer before using it.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
        // Has pending changes written before this cache goes away; the next call reads the
        // directory with a new one.
        cache->savePendingChangesBeforeTermination();
        return answer;
    }
    std::size_t fetchesOf(const std::string& path) const {
        std::size_t count = 0;
        // Adds 1 for each request whose target equals the path exactly.
        for (const auto& request : server.requests()) count += request.target == path;
        return count;
    }

    outside::testing::LoopbackHTTPServer server;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(LeadImageCacheLoopback, DownloadsASquareThumbnailOnceThenServesItFromDisk) {
    auto first = ask("/lead.png");
    ASSERT_TRUE(first && first->thumbnail());
    EXPECT_EQ(first->thumbnail()->size(), (outside::imaging::Size{KRTLeadImageCache::thumbnailWidth, KRTLeadImageCache::thumbnailWidth}));
    // With downloading forbidden, a thumbnail can only come from what the first call stored.
    auto again = ask("/lead.png", false);
    ASSERT_TRUE(again && again->thumbnail()) << "found in the cache, downloading or not";
    EXPECT_EQ(fetchesOf("/lead.png"), 1u);
}

TEST_F(LeadImageCacheLoopback, NothingToDecodeGivesNoThumbnail) {
    auto answer = ask("/broken.png");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->thumbnail());
    // Each test gets its own fixture and directory, so lead.png is not cached here, and without
    // permission to download the answer has no thumbnail.
    answer = ask("/lead.png", false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->thumbnail()) << "may not download";
    EXPECT_EQ(fetchesOf("/lead.png"), 0u);
}

// A URL whose download gave nothing is not downloaded again for requests that allow no
// retries; a request that allows them tries again.
TEST_F(LeadImageCacheLoopback, AFailedDownloadIsRetriedOnlyWhenTheRequestAllowsIt) {
    // One cache serves all three requests, unlike in ask(), so the earlier failure is known to the
    // object that gets the next request.
    auto manager = KRTSiteMetadataManager::make();
    auto cache = KRTLeadImageCache::make(home / "LeadImages");
    manager->registerSiteMetadataProvider(cache);
    struct Case {
        bool allowRetries;
        // A running total of downloads, not the number for this request alone.
        std::size_t fetchesAfter;
    };
    // The first request downloads even without retries, as nothing has failed yet: 1. The second
    // finds the failure and leaves the total at 1. The third allows retries and brings it to 2.
    for (const Case& c : {Case{false, 1}, Case{false, 1}, Case{true, 2}}) {
        // Declared inside the loop so that an earlier answer cannot end the wait for this one.
        std::shared_ptr<const KRTLeadImageCacheResponse> answer;
        auto request = std::make_shared<KRTLeadImageCacheRequest>(outside::URL::parse(server.url("/broken.png")), true, c.allowRetries);
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            answer = std::dynamic_pointer_cast<const KRTLeadImageCacheResponse>(response);
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
        EXPECT_FALSE(answer->thumbnail());
        EXPECT_EQ(fetchesOf("/broken.png"), c.fetchesAfter) << "retries " << c.allowRetries;
    }
    cache->savePendingChangesBeforeTermination();
}

}  // namespace
