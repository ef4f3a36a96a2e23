#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTHistoryNotifications.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

namespace {

class KRTTemplateIconCacheTest : public ::testing::Test {
protected:
    struct Session {
        std::shared_ptr<KRTSiteMetadataManager> manager;
        std::shared_ptr<KRTTemplateIconCache> cache;
    };
    Session open() {
        Session s{KRTSiteMetadataManager::make(), KRTTemplateIconCache::make(directory / "TemplateIcons")};
        s.cache->setDefaultIconSize({16, 16});
        s.manager->registerSiteMetadataProvider(s.cache);
        s.manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
        scheduler.runUntilIdle();
        return s;
    }
    std::shared_ptr<KRTTemplateIconRequest> request(const char* url) {
        return std::make_shared<KRTTemplateIconRequest>(outside::URL::parse(url), std::string("News"), nullptr, std::nullopt);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
};

TEST_F(KRTTemplateIconCacheTest, RendersACachedTemplateIconAndKeepsItAcrossARestart) {
    std::ofstream(directory / "mask.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='black'/></svg>";
    auto blue = KRTColor::sRGB(0, 0, 1);
    auto session = open();

    std::vector<std::shared_ptr<const KRTTemplateIconResponse>> got;
    auto handler = [&](KRTSiteMetadataResponsePtr r) {
        if (auto t = std::dynamic_pointer_cast<const KRTTemplateIconResponse>(r)) got.push_back(t);
    };
    // No host: a monogram at once and no token.
    EXPECT_FALSE(session.manager->registerRequest(request("file:///x"), KRTSiteMetadataRequestPriority::High, handler));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]->isMonogram());

    got.clear();
    auto news = request("https://www.news.test/today");
    auto token = session.manager->registerRequest(news, KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(token);
    scheduler.advance(std::chrono::milliseconds(50));
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back()->isMonogram());  // nothing rendered yet

    bool cached = false;
    KRTTemplateIconCacheRecord record("news.test", *outside::URL::fileURL(directory / "mask.svg"), blue, true);
    session.manager->cacheData(record.data(), news, [&] { cached = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return cached && !got.back()->isMonogram(); }));
    auto rendered = got.back();
    EXPECT_EQ(rendered->themeColor(), blue);
    ASSERT_TRUE(rendered->image() && rendered->highlightedImage());
    const auto* normal = rendered->image()->decodedBitmap();
    EXPECT_NEAR(normal->pixel(8, 8)[0], 191, 2);  // drawn flat in grey 0.75
    EXPECT_EQ(rendered->highlightedImage()->decodedBitmap()->pixel(8, 8)[2], 255);  // and in the theme colour
    EXPECT_FALSE(session.cache->shouldRequestTemplateIconForURL(*outside::URL::parse("https://news.test/"), false));
    session.manager->cancelRequestWithToken(token);
    session.cache->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
    session = {};
    scheduler.runUntilIdle();

    auto restarted = open();
    got.clear();
    auto again = restarted.manager->registerRequest(request("https://news.test/other"), KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(scheduler.runUntil([&] { return !got.empty() && !got.back()->isMonogram(); }, std::chrono::seconds(1)));
    EXPECT_EQ(got.back()->themeColor(), blue);
    restarted.manager->cancelRequestWithToken(again);
    scheduler.runUntilIdle();
}

// The browsing history decides which hosts keep their icons: after a history on disk has loaded,
// the icons of hosts it does not list are purged once; removed items let theirs go.
TEST_F(KRTTemplateIconCacheTest, HistoryHostsKeepTheirIconsAndTheRestArePurgedOnceTheHistoryLoaded) {
    std::ofstream(directory / "mask.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='black'/></svg>";
    auto session = open();
    for (const char* host : {"news.test", "kept.test", "other.test", "typed.test"}) {
        bool cached = false;
        KRTTemplateIconCacheRecord record(host, *outside::URL::fileURL(directory / "mask.svg"), std::nullopt, true);
        session.manager->cacheData(record.data(), request((std::string("https://") + host + "/").c_str()), [&] { cached = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return cached; }));
    }
    const auto iconFile = [&](const std::string& host) { return directory / "TemplateIcons" / (lumora_md5Hash(host) + ".png"); };
    // Whether the host's file is there once every queued change reached the disk.
    auto stored = [&](const std::string& host) {
        scheduler.runUntilIdle();
        return std::filesystem::exists(iconFile(host));
    };
    ASSERT_TRUE(stored("news.test") && stored("kept.test") && stored("other.test") && stored("typed.test"));
    // Kept by what a user typed, under the same key as its host.
    session.cache->retainTemplateIconForURLString(" www.Typed.test/page ");

    auto& center = outside::NotificationCenter::defaultCenter();
    center.post(KRTHistoryItemsWereLoadedNotification, nullptr,
                {{KRTHistoryItemsKey, outside::Value::Array{"https://www.news.test/a", "https://news.test/b", "not a url"}}});
    center.post(KRTHistoryItemsWereAddedNotification, nullptr, {{KRTHistoryItemsKey, outside::Value::Array{"https://kept.test/"}}});
    // A history kept in memory purges nothing.
    center.post(KRTHistoryWasLoadedNotification, nullptr, {{KRTHistoryInMemoryDatabaseKey, outside::Value(true)}});
    EXPECT_TRUE(stored("other.test"));
    center.post(KRTHistoryWasLoadedNotification);
    EXPECT_FALSE(stored("other.test"));
    EXPECT_TRUE(stored("news.test"));
    EXPECT_TRUE(stored("kept.test"));
    EXPECT_TRUE(stored("typed.test"));
    session.cache->releaseTemplateIconForURLString("https://typed.test/");
    EXPECT_FALSE(stored("typed.test"));

    // Removed items release their hosts (one release a host, however many items name it).
    center.post(KRTHistoryItemsWereRemovedNotification, nullptr,
                {{KRTHistoryItemsKey, outside::Value::Array{"https://news.test/a", "https://www.news.test/c"}}});
    EXPECT_FALSE(stored("news.test"));
    EXPECT_TRUE(stored("kept.test"));
    center.post(KRTHistoryWasClearedNotification, nullptr, {{KRTHistoryItemsKey, outside::Value::Array{"https://kept.test/x"}}});
    EXPECT_FALSE(stored("kept.test"));
    session.manager = nullptr;
    session.cache = nullptr;
    scheduler.runUntilIdle();
}

}  // namespace
