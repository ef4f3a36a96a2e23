#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataCache.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataProvider.h"

namespace {

using LinkResponse = std::shared_ptr<const KRTLPLinkMetadataResponse>;

std::string linkProviderTestPNG() {
    auto bytes = outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    return std::string(bytes->begin(), bytes->end());
}

class LinkMetadataProviderLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        server.setResponse("/article", {200, {{"Content-Type", "text/html"}}, R"html(<!doctype html><html><head>
            <title>Fallback title</title>
            <meta property="og:title" content="A story worth sharing">
            <meta property="og:image" content="/lead.png">
            <link rel="icon" href="/icon.png" sizes="32x32">
            <script type="application/ld+json">{"@context": "https://schema.org", "@type": "NewsArticle",
              "name": "Schema name", "description": "What the story is about."}</script>
            </head><body>Text</body></html>)html"});
        server.setResponse("/lead.png", {200, {{"Content-Type", "image/png"}}, linkProviderTestPNG()});
        server.setResponse("/icon.png", {200, {{"Content-Type", "image/png"}}, linkProviderTestPNG()});
    }

    // One browser session: a manager with the provider on the cache directory, one request.
    LinkResponse ask(bool allowFetching = true) {
        auto manager = KRTSiteMetadataManager::make();
        auto provider = KRTLPLinkMetadataProvider::make(home.path());
        manager->registerSiteMetadataProvider(provider);
        manager->networkPathDidChange(true);
        LinkResponse answer;
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url("/article")), allowFetching);
        auto token = manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            if (auto link = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response)) answer = link;
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
        manager->cancelRequestWithToken(token);
        bool closed = false;
        provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
        return answer;
    }
    std::size_t pageFetches() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.target == "/article";
        return count;
    }

    outside::testing::LoopbackHTTPServer server;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(LinkMetadataProviderLoopback, FetchesStoresAndServesFromDiskAfterARestart) {
    auto first = ask();
    ASSERT_TRUE(first && first->metadata());
    const auto& metadata = *first->metadata();
    EXPECT_EQ(metadata.title, "A story worth sharing");
    EXPECT_EQ(metadata.summary, "What the story is about.");
    ASSERT_TRUE(metadata.image);
    EXPECT_EQ(metadata.image->url, server.url("/lead.png"));
    ASSERT_TRUE(metadata.icon);
    EXPECT_EQ(metadata.icon->url, server.url("/icon.png"));
    EXPECT_EQ(pageFetches(), 1u);
    EXPECT_TRUE(std::filesystem::exists(home / "LPLinkMetadata.db"));

    // A new provider on the same directory answers from disk without asking the server.
    auto second = ask();
    ASSERT_TRUE(second && second->metadata());
    EXPECT_EQ(*second->metadata(), metadata);
    EXPECT_FALSE(second->canAttemptFetchNow());
    EXPECT_EQ(pageFetches(), 1u);
    EXPECT_EQ(KRTLPLinkMetadataProvider::unpackMetadataFromResponse(second), metadata);
}

TEST_F(LinkMetadataProviderLoopback, ARequestThatMayNotFetchAnswersFromTheCacheOnly) {
    auto answer = ask(false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->metadata());
    EXPECT_TRUE(answer->canAttemptFetchNow());
    EXPECT_EQ(pageFetches(), 0u);
}

}  // namespace

namespace {

// Entries stored days ago: which ones a new request refetches.
TEST_F(LinkMetadataProviderLoopback, StaleEntriesAreRefetchedByTheirAge) {
    struct Case {
        const char* path;
        double daysAgo;
        bool succeeded;
        bool image;
        bool refetched;
    };
    const Case cases[] = {
        {"/image-3-days", 3, true, true, false},
        {"/no-image-3-days", 3, true, false, true},
        {"/failed-6-days", 6, false, false, false},
        {"/failed-8-days", 8, false, false, true},
    };
    {
        auto cache = std::make_shared<KRTLPLinkMetadataCache>(home.path(), KRTLPLinkMetadataProvider::cacheExpirationInterval);
        cache->openWithCompletionHandler([](std::int64_t) {});
        scheduler.runUntilIdle();
        for (const auto& c : cases) {
            outside::webengine::LinkMetadata stored;
            stored.title = "stored";
            const auto when = outside::dispatch::wallNow().addingSeconds(-c.daysAgo * 86400);
            cache->setMetadata(c.succeeded ? stored.archivedData() : outside::Data{}, server.url(c.path), when, c.succeeded, c.image,
                               false, [](auto) {});
            server.setResponse(c.path, {200, {{"Content-Type", "text/html"}}, "<title>fresh</title>"});
        }
        scheduler.runUntilIdle();
        cache->closeAfterPendingChangesWithCompletionHandler([](bool) {});
        scheduler.runUntilIdle();
    }
    auto manager = KRTSiteMetadataManager::make();
    auto provider = KRTLPLinkMetadataProvider::make(home.path());
    manager->registerSiteMetadataProvider(provider);
    manager->networkPathDidChange(true);
    for (const auto& c : cases) {
        LinkResponse answer;
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(server.url(c.path)));
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            answer = std::dynamic_pointer_cast<const KRTLPLinkMetadataResponse>(response);
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20))) << c.path;
        std::size_t fetches = 0;
        for (const auto& seen : server.requests()) fetches += seen.target == c.path;
        EXPECT_EQ(fetches, c.refetched ? 1u : 0u) << c.path;
    }
    bool closed = false;
    provider->savePendingChangesBeforeTerminationWithCompletionHandler([&] { closed = true; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return closed; }, std::chrono::seconds(20)));
}

}  // namespace
