/*
 * Runs the suggestion image provider against a local HTTP server and a fake web engine, and checks
 * sharing of downloads, caching, refusal of wide pictures and the release of its decoding web
 * view. Downloads are waited for in real time, whereas the provider's own delays are passed by
 * advancing the test scheduler. The fixture replaces the process-wide engine factory, so the
 * provider has to be gone before the factory is removed.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Search/KRTRichSearchSuggestionImageProvider.h"

namespace {

using namespace std::chrono_literals;
using outside::testing::LoopbackHTTPServer;

class KRTRichSearchSuggestionImageProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each data store gets an engine of its own, and all are kept so that a test can look at
        // the pages afterwards. The factory captures the fixture and must not outlive it.
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) {
            auto engine = std::make_shared<outside::webengine::FakeEngine>();
            engines.push_back(engine);
            return engine;
        });
        // One row of pixels decides: 300 by 179 is a ratio of about 1.676 and too wide, 300 by 180
        // is about 1.667 and fits under 1.67.
        picture("/wide.png", 300, 179);
        picture("/fits.png", 300, 180);
    }
    // The order matters. The provider goes first, then the work it left on the scheduler is run
    // while the engines can still be made, and only then is the factory removed.
    void TearDown() override {
        provider.reset();
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }

    void picture(std::string path, int width, int height) {
        LoopbackHTTPServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(width, height, 10, 20, 30));
        response.body.assign(png->begin(), png->end());
        server.setResponse(std::move(path), response);
    }

    outside::dispatch::TestScheduler scheduler;
    std::vector<std::shared_ptr<outside::webengine::FakeEngine>> engines;
    LoopbackHTTPServer server;
    std::shared_ptr<KRTRichSearchSuggestionImageProvider> provider = std::make_shared<KRTRichSearchSuggestionImageProvider>();
};

TEST_F(KRTRichSearchSuggestionImageProviderTest, ConcurrentFetchesOfOneURLShareOneDownloadAndWideImagesAreRefused) {
    // Answers by request; the two downloads may finish in either order.
    std::vector<outside::imaging::ImagePtr> answers(3);
    int calls = 0;
    // The slot is captured by value because the parameter is gone when the answer arrives; the
    // rest are locals of the test, which waits for all three answers.
    auto record = [&](std::size_t slot) {
        return [&, slot](outside::imaging::ImagePtr image) {
            answers[slot] = image;
            ++calls;
        };
    };
    provider->fetchImageForURLString(server.url("/fits.png"), record(0));
    provider->fetchImageForURLString(server.url("/fits.png"), record(1));
    provider->fetchImageForURLString(server.url("/wide.png"), record(2));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls == 3; }, 20s));
    // Three fetches but two requests: the second fetch of fits.png joins the download already
    // under way, and both handlers get the same image object.
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_NE(answers[0], nullptr);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[2], nullptr);
    // The refused picture counts as well. Its entry holds no image, so looking it up gives null,
    // and the count is what shows that the refusal is remembered.
    EXPECT_EQ(provider->cachedImageCount(), 2u);

    // From the cache, before the call returns.
    outside::imaging::ImagePtr again;
    provider->fetchImageForURLString(server.url("/fits.png"), [&](outside::imaging::ImagePtr image) { again = image; });
    EXPECT_EQ(again, answers[0]);
    EXPECT_EQ(provider->cachedImageForURLString(server.url("/wide.png")), nullptr);
}

TEST_F(KRTRichSearchSuggestionImageProviderTest, AClearDropsWaitingHandlersAndTheWebViewGoesBackAfterTheLastAnswer) {
    int calls = 0;
    provider->fetchImageForURLString(server.url("/fits.png"), [&](auto) { ++calls; });
    // The clear comes while the download is running. It drops the waiting handler but not the
    // download, whose image still ends up in the cache; that is why the test waits for the count
    // and then finds no call.
    provider->clearSearchSuggestionImageCacheNow();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return provider->cachedImageCount() == 1; }, 20s));
    EXPECT_EQ(calls, 0);

    // A string that is no URL is answered with null before the call returns, so the count is
    // checked without running the scheduler.
    provider->fetchImageForURLString("not a url", [&](auto image) {
        EXPECT_EQ(image, nullptr);
        ++calls;
    });
    EXPECT_EQ(calls, 1);

    provider->fetchImageForURLString(server.url("/wide.png"), [&](auto) { ++calls; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls == 2; }, 20s));
    scheduler.runUntilIdle();
    // The web view is not given back together with the last answer but held a while longer. It is
    // still there once the scheduler is idle and gone after a further six seconds.
    EXPECT_TRUE(provider->holdsWebViewForDecodingImages());
    // Every view it decoded with (one per burst) used only the system's fonts.
    std::size_t views = 0, withUserFonts = 0;
    for (const auto& engine : engines)
        for (const auto& page : engine->pages()) {
            ++views;
            if (page->options().allowsUserInstalledFonts) ++withUserFonts;
        }
    // Without this check the next one would also pass if no page had been made at all.
    EXPECT_GT(views, 0u);
    EXPECT_EQ(withUserFonts, 0u);
    scheduler.advance(6s);
    EXPECT_FALSE(provider->holdsWebViewForDecodingImages());
}

TEST_F(KRTRichSearchSuggestionImageProviderTest, AFinishedDownloadCancelsTheScheduledClear) {
    int calls = 0;
    // The clear is scheduled before the fetch, and the finished download calls it off, so the
    // image is still cached 481 seconds later. The second clear has no download after it and
    // empties the cache within the same span.
    provider->clearSearchSuggestionImageCacheSoon();
    provider->fetchImageForURLString(server.url("/fits.png"), [&](auto) { ++calls; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return calls == 1; }, 20s));
    scheduler.advance(481s);
    EXPECT_EQ(provider->cachedImageCount(), 1u);
    provider->clearSearchSuggestionImageCacheSoon();
    scheduler.advance(481s);
    EXPECT_EQ(provider->cachedImageCount(), 0u);
}

TEST(KRTRichSearchSuggestionImageShapeTest, ARatioUpTo167Fits) {
    auto image = [](int w, int h) { return outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(w, h, 0, 0, 0)); };
    // The ratio is width over height, so an upright 180 by 300 picture gives 0.6 and fits; only
    // width is limited here.
    EXPECT_TRUE(KRTRichSearchSuggestionImageProvider::imageFits(*image(300, 180)));
    EXPECT_FALSE(KRTRichSearchSuggestionImageProvider::imageFits(*image(300, 179)));
    EXPECT_TRUE(KRTRichSearchSuggestionImageProvider::imageFits(*image(180, 300)));
}

}  // namespace
