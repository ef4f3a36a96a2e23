#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequestsController.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace {

using FaviconAnswer = std::shared_ptr<const KRTFaviconResponse>;

class FaviconProviderLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(32, 32, 10, 120, 200));
        ASSERT_TRUE(png);
        server.setResponse("/", {200, {{"Content-Type", "text/html"}},
                                 R"html(<html><head><title>Site</title><link rel="icon" href="/assets/mark.png" sizes="32x32"></head></html>)html"});
        server.setResponse("/assets/mark.png", {200, {{"Content-Type", "image/png"}}, std::string(png->begin(), png->end())});
    }
    // A provider whose fetches read the page's markup over HTTP: no engine in these tests.
    std::shared_ptr<KRTFaviconProvider> makeProvider() {
        auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        KRTTouchIconFetchOperation::Limits limits;
        limits.readsPageMarkupOverHTTP = true;
        provider->setTouchIconFetchOperationLimits(limits);
        return provider;
    }
    // One browser session: asks for the page's icon until one arrives (or time runs out).
    FaviconAnswer ask(bool iconDownloadingEnabled) {
        auto manager = KRTSiteMetadataManager::make();
        auto provider = makeProvider();
        bool setUp = false;
        provider->setUpWithCompletionHandler([&] { setUp = true; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
        EXPECT_EQ(provider->providerState(), KRTFaviconProvider::ProviderState::Ready);
        manager->registerSiteMetadataProvider(provider);
        manager->networkPathDidChange(true);
        FaviconAnswer answer;
        int answers = 0;
        auto request = std::make_shared<KRTFaviconRequest>(outside::URL::parse(server.url("/")), outside::imaging::Size{16, 16}, 0,
                                                           false, iconDownloadingEnabled);
        auto token = manager->registerRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
            if (auto favicon = std::dynamic_pointer_cast<const KRTFaviconResponse>(response)) {
                ++answers;
                answer = favicon;
            }
        });
        // Without downloading the first answer is the last one.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer && (answer->favicon() || !iconDownloadingEnabled); },
                                               std::chrono::seconds(20)));
        manager->cancelRequestWithToken(token);
        provider->savePendingChangesBeforeTermination();
        return answers ? answer : nullptr;
    }
    std::size_t iconFetches() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.target == "/assets/mark.png";
        return count;
    }

    outside::testing::LoopbackHTTPServer server;
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(FaviconProviderLoopback, TheDeclaredIconIsFetchedStoredAndAnsweredFromDiskAfterARestart) {
    auto first = ask(true);
    ASSERT_TRUE(first && first->favicon());
    EXPECT_EQ(first->faviconType(), KRTFaviconResponse::faviconTypeStored);
    EXPECT_EQ(first->favicon()->size(), (outside::imaging::Size{16, 16})) << "sized for drawing";
    EXPECT_EQ(iconFetches(), 1u);

    auto again = ask(false);
    ASSERT_TRUE(again && again->favicon());
    EXPECT_EQ(again->faviconType(), KRTFaviconResponse::faviconTypeStored);
    EXPECT_EQ(iconFetches(), 1u) << "served from disk";
}

TEST_F(FaviconProviderLoopback, WithoutDownloadingNothingIsFetched) {
    auto answer = ask(false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->favicon());
    EXPECT_EQ(answer->faviconType(), KRTFaviconResponse::faviconTypeNone);
    EXPECT_TRUE(server.requests().empty());
}

TEST(FaviconRequest, EqualityCoversEveryFieldAndHostsGroupWithoutWww) {
    auto url = outside::URL::parse("https://www.site.test/page");
    KRTFaviconRequest a(url, {16, 16}, 1), b(url, {16, 16}, 1), c(url, {32, 32}, 1), d(url, {16, 16}, 1, false, true);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_FALSE(a.isEqual(d));
    EXPECT_TRUE(d.isIconDownloadingEnabled());
    EXPECT_EQ(KRTFaviconRequest::withDomain("site.test", {16, 16}, 1)->type(), KRTFaviconRequest::typeDomain);
    EXPECT_EQ(KRTFaviconProvider::hostKey(url), "site.test");
}

}  // namespace

namespace {

TEST_F(FaviconProviderLoopback, ATokensNewerRequestReplacesItsOlderOne) {
    auto manager = KRTSiteMetadataManager::make();
    auto provider = makeProvider();
    bool setUp = false;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
    manager->registerSiteMetadataProvider(provider);
    auto controller = std::make_shared<KRTFaviconRequestsController>(manager);
    int older = 0, newer = 0, other = 0;
    bool newerFoundNothing = false;
    controller->registerOneTimeRequestForURLString("https://first.test/", "row", [&](auto, bool) { ++older; });
    controller->registerOneTimeRequestForURLString("https://second.test/", "row", [&](auto, bool none) {
        ++newer;
        newerFoundNothing = none;
    });
    controller->registerOneTimeRequestForDomain("third.test", "another row", [&](auto, bool) { ++other; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return newer > 0 && other > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(older, 0);
    EXPECT_EQ(newer, 1);
    EXPECT_TRUE(newerFoundNothing);
    controller->cancelAllRegistrations();
    scheduler.runUntilIdle();
}

}  // namespace

namespace {

TEST_F(FaviconProviderLoopback, ADomainWithoutARootFaviconTakesItsShallowestStoredPagesIcon) {
    auto provider = makeProvider();
    bool setUp = false;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
    const auto red = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(8, 8, 255, 0, 0));
    const auto blue = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 4, 0, 0, 255));
    bool saved = false;
    provider->persistenceController()->setIconData(*red, "https://www.shop.test/a/b/c", "https://cdn.test/deep.png", {8, 8}, false,
                                                   false, [] {});
    provider->persistenceController()->setIconData(*blue, "https://shop.test/a", "https://cdn.test/shallow.png", {4, 4}, false, false,
                                                   [&] { saved = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(saved);
    auto manager = KRTSiteMetadataManager::make();
    manager->registerSiteMetadataProvider(provider);
    FaviconAnswer answer;
    manager->registerOneTimeRequest(KRTFaviconRequest::withDomain("shop.test", {16, 16}, 1), KRTSiteMetadataRequestPriority::High,
                                    [&](KRTSiteMetadataResponsePtr response) {
                                        answer = std::dynamic_pointer_cast<const KRTFaviconResponse>(response);
                                    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer != nullptr; }, std::chrono::seconds(20)));
    ASSERT_TRUE(answer->favicon());
    const auto* bitmap = answer->favicon()->decodedBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 4) << "the page nearest the root wins";
    provider->savePendingChangesBeforeTermination();
}

}  // namespace

namespace {

// A fetch whose icons all failed names the last icon URL it tried beside that icon's answer. The
// pair is refused when the server said no icon is there (a client or server error, or an answer
// empty on purpose), and a refused page is not fetched again while the refusal is fresh; a
// redirect, a status outside HTTP's classes or bytes that are no image refuse nothing. Whatever
// the status, the request hears nothing more once the fetch has ended.
TEST_F(FaviconProviderLoopback, AFailedIconIsRefusedWhenItsServerSaysNoIconIsThere) {
    server.setResponse("/bare", {200, {{"Content-Type", "text/html"}}, "<html><head><title>No icons</title></head></html>"});
    const struct {
        int status;
        bool refused;
    } cases[] = {{404, true}, {500, true}, {599, true}, {204, true}, {205, true}, {301, false}, {600, false}, {200, false}};
    for (const auto& c : cases) {
        // The only icon tried is the site's root favicon; bytes that are no image for 200.
        server.setResponse("/favicon.ico", {c.status, {{"Content-Type", "image/png"}}, c.status == 200 ? "no image" : ""});
        outside::testing::TemporaryDirectory store;
        auto provider = KRTFaviconProvider::make(store.path(), "Favicons", {32, 32}, false);
        KRTTouchIconFetchOperation::Limits limits;
        limits.readsPageMarkupOverHTTP = true;
        std::atomic<int> fetchesEnded = 0;
        limits.resultObserver = [&](const KRTTouchIconFetchOperationResult& result, KRTIconFetchFailure) {
            if (!result.touchIcon()) ++fetchesEnded;
        };
        provider->setTouchIconFetchOperationLimits(limits);
        bool setUp = false;
        provider->setUpWithCompletionHandler([&] { setUp = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
        auto manager = KRTSiteMetadataManager::make();
        manager->registerSiteMetadataProvider(provider);
        manager->networkPathDidChange(true);
        const std::string page = server.url("/bare");
        auto request = [&] {
            return std::make_shared<KRTFaviconRequest>(outside::URL::parse(page), outside::imaging::Size{16, 16}, 0, false, true);
        };
        int answersAfterTheFetch = 0;
        auto token = manager->registerRequest(request(), KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr) {
            if (fetchesEnded > 0) ++answersAfterTheFetch;
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return fetchesEnded.load() > 0; }, std::chrono::seconds(20))) << c.status;
        // The provider's handling of the result was queued before the fetch said it ended.
        scheduler.runUntilIdle();
        std::optional<bool> refused;
        provider->persistenceController()->rejectedResourceInfosForPageURLString(
            page, server.url("/favicon.ico"), false, [&](std::optional<std::vector<KRTFaviconProviderIconInfo>> infos) {
                refused = false;
                for (const auto& info : infos.value_or(std::vector<KRTFaviconProviderIconInfo>{}))
                    if (info.isRejectedResource()) refused = true;
            });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return refused.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*refused, c.refused) << "status " << c.status;
        scheduler.runUntilIdle();
        EXPECT_EQ(answersAfterTheFetch, 0) << "status " << c.status;
        manager->cancelRequestWithToken(token);
        scheduler.runUntilIdle();

        if (c.refused) {
            // The page asked for again is answered without a fetch.
            const std::size_t requestsBefore = server.requests().size();
            bool answered = false;
            manager->registerOneTimeRequest(request(), KRTSiteMetadataRequestPriority::High,
                                            [&](KRTSiteMetadataResponsePtr) { answered = true; });
            ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(20))) << c.status;
            scheduler.runUntilIdle();
            EXPECT_EQ(server.requests().size(), requestsBefore) << "status " << c.status;
            EXPECT_EQ(fetchesEnded.load(), 1) << "status " << c.status;
        }
        provider->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
    }
}

// Runs on real threads: the state is read on the provider's queue, which holds back what is
// asked for while the store opens, the state among it.
TEST(FaviconProviderSetUp, TheStateAskedForWhileTheStoreOpensIsTheOneSetUpEndsWith) {
    outside::testing::TemporaryDirectory home;
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    EXPECT_EQ(provider->providerState(), KRTFaviconProvider::ProviderState::NotSetUp);
    auto done = std::make_shared<std::promise<void>>();
    provider->setUpWithCompletionHandler([done] { done->set_value(); });
    EXPECT_EQ(provider->providerState(), KRTFaviconProvider::ProviderState::Ready);
    EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    provider->savePendingChangesBeforeTermination();
}

// Runs `work` after `hops` rounds of the queued work: each round queues the next behind what
// is queued by then.
void faviconProviderAfterHops(int hops, std::function<void()> work) {
    if (hops == 0) return work();
    outside::dispatch::Queue::global()->async([hops, work] { faviconProviderAfterHops(hops - 1, work); });
}

// A first open finds no database, so the store is made anew; a termination at any step of
// that (or of the clean-up of icon files after it) still ends set-up, once.
TEST(FaviconProviderSetUp, ATerminationAtAnyStepOfSetUpEndsIt) {
    for (int hops = 0; hops <= 30; ++hops) {
        outside::dispatch::TestScheduler scheduler;
        outside::testing::TemporaryDirectory home;
        auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
        int setUps = 0;
        provider->setUpWithCompletionHandler([&] { ++setUps; });
        faviconProviderAfterHops(hops, [provider] { provider->savePendingChangesBeforeTermination(); });
        scheduler.runUntilIdle();
        EXPECT_EQ(setUps, 1) << "termination after " << hops << " steps";
    }
}

}  // namespace
