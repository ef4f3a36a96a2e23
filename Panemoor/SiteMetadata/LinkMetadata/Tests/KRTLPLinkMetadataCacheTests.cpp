#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"

namespace fs = std::filesystem;

namespace {

using CacheInfo = KRTLPLinkMetadataCache::Info;

outside::Data linkCacheBlob(std::string_view text) { return outside::Data(text.begin(), text.end()); }

class LinkMetadataCache : public ::testing::Test {
protected:
    std::shared_ptr<KRTLPLinkMetadataCache> openCache(std::optional<std::uint64_t> maximum = std::nullopt) {
        auto cache = maximum ? std::make_shared<KRTLPLinkMetadataCache>(home.path(), 1000, *maximum)
                             : std::make_shared<KRTLPLinkMetadataCache>(home.path(), 1000);
        std::int64_t status = -1;
        cache->openWithCompletionHandler([&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(cache->storesMetadataOnDisk());
        return cache;
    }
    void closeCache(KRTLPLinkMetadataCache& cache) {
        bool closed = false;
        cache.closeAfterPendingChangesWithCompletionHandler([&](bool ok) { closed = ok; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(closed);
    }
    CacheInfo set(KRTLPLinkMetadataCache& cache, const std::string& url, std::string_view blob, bool succeeded = true,
                  bool image = true) {
        CacheInfo out;
        bool called = false;
        cache.setMetadata(linkCacheBlob(blob), url, outside::dispatch::wallNow(), succeeded, image, false, [&](CacheInfo info) {
            out = info;
            called = true;
        });
        scheduler.runUntilIdle();
        EXPECT_TRUE(called);
        return out;
    }
    CacheInfo info(KRTLPLinkMetadataCache& cache, const std::string& url) {
        CacheInfo out;
        cache.getMetadataInfoForURLString(url, [&](CacheInfo i) { out = i; });
        scheduler.runUntilIdle();
        return out;
    }
    std::optional<outside::Data> blob(KRTLPLinkMetadataCache& cache, const CacheInfo& record) {
        std::optional<outside::Data> out;
        if (!record) return out;
        cache.getMetadataWithInfo(*record, [&](std::optional<outside::Data> data) { out = data; });
        scheduler.runUntilIdle();
        return out;
    }
    fs::path blobFile(const CacheInfo& record) { return home / "LPLinkMetadata" / lumora_md5Hash(*record->uuidString()); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
};

TEST_F(LinkMetadataCache, StoredMetadataIsServedAfterARestart) {
    auto cache = openCache();
    auto record = set(*cache, "https://page.test/article/", "archived metadata");
    ASSERT_TRUE(record && record->uuidString());
    EXPECT_EQ(record->urlString(), "https://page.test/article") << "keys drop trailing slashes";
    EXPECT_TRUE(fs::exists(home / "LPLinkMetadata.db"));
    EXPECT_TRUE(fs::exists(blobFile(record)));
    closeCache(*cache);

    cache = openCache();
    auto again = info(*cache, "https://page.test/article");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->uuidString(), record->uuidString());
    EXPECT_EQ(blob(*cache, again), linkCacheBlob("archived metadata"));

    // Another URL may share the entry.
    bool reused = false;
    cache->reuseMetadataOfURLString("https://page.test/article", "https://alias.test/", [&](bool ok) { reused = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(reused);
    EXPECT_EQ(blob(*cache, info(*cache, "https://alias.test")), linkCacheBlob("archived metadata"));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, FailuresAndImagelessFetchesKeepTheEarlierBlob) {
    auto cache = openCache();
    auto first = set(*cache, "https://img.test/", "with image", true, true);
    ASSERT_TRUE(first);
    auto imageless = set(*cache, "https://img.test/", "without image", true, false);
    ASSERT_TRUE(imageless);
    EXPECT_TRUE(imageless->metadataHasImage());
    EXPECT_EQ(blob(*cache, imageless), linkCacheBlob("with image"));

    auto failed = set(*cache, "https://fail.test/", "never written", false);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->uuidString());
    EXPECT_FALSE(cache->isMetadataCachedWithInfo(*failed));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, ExpiredEntriesArePurgedWhenMet) {
    auto cache = openCache();
    auto record = set(*cache, "https://old.test/", "stale");
    ASSERT_TRUE(record);
    scheduler.advance(std::chrono::seconds(1001));
    EXPECT_FALSE(info(*cache, "https://old.test/"));
    EXPECT_FALSE(fs::exists(blobFile(record)));

    // A prewarmed map answers without the database and drops expired rows on the way in.
    auto fresh = set(*cache, "https://fresh.test/", "fresh");
    bool warmed = false;
    cache->prewarmInMemoryStoreWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(warmed);
    EXPECT_EQ(info(*cache, "https://fresh.test/"), fresh);
    bool removedAll = false;
    cache->removeAllMetadataWithCompletionHandler([&](bool ok) { removedAll = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(removedAll);
    EXPECT_FALSE(info(*cache, "https://fresh.test/"));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, EvictionKeepsTheMostRecentlyWrittenBlobs) {
    auto cache = openCache(2);
    auto a = set(*cache, "https://a.test/", "a");
    scheduler.advance(std::chrono::seconds(1));
    auto b = set(*cache, "https://b.test/", "b");
    scheduler.advance(std::chrono::seconds(1));
    auto c = set(*cache, "https://c.test/", "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(info(*cache, "https://a.test/"));
    EXPECT_FALSE(fs::exists(blobFile(a)));
    EXPECT_TRUE(fs::exists(blobFile(b)));
    EXPECT_TRUE(fs::exists(blobFile(c)));
    closeCache(*cache);
}

TEST_F(LinkMetadataCache, EmptyURLStringsAreRefusedAtOnce) {
    auto cache = openCache();
    std::optional<CacheInfo> answer;
    cache->setMetadata(linkCacheBlob("x"), "", {}, true, true, false, [&](CacheInfo i) { answer = i; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    std::optional<bool> removed;
    cache->removeMetadataWithURLString("", [&](bool ok) { removed = ok; });
    EXPECT_EQ(removed, false);
    closeCache(*cache);
}

}  // namespace
