/*
 * Tests how site icons are found, downloaded, stored and drawn, mostly against a loopback HTTP
 * server and a scheduler whose clock the test moves by hand. The end-to-end tests send requests
 * through a manager to a registered cache and read icon markup over HTTP. The web view tests drive
 * a fetch operation directly, and hand it the icon reports that a page would send. Work advances
 * when the scheduler is run, so a test triggers something, runs the scheduler until a condition
 * holds, and then checks results and the server's request log. Table-driven tests cover refetch
 * ages, web view configuration and error classification.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/BastionMode.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/Tests/SiteIconAnalyticsRecorder.h"
#include "Panemoor/SiteMetadata/Tests/SiteMetadataLogRecorder.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

namespace {

using outside::dispatch::TestScheduler;
using outside::imaging::Bitmap;
using outside::testing::LoopbackHTTPServer;

// Encodes a square of one solid colour. The bytes go into a string because a response body is one,
// and the iterator-pair constructor keeps the zero bytes a PNG contains, which a C-string
// constructor would stop at. A distinct colour per icon lets a test tell from one pixel which
// candidate was taken.
std::string touchTestPNG(int size, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto png = outside::imaging::encodePNG(Bitmap::filled(size, size, red, green, blue));
    return std::string(png->begin(), png->end());
}

LoopbackHTTPServer::Response touchTestResponse(std::string body, const char* type, int status = 200) {
    LoopbackHTTPServer::Response response;
    response.status = status;
    response.headers = {{"Content-Type", type}};
    response.body = std::move(body);
    return response;
}

// The page's markup read over HTTP: these tests run without the engine.
KRTTouchIconFetchOperation::Limits touchTestMarkupLimits() {
    // Used directly by tests that build a fetch operation themselves, and through the options
    // below by tests in which the cache builds its own operations.
    KRTTouchIconFetchOperation::Limits limits;
    limits.readsPageMarkupOverHTTP = true;
    return limits;
}

KRTTouchIconCache::Options touchTestMarkupOptions() {
    KRTTouchIconCache::Options options;
    options.fetchOperationLimits = touchTestMarkupLimits();
    return options;
}

// Checks the static helpers alone, with no server or scheduler: reading icon links from markup,
// reading icons from a manifest, and judging an image by its header.
TEST(KRTTouchIconFetchOperationTest, DeclaredIconsManifestsAndImageSizeChecks) {
    // The base for relative links. The path ends in a file name, so "p.png" resolves beside
    // today.html in /news/, while "/t.png" starts again at the root of the host.
    auto page = outside::URL::parse("https://example.test/news/today.html");
    auto icons = KRTTouchIconFetchOperation::iconsDeclaredInPage(
        "<html><head><link rel='Touch-Icon' href='/t.png'><link rel='touch-icon-precomposed' href='p.png'>"
        "<link rel='shortcut icon' href='//cdn.example.test/f.ico'><link rel=icon href='javascript:alert(1)'>"
        "<link rel=manifest href='/app.webmanifest'></head><body></body></html>",
        *page);
    // The rel value matches whatever its letter case, and the precomposed form counts as a touch
    // icon too. Both stay in document order.
    ASSERT_EQ(icons.touchIconURLs.size(), 2u);
    EXPECT_EQ(icons.touchIconURLs[0].absoluteString(), "https://example.test/t.png");
    EXPECT_EQ(icons.touchIconURLs[1].absoluteString(), "https://example.test/news/p.png");
    // "shortcut icon" counts as a favicon, and the address that starts with two slashes takes its
    // https scheme from the page.
    ASSERT_EQ(icons.faviconURLs.size(), 1u);  // the script URL is no icon
    EXPECT_EQ(icons.faviconURLs[0].absoluteString(), "https://cdn.example.test/f.ico");
    EXPECT_EQ(icons.manifestURL->absoluteString(), "https://example.test/app.webmanifest");
    // A base element replaces the page's own address for relative links, so the same kind of link
    // now resolves under static.example.test/v2/. The unquoted attribute value has to be read as
    // well.
    auto based = KRTTouchIconFetchOperation::iconsDeclaredInPage(
        "<head><base href='https://static.example.test/v2/'><link rel=touch-icon href=t.png></head>", *page);
    ASSERT_EQ(based.touchIconURLs.size(), 1u);
    EXPECT_EQ(based.touchIconURLs[0].absoluteString(), "https://static.example.test/v2/t.png");

    auto manifest = KRTTouchIconFetchOperation::iconsDeclaredInManifest(
        R"({"icons":[{"src":"s.png","sizes":"48x48"},{"src":"l.png","sizes":"96x96 512x512"},{"src":"file:///etc/passwd"},{"src":7}]})",
        *outside::URL::parse("https://example.test/m/app.json"));
    // Two of the four entries survive: the file: address and the src that is a number are dropped.
    // The larger icon comes first although it is listed second, because its biggest declared size,
    // 512, beats 48. Relative addresses resolve against the manifest's address, here /m/.
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].absoluteString(), "https://example.test/m/l.png");
    EXPECT_TRUE(KRTTouchIconFetchOperation::iconsDeclaredInManifest("not json", *page).empty());

    KRTTouchIconFetchOperation::Limits limits;
    auto small = outside::imaging::encodePNG(Bitmap::filled(16, 16, 1, 2, 3));
    EXPECT_TRUE(KRTTouchIconFetchOperation::imageDimensionsAreAcceptable(*small, limits));
    // The same 16 by 16 image passes under the default limits and fails once the longest side
    // allowed is 8, so the refusal comes from the limit and not from the image.
    limits.maximumImageSide = 8;
    EXPECT_FALSE(KRTTouchIconFetchOperation::imageDimensionsAreAcceptable(*small, limits));
    // A header that claims 60000 by 60000 pixels is refused without decoding.
    auto bomb = *small;
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width lies in bytes 16 to 19 and the height in bytes 20 to 23, most significant
    // byte first. 0xEA60 is 60000.
    bomb[16] = 0, bomb[17] = 0, bomb[18] = 0xEA, bomb[19] = 0x60;
    bomb[20] = 0, bomb[21] = 0, bomb[22] = 0xEA, bomb[23] = 0x60;
    EXPECT_FALSE(KRTTouchIconFetchOperation::imageDimensionsAreAcceptable(bomb, KRTTouchIconFetchOperation::Limits{}));
    // Data too short to give any dimensions is refused, not let through as unknown.
    EXPECT_FALSE(KRTTouchIconFetchOperation::imageDimensionsAreAcceptable(outside::Data{'G', 'I', 'F'}, limits));
}

// Fixture for tests that need a server, a cache directory and a scheduler. Members are destroyed
// in reverse order of declaration, so the scheduler, declared first, outlives the server and the
// directory. A test that opens a session closes it itself, which can be repeated on the same
// directory to imitate a restart.
class KRTTouchIconCacheEndToEndTest : public ::testing::Test {
protected:
    // Holds the manager and the cache together so that one assignment can drop both references.
    struct Session {
        std::shared_ptr<KRTSiteMetadataManager> manager;
        std::shared_ptr<KRTTouchIconCache> cache;
    };

    // Each call builds a new manager and a new cache over the same directory, so a second call
    // after close() sees only what the first cache wrote to disk. The scheduler is run before
    // returning so that set-up work already queued is done before a test makes its first request.
    Session open() {
        Session session{KRTSiteMetadataManager::make(), KRTTouchIconCache::make(directory.path(), touchTestMarkupOptions())};
        session.manager->registerSiteMetadataProvider(session.cache);
        scheduler.runUntilIdle();
        return session;
    }

    // The order matters: pending changes are saved while the cache still exists, and the scheduler
    // is run so that queued writes finish before the references go. The last run takes up whatever
    // the release itself queued, so nothing is left over when a test opens the directory again.
    void close(Session& session) {
        session.cache->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
        session = {};
        scheduler.runUntilIdle();
    }

    // The responses of a persistent registration, until one satisfies `done`.
    std::vector<std::shared_ptr<const KRTTouchIconResponse>> awaitResponses(Session& session, const std::string& url,
                                                                            const std::function<bool(const KRTTouchIconResponse&)>& done,
                                                                            const std::function<bool()>& alsoWaitFor = nullptr) {
        // Shared with the callback, which keeps its own reference. A response delivered late then
        // still has a live vector to go into, even after this method has returned.
        auto got = std::make_shared<std::vector<std::shared_ptr<const KRTTouchIconResponse>>>();
        auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(url), {32, 32}, {64, 64});
        // Responses of other kinds are ignored, so the vector holds touch icon responses only.
        // Several may arrive for one registration, for example a generated icon first and the
        // fetched one later.
        auto token = session.manager->registerRequest(request, KRTSiteMetadataRequestPriority::High, [got](KRTSiteMetadataResponsePtr r) {
            if (auto touch = std::dynamic_pointer_cast<const KRTTouchIconResponse>(r)) got->push_back(touch);
        });
        EXPECT_TRUE(token);
        // The emptiness test has to come first, since back() on an empty vector is undefined. Only
        // the newest response is put to `done`. When 20 seconds of real time pass without success
        // the method still returns what it has, so callers must check the last response
        // themselves.
        scheduler.runUntilRealtime([&] { return !got->empty() && done(*got->back()) && (!alsoWaitFor || alsoWaitFor()); },
                                   std::chrono::seconds(20));
        // The registration stays in place for the whole wait, because a request given up early can
        // end its fetch. The scheduler runs once more so that the cancellation has taken effect
        // before the caller looks at the cache.
        session.manager->cancelRequestWithToken(token);
        scheduler.runUntilIdle();
        return *got;
    }

    // Compares the whole request target, so a path with a query string would count as a different
    // one. The tests use it to prove that something was fetched once, or not at all.
    std::size_t requestsFor(const std::string& path) {
        std::size_t count = 0;
        for (const auto& r : server.requests()) count += r.target == path ? 1 : 0;
        return count;
    }

    TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    LoopbackHTTPServer server;
};

// The page offers a red touch icon of 180 pixels and, through its manifest, a blue one of 192.
// After the first fetch the session is closed and reopened on the same directory, and the icon has
// to come back without the server being asked.
TEST_F(KRTTouchIconCacheEndToEndTest, FetchesStoresAndServesFromDiskAfterARestart) {
    server.setResponse("/", touchTestResponse("<!doctype html><html><head><title>Harbour</title>"
                                              "<link rel='touch-icon' href='/icons/touch-180.png'>"
                                              "<link rel='manifest' href='/app/manifest.json'></head><body>Hi</body></html>",
                                              "text/html"));
    server.setResponse("/app/manifest.json",
                       touchTestResponse(R"({"name":"Harbour","icons":[{"src":"../icons/m-192.png","sizes":"192x192"}]})", "application/json"));
    server.setResponse("/icons/touch-180.png", touchTestResponse(touchTestPNG(180, 200, 40, 40), "image/png"));
    server.setResponse("/icons/m-192.png", touchTestResponse(touchTestPNG(192, 40, 40, 200), "image/png"));

    auto session = open();
    // A generated icon may be delivered before the download ends, so the wait goes on until a
    // response that was not generated arrives.
    auto responses = awaitResponses(session, server.url("/"), [](const KRTTouchIconResponse& r) { return !r.isGenerated(); });
    ASSERT_FALSE(responses.empty());
    auto fetched = responses.back();
    ASSERT_FALSE(fetched->isGenerated());
    ASSERT_TRUE(fetched->icon());
    // The declared touch icon wins over the manifest's, stored at twice the 64-point drawing size.
    EXPECT_EQ(fetched->icon()->size().width, 128);
    // The red channel tells the candidates apart: 200 in the touch icon, 40 in the manifest's. A
    // size check alone could not, since either would have been scaled.
    EXPECT_EQ(fetched->icon()->decodedBitmap()->pixel(10, 10)[0], 200);
    EXPECT_EQ(requestsFor("/"), 1u);
    // The icon came through the shared image downloader, which names the browser in its requests.
    const auto requests = server.requests();
    const auto icon = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/icons/touch-180.png"; });
    ASSERT_NE(icon, requests.end());
    EXPECT_EQ(icon->header("User-Agent"), KRTImageFetchingURLSessionTaskManager::sharedManager()->userAgentString());
    EXPECT_TRUE(std::filesystem::exists(directory / "TouchIconCacheSettings.db"));
    std::size_t imageFiles = 0;
    for (const auto& file : std::filesystem::directory_iterator(directory / "Images")) {
        imageFiles += file.path().extension() == ".png" ? 1 : 0;
        EXPECT_EQ(file.path().filename().string().find("127.0.0.1"), std::string::npos);  // named by a digest
    }
    // One file for one host: the manifest's icon was not stored beside the touch icon that won.
    EXPECT_EQ(imageFiles, 1u);
    close(session);

    // Taken after the close and before the reopening, so that a fetch made while the new cache
    // starts up would show in the later comparison too.
    auto requestsBefore = server.requests().size();
    auto restarted = open();
    // Another path on the same host, for which the server has no response set. The stored icon
    // answers it, because icons are kept by host and not by page address.
    auto again = awaitResponses(restarted, server.url("/other-page"), [](const KRTTouchIconResponse& r) { return !r.isGenerated(); });
    ASSERT_FALSE(again.empty());
    ASSERT_FALSE(again.back()->isGenerated());
    EXPECT_EQ(again.back()->icon()->size().width, 128);
    EXPECT_EQ(server.requests().size(), requestsBefore);  // served from disk, nothing fetched
    close(restarted);
}

// A request that stops being watched leaves no response behind: the responses held do not
// grow with every request ever made.
TEST_F(KRTTouchIconCacheEndToEndTest, AHeldResponseOutlivesItsWatchUntilMemoryRunsShort) {
    server.setResponse("/", touchTestResponse("<html><head><link rel='touch-icon' href='/t.png'></head><body></body></html>", "text/html"));
    server.setResponse("/t.png", touchTestResponse(touchTestPNG(180, 200, 40, 40), "image/png"));
    auto session = open();
    auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/")), {32, 32}, {64, 64});
    bool fetched = false;
    auto token = session.manager->registerRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr r) {
        // Once set, the flag stays set, so a generated response that arrives after the fetched one
        // does not clear it.
        if (auto touch = std::dynamic_pointer_cast<const KRTTouchIconResponse>(r)) fetched = fetched || !touch->isGenerated();
    });
    ASSERT_TRUE(token);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return fetched; }, std::chrono::seconds(20)));
    bool willProvideUpdates = false;
    // The second argument is filled in by the call, and this test does not look at its value. Only
    // whether a response comes back matters here.
    ASSERT_TRUE(session.cache->responseForRequest(request, willProvideUpdates)) << "held while watched";
    session.manager->cancelRequestWithToken(token);
    scheduler.runUntilIdle();
    EXPECT_TRUE(session.cache->responseForRequest(request, willProvideUpdates)) << "no longer watched, still held";
    outside::NotificationCenter::defaultCenter().post(outside::memoryPressureNotification);
    // Checked straight after the post, with no run of the scheduler between, so the held response
    // has to be gone by the time the notification call returns.
    EXPECT_FALSE(session.cache->responseForRequest(request, willProvideUpdates)) << "let go when memory runs short";
    close(session);
}

TEST_F(KRTTouchIconCacheEndToEndTest, ASiteWithoutIconsGetsAMonogramAndABackgroundFailureAllowsAUserLoadedRetry) {
    server.setResponse("/plain", touchTestResponse("<html><head><title>Plain</title></head><body>No icons</body></html>", "text/html"));
    auto session = open();
    // "localhost" is another host than 127.0.0.1 for the cache, served by the same server.
    std::string url = "http://localhost:" + std::to_string(server.port()) + "/plain";
    auto page = *outside::URL::parse(url);
    // Registered until the fetch has tried the last candidate, the site's favicon file, and its
    // failure is recorded (a request given up earlier ends its fetch unrecorded): no background
    // fetch again, but a page the user loads may fetch at once. Until then both answers agree.
    auto recorded = [&] {
        return session.cache->shouldRequestTouchIconForURL(page, true) && !session.cache->shouldRequestTouchIconForURL(page, false);
    };
    // The monogram can be ready long before the fetch is over. The extra condition therefore keeps
    // the request registered until the favicon file has been asked for and the failure recorded.
    // Waiting for the monogram alone would cancel the request too soon.
    auto responses = awaitResponses(
        session, url, [](const KRTTouchIconResponse& r) { return r.isGenerated() && r.icon(); },
        [&] { return requestsFor("/favicon.ico") == 1 && recorded(); });
    ASSERT_FALSE(responses.empty());
    auto monogram = responses.back();
    ASSERT_TRUE(monogram->icon());
    // With no icon to take a colour from, the monogram's background is the cache's default colour.
    EXPECT_EQ(monogram->extractedBackgroundColor(), KRTTouchIconCache::defaultBackgroundColor());
    EXPECT_EQ(requestsFor("/favicon.ico"), 1u);
    // When the variable is set, the monogram is also written to the path it names. The outcome of
    // the test does not depend on it.
    if (const char* path = std::getenv("LUMORA_TOUCH_MONOGRAM_PNG")) {
        auto png = outside::imaging::encodePNG(*monogram->icon()->decodedBitmap());
        std::ofstream(path, std::ofstream::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    EXPECT_TRUE(recorded());
    close(session);
}

// The manager is the reading list's site icon source: a site without icons gets its monogram,
// flagged as generated, and answers once.
TEST_F(KRTTouchIconCacheEndToEndTest, TheManagerGivesTheReadingListASitesIconOnce) {
    server.setResponse("/plain", touchTestResponse("<html><head><title>Plain</title></head><body>No icons</body></html>", "text/html"));
    auto session = open();
    // Called through the base class, so the test covers only what a reading list can use: an
    // address string in, an image and a generated flag out.
    ReadingListSiteIconSource& source = *session.manager;
    struct Answer {
        outside::imaging::ImagePtr icon;
        bool generated = false;
    };
    // Shared with the callback for the same reason as in awaitResponses: an answer that arrives
    // late still has somewhere to go.
    auto answers = std::make_shared<std::vector<Answer>>();
    auto token = source.fetchIcon("http://localhost:" + std::to_string(server.port()) + "/plain",
                                  [answers](outside::imaging::ImagePtr icon, bool generated) { answers->push_back({std::move(icon), generated}); });
    EXPECT_TRUE(token);
    scheduler.runUntilRealtime([&] { return !answers->empty(); }, std::chrono::seconds(20));
    // Run on after the first answer to give a second one the chance to arrive. Without this the
    // count of one below would hold even if the source answered again later.
    scheduler.runUntilIdle();
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_TRUE(answers->front().icon);
    EXPECT_TRUE(answers->front().generated);
    source.cancel(token);
    close(session);
}

// Runs three operations without a manager or cache: an endless redirect, a page whose first icon
// is unusable, and a request limited to HTTPS. Each has to finish and hand over a result, whether
// or not it found an icon.
TEST_F(KRTTouchIconCacheEndToEndTest, APageThatRedirectsForeverOrAnOversizedIconEndsInAFailure) {
    LoopbackHTTPServer::Response loop;
    loop.status = 302;
    loop.headers = {{"Location", "/loop"}};
    server.setResponse("/loop", loop);
    KRTTouchIconFetchOperationResultPtr result;
    auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/loop")), {}, {64, 64});
    // The handler stores into a local variable by reference, so the operation has to finish before
    // the test returns. The wait below asserts exactly that.
    auto operation = KRTTouchIconFetchOperation::make(request, true, [&](KRTTouchIconFetchOperationResultPtr r) { result = r; }, touchTestMarkupLimits());
    operation->start();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return operation->isFinished(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->pageRequestDidSucceed());
    EXPECT_LE(requestsFor("/loop"), 6u);  // the first request and at most five redirects

    // An icon that is no picture is not taken; the next candidate is.
    server.setResponse("/big", touchTestResponse("<link rel=touch-icon href=/huge.png><link rel=touch-icon href=/ok.png>", "text/html"));
    // Two mebibytes (2 << 20 bytes) of the letter x, announced as image/png. The content type says
    // picture, but neither the size nor the bytes fit one.
    server.setResponse("/huge.png", touchTestResponse(std::string(2 << 20, 'x'), "image/png"));
    server.setResponse("/ok.png", touchTestResponse(touchTestPNG(60, 0, 128, 0), "image/png"));
    result = nullptr;
    auto second = KRTTouchIconFetchOperation::make(
        KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/big")), {}, {64, 64}), true,
        [&](KRTTouchIconFetchOperationResultPtr r) { result = r; }, touchTestMarkupLimits());
    second->start();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return second->isFinished(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(result && result->touchIcon());
    // The operation hands over the image at its downloaded size. Scaling to twice the drawing
    // size, as in the first end-to-end test, shows up only when the icon comes through the cache.
    EXPECT_EQ(result->touchIcon()->size().width, 60);
    EXPECT_FALSE(result->iconURL()) << "a touch icon result names no URL";

    // HTTPS only: the loopback server speaks plain HTTP, so nothing is fetched from it.
    auto before = server.requests().size();
    result = nullptr;
    // The options are bits joined with |. Fetching from the network is named again here, since
    // passing an options value replaces the default one altogether.
    auto httpsOnly = KRTTouchIconFetchOperation::make(
        KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/big")), {}, {64, 64},
                                              KRTTouchIconRequestOptionFetchFromNetwork | KRTTouchIconRequestOptionHTTPSOnly),
        true, [&](KRTTouchIconFetchOperationResultPtr r) { result = r; }, touchTestMarkupLimits());
    httpsOnly->start();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return httpsOnly->isFinished(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->touchIcon());
    // The count did not move, so not even the page was asked for. The earlier operations show that
    // the same address yields an icon without the HTTPS bit.
    EXPECT_EQ(server.requests().size(), before);
}

// Each row serves one small page and runs a favicon request for it. The row gives the expected
// failure, or no value when an icon is expected. The touch icon row shows that a favicon request
// does not fall back on touch icons, even when their image is good.
TEST_F(KRTTouchIconCacheEndToEndTest, AFaviconFetchWithoutAnIconSaysWhy) {
    server.setResponse("/wide.png", touchTestResponse(touchTestPNG(64, 10, 10, 200), "image/png"));
    server.setResponse("/junk.png", touchTestResponse(std::string(4096, 'x'), "image/png"));
    // The page | why it gets no icon (none: the downloader's answer is taken as it is).
    const std::pair<const char*, std::optional<KRTIconFetchFailure>> cases[] = {
        {"<link rel=icon href=/wide.png>", std::nullopt},
        {"<link rel=icon href=/junk.png>", KRTIconFetchFailure::NotFetched},
        {"<title>Plain</title><link rel=touch-icon href=/wide.png>", KRTIconFetchFailure::PageNamesNoIcon},
        {"<link rel=icon href=/gone.png>", KRTIconFetchFailure::NotFetched},
    };
    int page = 0;
    for (const auto& [markup, failure] : cases) {
        // A path of its own for each row, from /page1 to /page4, so no row can be answered with
        // another row's markup.
        std::string path = "/page" + std::to_string(++page);
        server.setResponse(path, touchTestResponse(markup, "text/html"));
        KRTTouchIconFetchOperationResultPtr result;
        std::optional<KRTIconFetchFailure> observed;
        auto limits = touchTestMarkupLimits();
        limits.resultObserver = [&](const KRTTouchIconFetchOperationResult& observedResult, KRTIconFetchFailure why) {
            // Compares addresses, so it holds only if the completion handler has already stored
            // this very result. The observer therefore has to run after the handler, and with the
            // same object.
            EXPECT_EQ(&observedResult, result.get()) << "shown the result just handed over";
            observed = why;
        };
        auto request = std::make_shared<KRTFaviconRequest>(outside::URL::parse(server.url(path)), outside::imaging::Size{16, 16}, 0, false, true);
        auto operation = KRTTouchIconFetchOperation::make(request, true, [&](KRTTouchIconFetchOperationResultPtr r) { result = r; },
                                                          limits);
        operation->start();
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return operation->isFinished(); }, std::chrono::seconds(20))) << markup;
        ASSERT_TRUE(result) << markup;
        // The observer is called for a success as well, so a missing value here means it never
        // ran. What it reports for a success is not checked below.
        ASSERT_TRUE(observed) << markup;
        // An icon is expected exactly when the row names no failure, so one comparison covers both
        // directions.
        EXPECT_EQ(result->touchIcon() != nullptr, !failure) << markup;
        if (failure) EXPECT_EQ(*observed, *failure) << markup;
    }
}

// Records what the subclass hooks are given, and answers its own transparency analysis.
class HookRecordingTouchIconCache : public KRTTouchIconCache {
public:
    using KRTTouchIconCache::KRTTouchIconCache;
    static std::shared_ptr<HookRecordingTouchIconCache> make(const std::filesystem::path& directory, Options options) {
        // Construction and set-up are two steps, because the set-up takes the shared pointer and
        // that exists only once the object is complete. Creating the object without the second
        // step would leave it without its set-up.
        auto cache = std::make_shared<HookRecordingTouchIconCache>(directory, std::move(options));
        _setUpCache(cache);
        return cache;
    }
    std::vector<std::string> calls() {
        // Returns a copy made under the lock, so a caller can go through the lines while further
        // hooks are recorded.
        std::lock_guard lock(mutex_);
        return calls_;
    }

protected:
    void _willSaveTouchIcon(const outside::imaging::ImagePtr& image, const KRTTouchIconCacheSettingsEntryPtr& entry) override {
        // The host and the transparency value are read from the entry and not from the image. The
        // line therefore shows that the analysis had already been put into the entry when the hook
        // ran.
        record("save " + entry->host() + (image ? " with image" : " without image") + " transparency " +
               std::to_string(entry->transparencyAnalysisResult()));
    }
    // Records the call first and then passes it on, so the base class still does its own work for
    // a loaded icon.
    void _didLoadTouchIcon(const outside::imaging::ImagePtr& image, const KRTTouchIconCacheSettingsEntryPtr& entry) override {
        record("load " + entry->host() + " transparency " + std::to_string(entry->transparencyAnalysisResult()));
        KRTTouchIconCache::_didLoadTouchIcon(image, entry);
    }
    // The 4 is simply a value that can be recognised again. Finding it in the saved and in the
    // loaded entry shows that the override was asked and its answer kept.
    std::int64_t _transparencyAnalysisResultForImage(const outside::imaging::ImagePtr& image) override { return image ? 4 : 0; }

private:
    // The text is complete before the lock is taken. The mutex is not recursive, so nothing that
    // holds it may call this method or calls().
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST_F(KRTTouchIconCacheEndToEndTest, ASubclassHearsOfSavesAndLoadsAndAnswersTheTransparency) {
    server.setResponse("/a.png", touchTestResponse(touchTestPNG(100, 10, 200, 10), "image/png"));
    auto manager = KRTSiteMetadataManager::make();
    auto cache = HookRecordingTouchIconCache::make(directory.path(), touchTestMarkupOptions());
    manager->registerSiteMetadataProvider(cache);
    scheduler.runUntilIdle();
    auto page = *outside::URL::parse(server.url("/article"));
    // Hands over a page's icon address without any request being registered, so the save hook is
    // reached by way of the download alone.
    cache->cacheFirstAvailableTouchIcon({*outside::URL::parse(server.url("/a.png"))}, page);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !cache->calls().empty(); }, std::chrono::seconds(20)));
    // The entry is named by the page's host without the port. The 4 comes from the subclass.
    EXPECT_EQ(cache->calls().front(), "save 127.0.0.1 with image transparency 4");

    Session session{manager, cache};
    // The request is for another page of the same host, and registering it is what makes the cache
    // load the stored icon. The wait ends at a response that carries a touch icon, by which time
    // the load line is expected.
    awaitResponses(session, server.url("/"), [](const KRTTouchIconResponse& r) { return r.touchIcon() != nullptr; });
    auto calls = cache->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "load 127.0.0.1 transparency 4"), calls.end());
    cache->savePendingChangesBeforeTermination();
}

}  // namespace

namespace {

// Retained by what a user typed or a stored URL string, under its URL's host.
TEST(KRTTouchIconCacheRetentionTest, URLStringsAreRetainedUnderTheirHost) {
    outside::dispatch::TestScheduler scheduler;
    auto cache = KRTTouchIconCache::make(std::nullopt);
    // Typed text is accepted: the spaces around it are dropped, a missing scheme does no harm, and
    // the host is lowered, so " Example.TEST/path " is kept under "example.test".
    cache->retainTouchIconForURLString(" Example.TEST/path ");
    cache->retainTouchIconForURLString("two words");
    EXPECT_TRUE(cache->imageCache()->isImageRetainedForKeyString("example.test"));
    // A different path and a full address this time. The release still meets the retention above,
    // since both come down to the same host, and one release undoes one retention.
    cache->releaseTouchIconForURLString("https://example.test/other");
    EXPECT_FALSE(cache->imageCache()->isImageRetainedForKeyString("example.test"));
    scheduler.runUntilIdle();
}

// Writes one settings entry per row with a chosen age and outcome, then asks three questions: may
// a page the user loaded fetch, may a visit from a bookmark fetch, and may a background fetch run.
// A last part covers a host without any entry.
TEST(KRTTouchIconCacheEligibilityTest, RefetchAgesFollowHowTheLastAttemptEnded) {
    outside::dispatch::TestScheduler scheduler;  // the clock stands at the reference date
    auto cache = KRTTouchIconCache::make(std::nullopt);
    scheduler.runUntilIdle();
    constexpr double day = 86400;
    struct Case {
        const char* name;
        double age;
        bool userLoaded, succeeded, networkFlag;
        std::int64_t status;
        bool expectUserLoadedPage, expectBookmark, expectBackground;
    } cases[] = {
        {"success 3 days", 3 * day, true, true, false, 200, false, false, false},
        {"success 4 days and a second", 4 * day + 1, true, true, false, 200, true, true, false},
        {"404 six days", 6 * day, true, false, false, 404, false, false, false},
        {"204 eight days", 8 * day, true, false, false, 204, true, true, false},
        {"failed without status", 60, true, false, false, 0, true, true, false},
        {"background fetch", 60, false, true, false, 200, true, true, false},
        {"better icon lost to the network, 30 minutes", 1800, true, true, true, 200, false, true, false},
        {"better icon lost to the network, 2 hours", 7200, true, true, true, 200, true, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new host for each row, from case0.test on, so that no row finds an entry written by
        // another.
        std::string host = "case" + std::to_string(n++) + ".test";
        KRTTouchIconCacheSettingsEntry::Fields f;
        f.host = host;
        // The clock stands at zero, so an attempt made `age` seconds ago has a negative date: 3
        // days gives -259200. The scheduler is not advanced in this loop, so the ages stay exact.
        f.lastRequestDate = outside::Date{-c.age};
        f.lastRequestWasInUserLoadedWebpage = c.userLoaded;
        f.requestDidSucceed = c.succeeded;
        f.higherPriorityIconDownloadFailedDueToNetworkError = c.networkFlag;
        f.lastResponseStatusCode = c.status;
        // An icon counts as cached exactly when the attempt succeeded, which keeps the entry
        // consistent with its other fields.
        f.iconInCache = c.succeeded;
        cache->saveTouchIconSettings(std::make_shared<KRTTouchIconCacheSettingsEntry>(f), nullptr);
        auto url = *outside::URL::parse("https://" + host + "/page");
        EXPECT_EQ(cache->shouldRequestTouchIconForURL(url, true), c.expectUserLoadedPage) << c.name;
        // This answer parts from the user-loaded one in a single row: 30 minutes after a better
        // icon was lost to the network, a bookmark visit may fetch while an ordinary page load
        // still waits.
        EXPECT_EQ(cache->shouldRequestTouchIconForWebPageNavigationFromBookmarkInteractionForURL(url), c.expectBookmark) << c.name;
        // False in each row, even for the failures: once an attempt is recorded for a host, a
        // background fetch does not repeat it, whatever its age here.
        EXPECT_EQ(cache->shouldRequestTouchIconForURL(url, false), c.expectBackground) << c.name;
    }
    // A host never tried is fetched only once the image cache knows it has no image.
    auto unknown = *outside::URL::parse("https://never.test/");
    EXPECT_FALSE(cache->shouldRequestTouchIconForURL(unknown, true));
    // Unknown and missing are different states. Until the image cache has said that there is no
    // image, a fetch might replace one that is merely not looked up yet.
    cache->imageCache()->setImageState(KRTSiteMetadataImageState::Missing, "never.test");
    scheduler.runUntilIdle();
    EXPECT_TRUE(cache->shouldRequestTouchIconForURL(unknown, true));
}

TEST_F(KRTTouchIconCacheEndToEndTest, IconsOfALoadedPageAreDownloadedOnceAndNamedByUUID) {
    server.setResponse("/a.png", touchTestResponse(touchTestPNG(100, 10, 200, 10), "image/png"));
    KRTTouchIconCache::Options options = touchTestMarkupOptions();
    options.fileMappingStyle = KRTTouchIconCacheFileMappingStyle::UUID;
    auto manager = KRTSiteMetadataManager::make();
    auto cache = KRTTouchIconCache::make(directory.path(), options);
    manager->registerSiteMetadataProvider(cache);
    scheduler.runUntilIdle();
    auto page = *outside::URL::parse(server.url("/article"));
    // The candidates are tried in order: the server has no response set for the first address, so
    // the second one is taken. The second call below comes before the scheduler runs again, while
    // this download is still open.
    cache->cacheFirstAvailableTouchIcon({*outside::URL::parse(server.url("/missing.png")), *outside::URL::parse(server.url("/a.png"))}, page);
    cache->cacheFirstAvailableTouchIcon({*outside::URL::parse(server.url("/a.png"))}, page);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cache->uuidStringToHost().size() == 1; }, std::chrono::seconds(20)));
    // A copy, so that the file name is still known after the caches have been emptied further
    // down.
    auto uuids = cache->uuidStringToHost();
    EXPECT_EQ(uuids.begin()->second, "127.0.0.1");
    // The mapping and the image file are waited for one after the other, since the name can be
    // known before the file has been written.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return std::filesystem::exists(directory / "Images" / (uuids.begin()->first + ".png")); },
                                           std::chrono::seconds(5)));
    EXPECT_EQ(requestsFor("/a.png"), 1u);  // one download while the first runs
    // A user-loaded success is not fetched again within four days.
    EXPECT_FALSE(cache->shouldRequestTouchIconForURL(page, true));

    cache->emptyCaches();
    scheduler.runUntilIdle();
    // Emptying has to remove both the mapping and the file. A file left without its mapping could
    // no longer be traced to a host.
    EXPECT_TRUE(cache->uuidStringToHost().empty());
    EXPECT_FALSE(std::filesystem::exists(directory / "Images" / (uuids.begin()->first + ".png")));
    cache->savePendingChangesBeforeTermination();
}

}  // namespace

namespace {

// The fetch in an off-screen web view of the fake engine, whose page reports nothing by itself:
// the test gives the operation the reports its page controller would send.
class KRTTouchIconFetchInWebViewTest : public KRTTouchIconCacheEndToEndTest {
protected:
    void SetUp() override {
        // The same engine is returned for each data store, so a test finds the pages of its
        // operation in engine_->pages() whichever store was used.
        outside::webengine::WebsiteDataStore::setEngineFactory(
            [engine = engine_](const outside::webengine::WebsiteDataStore&) { return engine; });
    }
    void TearDown() override {
        // The operation goes first and the scheduler is run while the engine factory is still set,
        // so that work queued by its end can finish. Only then are the global hooks cleared, which
        // keeps them from reaching the next test.
        operation_.reset();
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
        KRTAnalyticsLogger::setSharedLogger(nullptr);
    }
    // Starts a fetch with defaults for whatever is left out. It replaces operation_ but does not
    // clear result_, so a test that starts twice should reset the result when a null check is
    // meant to speak for the second fetch.
    void start(KRTSiteMetadataRequestPtr request = nullptr, std::weak_ptr<KRTSiteMetadataProvider> lender = {},
               KRTTouchIconFetchOperation::Limits limits = {}) {
        // Set whatever the caller passed, so a store given in `limits` has no effect through this
        // method. Tests about the choice of store build their operation themselves.
        limits.webEngineDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        if (!request) request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/")), {}, {64, 64});
        operation_ = KRTTouchIconFetchOperation::make(
            request, true, [this](KRTTouchIconFetchOperationResultPtr r) { result_ = std::move(r); }, limits);
        // Lending has to be arranged before start(), which is when the operation needs its view.
        // Without a live lender it makes one of its own.
        if (!lender.expired()) operation_->lendWebViewsFrom(lender);
        operation_->start();
        scheduler.runUntilIdle();
    }
    // Stands in for the page controller. The two empty lists are the fallback addresses, so
    // candidates are exactly the paths passed here. A test that needs fallbacks calls the
    // operation directly.
    void report(const std::vector<std::string>& touchPaths, const std::vector<std::string>& faviconPaths = {}) {
        auto urls = [this](const std::vector<std::string>& paths) {
            std::vector<outside::URL> list;
            for (const auto& path : paths) list.push_back(*outside::URL::parse(server.url(path)));
            return list;
        };
        operation_->didFetchTouchIconURLs(urls(touchPaths), {}, urls(faviconPaths), {}, *outside::URL::parse(server.url("/")));
    }
    // Lets the downloads answer; between rounds the clock moves by `step`.
    void runUntilFinished(std::chrono::seconds step) {
        // At most 20 rounds of up to 200 milliseconds, so about four seconds of real time. A step
        // of 10 seconds moves the test clock by up to 200 seconds in that time, which lets
        // time-outs fire, while a step of zero skips the advance. Running out of rounds is not
        // reported, so callers check the result.
        for (int round = 0; round < 20 && !operation_->isFinished(); ++round) {
            scheduler.runUntilRealtime([this] { return operation_->isFinished(); }, std::chrono::milliseconds(200));
            if (step.count()) scheduler.advance(step);
        }
    }
    // Code 1 in this error domain marks the time-out. The tests for a crashed page and for a
    // missing web view expect code 0, so the two kinds of failure cannot be confused.
    bool failedWithTimeout() const {
        return result_ && !result_->pageRequestDidSucceed() && result_->error() &&
               result_->error()->is(KRTWebViewMetadataFetchOperationErrorDomain, 1);
    }

    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    std::shared_ptr<KRTTouchIconFetchOperation> operation_;
    // Written by the completion handler of the current operation, and null until the first one has
    // finished.
    KRTTouchIconFetchOperationResultPtr result_;
};

// Runs no request of its own: it only passes its delegate's web views on to the operation.
class TouchIconLendingTestProvider : public KRTSiteMetadataProvider {
public:
    // Refusing each request keeps the manager from using this provider for an answer, so the only
    // part it plays is that of the lender.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr&) override { return false; }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr&, bool&) override { return nullptr; }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
};

TEST_F(KRTTouchIconFetchInWebViewTest, ThePageLoadsInAViewOfTheManagersPoolThatGoesBackAndWithoutOneTheFetchFails) {
    auto manager = KRTSiteMetadataManager::make();
    auto provider = std::make_shared<TouchIconLendingTestProvider>();
    provider->setProviderDelegate(manager);
    server.setResponse("/scripted.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    start(nullptr, provider);
    // The test holds its own reference, so it can still look into the view's registry after the
    // operation has given the view back.
    auto lent = operation_->webView();
    ASSERT_TRUE(lent) << "the view lent by the pool";
    const std::string observerName(panemoor::KRTTouchIconObserverInterfaceName);
    // The lookup by interface name succeeds only while an object is exported under it. It is made
    // twice, once during the fetch and once after, to show that the export ends with the fetch.
    EXPECT_TRUE(lent->remoteObjectRegistry().remoteObjectProxyWithInterface<panemoor::KRTTouchIconObserver>(observerName))
        << "exported while the operation holds the view";
    report({"/scripted.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    scheduler.runUntilIdle();
    EXPECT_FALSE(operation_->webView()) << "given back once the fetch ended";
    EXPECT_FALSE(lent->remoteObjectRegistry().remoteObjectProxyWithInterface<panemoor::KRTTouchIconObserver>(observerName))
        << "the next page of the pooled view reports to no finished operation";

    // The page's content process ends while the first candidates download: the fetch fails,
    // and what the download brings afterwards is not taken.
    result_.reset();
    // A new operation with the same provider, so the pool is asked for a view a second time. The
    // earlier result was reset, so the one found below belongs to this fetch.
    start(nullptr, provider);
    report({"/scripted.png"});
    ASSERT_FALSE(engine_->pages().empty());
    // The newest page is the one this operation loaded.
    engine_->pages().back()->crash();
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_);
    EXPECT_FALSE(result_->pageRequestDidSucceed());
    ASSERT_TRUE(result_->error());
    EXPECT_TRUE(result_->error()->is(KRTWebViewMetadataFetchOperationErrorDomain, 0));

    // A delegate that lends no view: the page cannot load, and the fetch fails at once.
    provider->setProviderDelegate({});
    result_.reset();
    start(nullptr, provider);
    // No report and no advance of the clock were needed: the run inside start() is enough for the
    // failure to arrive, well before the 30-second time-out.
    ASSERT_TRUE(operation_->isFinished());
    ASSERT_TRUE(result_ && !result_->pageRequestDidSucceed() && result_->error());
    EXPECT_TRUE(result_->error()->is(KRTWebViewMetadataFetchOperationErrorDomain, 0));
}

// In a view of its own or one the pool lent, the page loads on the person's behalf and goes
// only to http(s) addresses.
TEST_F(KRTTouchIconFetchInWebViewTest, ThePageLoadsForThePersonAndNavigatesOnlyOverHTTP) {
    auto manager = KRTSiteMetadataManager::make();
    auto provider = std::make_shared<TouchIconLendingTestProvider>();
    provider->setProviderDelegate(manager);
    for (const bool lent : {false, true}) {
        SCOPED_TRACE(lent ? "a view of the pool" : "a view of its own");
        // An empty weak pointer counts as expired, so start() skips the lending and the operation
        // makes its own view. Both kinds go through the same checks, since the rules must not
        // depend on where the view came from.
        start(nullptr, lent ? std::weak_ptr<KRTSiteMetadataProvider>(provider) : std::weak_ptr<KRTSiteMetadataProvider>());
        ASSERT_FALSE(engine_->pages().empty());
        auto page = engine_->pages().back();
        EXPECT_EQ(page->url(), server.url("/"));
        EXPECT_EQ(page->navigationAttribution(), outside::URLRequest::Attribution::User);
        for (const auto& [url, goes] : std::vector<std::pair<std::string, bool>>{
                 {"file:///etc/passwd", false}, {"lumora://settings", false}, {"data:text/html,x", false}, {server.url("/next"), true}}) {
            // Read again before each attempt, because a refused navigation is recognised by the
            // address staying as it was. The allowed address comes last, so the refusals are
            // checked against the first page.
            const auto before = page->url();
            page->requestNavigation(url, outside::webengine::NavigationType::LinkActivated);
            scheduler.runUntilIdle();
            EXPECT_EQ(page->url(), goes ? url : before) << url;
        }
        // Ends the fetch before the next round replaces the operation, so no view or time-out of
        // this round is left running.
        operation_->cancel();
        scheduler.runUntilIdle();
    }
}

TEST_F(KRTTouchIconFetchInWebViewTest, APageThatNeverReportsTimesOutAfterThirtySeconds) {
    start();
    // One second short of the limit the fetch has to be running still, and the next second has to
    // end it, so the two advances fix the time-out at 30 seconds from both sides.
    scheduler.advance(std::chrono::seconds(29));
    EXPECT_FALSE(operation_->isFinished());
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(operation_->isFinished());
    EXPECT_TRUE(failedWithTimeout());
}

TEST_F(KRTTouchIconFetchInWebViewTest, ASecondReportIsDownloadedWhenTheFirstCandidatesFailAndOnlyThen) {
    server.setResponse("/scripted.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    start();
    // The server has no response set for this path, so the first set fails and the outcome rests
    // on the second report.
    report({"/missing.png"});
    // Whether it comes during the first download or after it failed, the second set is tried.
    report({"/scripted.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    EXPECT_EQ(requestsFor("/scripted.png"), 1u);
    // The first candidates are not tried again when the second set is taken up.
    EXPECT_EQ(requestsFor("/missing.png"), 1u);

    // A first set that succeeds leaves a pending second set untried.
    result_.reset();
    server.setResponse("/first.png", touchTestResponse(touchTestPNG(32, 200, 10, 10), "image/png"));
    start();
    report({"/first.png"});
    report({"/never.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    EXPECT_EQ(requestsFor("/first.png"), 1u);
    // The second report arrives before the first download has been run, so it was waiting and was
    // then dropped when the first set succeeded.
    EXPECT_EQ(requestsFor("/never.png"), 0u);
}

// The candidates are the touch list followed by the favicon list, each as the page gave it: a
// URL in both is tried in both places, and an image from the favicon list is a favicon.
TEST_F(KRTTouchIconFetchInWebViewTest, TheCandidatesAreTheTouchIconsThenTheFaviconsAsThePageListedThem) {
    server.setResponse("/icon.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    start();
    report({"/missing.png"}, {"/missing.png", "/icon.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    // Once from the touch list and once from the favicon list: a candidate that has failed already
    // is not skipped when it comes up again.
    EXPECT_EQ(requestsFor("/missing.png"), 2u);
    EXPECT_EQ(requestsFor("/icon.png"), 1u);
    EXPECT_TRUE(result_->isFavicon());
}

// An empty second set fails at once, with nothing of the first set's answer.
TEST_F(KRTTouchIconFetchInWebViewTest, AnEmptySecondReportFailsWithoutTheFirstSetsAnswer) {
    start();
    report({"/missing.png"});
    // The wait for this state makes sure that the first set has failed before the empty report is
    // given. Given earlier, the report would meet the operation in the middle of its download.
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return operation_->state() == KRTTouchIconFetchOperationState::WaitingForMoreIconURLs; }, std::chrono::seconds(10)));
    report({});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_);
    EXPECT_FALSE(result_->pageRequestDidSucceed());
    // The first set did get an answer from the server. Neither that answer nor an error or a
    // network flag may appear here, and the missing error also sets this failure apart from a
    // time-out.
    EXPECT_FALSE(result_->response());
    EXPECT_FALSE(result_->error());
    EXPECT_FALSE(result_->higherPriorityIconDownloadFailedDueToNetworkError());
}

// The shared downloader alone bounds a download: a slow answer is waited for, and is no
// client-side network failure.
TEST_F(KRTTouchIconFetchInWebViewTest, ASlowIconIsWaitedForAndIsNoNetworkFailure) {
    server.setResponse("/scripted.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    KRTTouchIconFetchOperation::Limits limits;
    // A limit of zero would end a download at once if it applied. That the icon still arrives
    // shows that this value does not bound downloads made through a web view fetch.
    limits.imageTimeout = std::chrono::milliseconds(0);
    start(nullptr, {}, limits);
    report({"/scripted.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    EXPECT_FALSE(result_->higherPriorityIconDownloadFailedDueToNetworkError());
}

TEST_F(KRTTouchIconFetchInWebViewTest, WithoutASecondReportTheFetchFailsTenSecondsAfterTheFirstCandidates) {
    start();
    report({"/missing.png"});
    // The first round leaves time for the candidate to fail, and the advance of 10 seconds then
    // reaches the end of the wait for a second report. Further rounds follow only if the download
    // took longer.
    runUntilFinished(std::chrono::seconds(10));
    EXPECT_EQ(requestsFor("/missing.png"), 1u);
    EXPECT_TRUE(failedWithTimeout());
}

TEST_F(KRTTouchIconFetchInWebViewTest, AFaviconRequestTriesOnlyTheFaviconsThePageReports) {
    server.setResponse("/touch.png", touchTestResponse(touchTestPNG(64, 10, 200, 10), "image/png"));
    server.setResponse("/favicon-32.png", touchTestResponse(touchTestPNG(32, 200, 10, 10), "image/png"));
    start(std::make_shared<KRTFaviconRequest>(outside::URL::parse(server.url("/")), outside::imaging::Size{16, 16}, 0, false, true));
    report({"/touch.png"}, {"/favicon-32.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    // A favicon result names the address it came from, unlike the touch icon result in the
    // redirect test.
    EXPECT_EQ(result_->iconURL()->absoluteString(), server.url("/favicon-32.png"));
    EXPECT_TRUE(result_->isFavicon());
    EXPECT_EQ(requestsFor("/touch.png"), 0u);
    // Analysed in the operation's web view: the bytes as downloaded, and an icon file made for
    // display scales 1 and 2 of the 16 point request.
    ASSERT_TRUE(result_->faviconInfoFromWebView() && result_->iconData());
    // The download held a single 32 by 32 image, which is scale 2 of the 16-point request. The
    // other resolutions were generated from it, as the flag below confirms.
    EXPECT_EQ(result_->faviconInfoFromWebView()->availableImageSizes(), (std::vector<outside::imaging::Size>{{32, 32}}));
    EXPECT_TRUE(result_->faviconInfoFromWebView()->didGenerateResolutions());
    ASSERT_TRUE(result_->faviconInfoFromWebView()->multiResolutionImageData());
    EXPECT_EQ(result_->faviconInfoFromWebView()->imageType(), "public.png");
}

// The off-screen page's store: the browser's default store when cellular fetching is allowed,
// else a throw-away store of the operation's own, attributed to the icon fetching application
// over the privacy proxy; a store given in the limits wins over both. HTTPS only and the privacy
// proxy set their bits of the pages' network connection integrity policy.
TEST(KRTTouchIconFetchOperationConfigurationTest, TheStoreFollowsTheCellularFlagUnlessOneIsGiven) {
    outside::dispatch::TestScheduler scheduler;
    auto given = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    // One row per combination, and the last three members default to "neither option, no policy
    // bits". Where both options are on, the expected policy is the union of the single ones: 0x600
    // | 4 is 0x604.
    struct Case {
        const char* name;
        bool cellular;
        bool giveStore;
        bool privacyProxy = false;
        bool httpsOnly = false;
        std::uint64_t integrityPolicy = 0;
    } cases[] = {{"cellular allowed", true, false},
                 {"cellular not allowed", false, false},
                 {"store given", false, true},
                 {"cellular allowed, privacy proxy", true, false, true, false, 0x600},
                 {"cellular not allowed, privacy proxy", false, false, true, false, 0x600},
                 {"HTTPS only", true, false, false, true, 4},
                 {"HTTPS only, privacy proxy", false, false, true, true, 0x604}};
    for (const auto& c : cases) {
        // Both optional bits are added to a fixed base, so rows differ only in what they name.
        const KRTTouchIconRequestOptions options = KRTTouchIconRequestOptionGenerateMonogram | KRTTouchIconRequestOptionFetchFromNetwork |
                                                   (c.privacyProxy ? KRTTouchIconRequestOptionFetchOverPrivacyProxy : 0) |
                                                   (c.httpsOnly ? KRTTouchIconRequestOptionHTTPSOnly : 0);
        auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse("https://site.test/"), {}, {64, 64}, options);
        KRTTouchIconFetchOperation::Limits limits;
        if (c.giveStore) limits.webEngineDataStore = given;
        // The operation is never started. Only the configuration it would use for its web view is
        // read, so no engine is needed.
        auto operation = KRTTouchIconFetchOperation::make(request, c.cellular, [](KRTTouchIconFetchOperationResultPtr) {}, limits);
        auto configuration = operation->webViewConfiguration();
        EXPECT_EQ(configuration.groupIdentifier, std::optional<std::string>("TouchIconExtractor")) << c.name;
        EXPECT_EQ(outside::webengine::defaultWebpagePreferences(configuration).networkConnectionIntegrityPolicy, c.integrityPolicy) << c.name;
        ASSERT_TRUE(configuration.websiteDataStore) << c.name;
        // The given store is tested first because it wins whatever the cellular flag says. The
        // last branch is reached only by rows that have neither a given store nor cellular
        // fetching.
        if (c.giveStore) {
            EXPECT_EQ(configuration.websiteDataStore, given) << c.name;
        } else if (c.cellular) {
            EXPECT_EQ(configuration.websiteDataStore, lumora_defaultDataStore()) << c.name;
        } else {
            EXPECT_FALSE(configuration.websiteDataStore->isPersistent()) << c.name;
            EXPECT_NE(configuration.websiteDataStore, given) << c.name;
            auto storeConfiguration = lumora_configuration(*configuration.websiteDataStore);
            ASSERT_TRUE(storeConfiguration) << c.name;
            EXPECT_EQ(storeConfiguration->sourceApplicationSecondaryIdentifier,
                      c.privacyProxy ? std::optional<std::string>("com.zantic.Tallykeep.QXIconFetching") : std::nullopt)
                << c.name;
            // Each operation keeps nothing for the next.
            EXPECT_NE(operation->webViewConfiguration().websiteDataStore, configuration.websiteDataStore) << c.name;
        }
    }
}

// Only the underlying errors of a failed fetch tell whether the network itself is missing.
TEST(KRTTouchIconFetchOperationResultTest, OnlyAnUnderlyingErrorOfAMissingNetworkIsUnrecoverable) {
    using outside::Error;
    using outside::URLSessionErrorCode;
    const Error cannotFindHost{std::string(outside::kURLSessionErrorDomain), std::int64_t(URLSessionErrorCode::CannotFindHost)};
    const Error cannotConnect{std::string(outside::kURLSessionErrorDomain), std::int64_t(URLSessionErrorCode::CannotConnect)};
    const Error networkDown{std::string(outside::kPOSIXErrorDomain), ENETDOWN};
    const Error unreachable{std::string(outside::kPOSIXErrorDomain), ENETUNREACH};
    const Error refused{std::string(outside::kPOSIXErrorDomain), ECONNREFUSED};
    // Puts an error underneath a fetch error of code 0, the shape a failed page load has. Returned
    // by value, so it can be wrapped again for the deeper case.
    auto wrapping = [](const Error& underlying) {
        return Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0).setUnderlyingError(underlying);
    };
    struct Case {
        const char* name;
        std::optional<Error> error;
        bool pageRequestDidSucceed;
        bool expected;
    };
    // The rows come in contrasts: the same error counts when it lies underneath and not when it
    // stands at the top, and a missing network counts while a server that refuses does not. In the
    // last row a successful page request overrules an error that would count otherwise.
    const Case cases[] = {
        {"host not found underneath", wrapping(cannotFindHost), false, true},
        {"network down underneath", wrapping(networkDown), false, true},
        {"network unreachable underneath", wrapping(unreachable), false, true},
        {"deeper down", wrapping(wrapping(cannotFindHost)), false, true},
        {"host not found at top level only", cannotFindHost, false, false},
        {"a server that refuses", wrapping(cannotConnect), false, false},
        {"a refused connection", wrapping(refused), false, false},
        {"no error", std::nullopt, false, false},
        {"the page request succeeded", wrapping(cannotFindHost), true, false},
    };
    for (const auto& c : cases) {
        // Success and failure are built by different factory functions, and both are given the
        // row's error. The last row therefore tests the success flag and not the absence of an
        // error.
        auto result = c.pageRequestDidSucceed
                          ? KRTTouchIconFetchOperationResult::resultWithTouchIcon(nullptr, "example.test", false, true, std::nullopt, false, c.error)
                          : KRTTouchIconFetchOperationResult::resultForFetchFailureWithHost("example.test", std::nullopt, false, c.error);
        EXPECT_EQ(result->failedDueToUnrecoverableNetworkError(), c.expected) << c.name;
    }
}

// Equal operations are shared by the manager: same host and same kind of request.
TEST(KRTTouchIconFetchOperationTest, OperationsAreEqualForTheSameHostAndKind) {
    // These operations are compared without being started, so the addresses are never contacted
    // and the handlers never have anything to do.
    auto touch = [](const char* url) {
        return KRTTouchIconFetchOperation::make(KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(url), {}, {64, 64}),
                                                true, [](auto) {});
    };
    auto favicon = [](const char* url) {
        return KRTTouchIconFetchOperation::make(
            std::make_shared<KRTFaviconRequest>(outside::URL::parse(url), outside::imaging::Size{16, 16}, 0, false, true), true, [](auto) {});
    };
    // Only the path differs, and it does not count. Two tabs of one site can therefore share a
    // single fetch.
    EXPECT_TRUE(touch("https://a.test/one")->isEqualToOperation(*touch("https://a.test/two")));
    EXPECT_FALSE(touch("https://a.test/")->isEqualToOperation(*touch("https://b.test/")));
    EXPECT_TRUE(favicon("https://a.test/one")->isEqualToOperation(*favicon("https://a.test/two")));
    // The two kinds are compared in both directions, because each side could apply its own rule
    // and equality has to be symmetric.
    EXPECT_FALSE(touch("https://a.test/")->isEqualToOperation(*favicon("https://a.test/")));
    EXPECT_FALSE(favicon("https://a.test/")->isEqualToOperation(*touch("https://a.test/")));
}

TEST_F(KRTTouchIconFetchInWebViewTest, AResetOperationWaitsForAFirstReportAgain) {
    start();
    report({"/missing.png"});
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return operation_->state() == KRTTouchIconFetchOperationState::WaitingForMoreIconURLs; }, std::chrono::seconds(10)));
    // The same operation goes on without a new start(). Only its state and its time-outs are put
    // back.
    operation_->resetState();
    EXPECT_EQ(operation_->state(), KRTTouchIconFetchOperationState::WaitingForIconURLs);
    // 60 seconds is longer than the 30-second wait for a first report and the 10-second wait for a
    // second one, so either time-out would have fired if it were still pending.
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_FALSE(operation_->isFinished()) << "the time-outs that ran were dropped";

    // The next report is a first one again: when it fails, a further report is awaited.
    report({"/missing-too.png"});
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return operation_->state() == KRTTouchIconFetchOperationState::WaitingForMoreIconURLs; }, std::chrono::seconds(10)));
    EXPECT_FALSE(operation_->isFinished());
    // The wait for a further report has begun afresh, and its 10 seconds count from the failure of
    // the new first set.
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_TRUE(failedWithTimeout());
}

TEST_F(KRTTouchIconFetchInWebViewTest, TheOperationLogsItsCourseInsideItsActivity) {
    // Created before start() so that the opening line of the operation is recorded too, and
    // stopped before the lines are read.
    SiteMetadataLogRecorder log;
    server.setResponse("/scripted.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    start();
    auto url = [this](const char* path) { return *outside::URL::parse(server.url(path)); };
    // Called directly and not through report(), because this test needs the fallback lists filled:
    // each logged list has to show its declared addresses first and its fallbacks after them.
    operation_->didFetchTouchIconURLs({url("/missing.png"), url("/scripted.png")}, {url("/root-touch.png")}, {url("/declared.ico")},
                                      {url("/root.ico")}, url("/"));
    runUntilFinished(std::chrono::seconds(0));
    log.stop();
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());

    EXPECT_EQ(operation_->activity().name(), "Touch Icon Fetch Operation");
    // The operation's activity hangs under the activity of its request, so its log lines can be
    // traced back to what asked for the icon.
    EXPECT_EQ(operation_->activity().parentIdentifier(), operation_->request()->activity().identifier());
    for (const char* start : {"Touch Icon fetch operation started", "Started offscreen touch icon fetch",
                              "Downloaded image from first valid URL"}) {
        EXPECT_TRUE(log.hasLineInActivity(operation_->activity().identifier(), start)) << start;
    }
    // Each list is the declared URLs followed by the fallbacks, as the page reported them.
    auto list = [&](std::initializer_list<const char*> paths) {
        std::string text;
        for (const char* path : paths) text += (text.empty() ? "" : ", ") + url(path).absoluteString();
        return "(" + text + ")";
    };
    // The whole vector is compared, so exactly one such line may exist. The expected text goes
    // through the same rendering as the logged one, so the test does not depend on what a hashed
    // value looks like.
    EXPECT_EQ(log.linesInActivityStartingWith(operation_->activity().identifier(), "Extracted touch icon URLs"),
              std::vector<std::string>{outside::log::render(
                  "Extracted touch icon URLs {}, favicon URLs {} for URL {}",
                  {outside::log::Hashed(list({"/missing.png", "/scripted.png", "/root-touch.png"})),
                   outside::log::Hashed(list({"/declared.ico", "/root.ico"})), outside::log::Hashed(url("/").absoluteString())})});

    // A second report after the first candidates failed goes the way of every pending set.
    SiteMetadataLogRecorder pendingLog;
    start();
    report({"/missing.png"});
    // The first set has to have failed before the second report is given, so the report arrives
    // while the operation is waiting for it.
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return operation_->state() == KRTTouchIconFetchOperationState::WaitingForMoreIconURLs; }, std::chrono::seconds(10)));
    report({"/scripted.png"});
    runUntilFinished(std::chrono::seconds(0));
    pendingLog.stop();
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    // operation_ now refers to the second fetch, so lines of the first fetch carry another
    // activity and cannot satisfy this.
    EXPECT_TRUE(pendingLog.hasLineInActivity(operation_->activity().identifier(), "Downloading pending icon URLs for URL"));
}

TEST_F(KRTTouchIconFetchInWebViewTest, EachDownloadRoundAndEachFailedPageIsReportedToAnalytics) {
    auto logger = std::make_shared<SiteIconAnalyticsRecorder>();
    // The shared logger is global. TearDown clears it again, so it does not go on recording in
    // later tests.
    KRTAnalyticsLogger::setSharedLogger(logger);
    server.setResponse("/scripted.png", touchTestResponse(touchTestPNG(32, 10, 200, 10), "image/png"));
    start();
    report({"/missing.png"});
    // Waits for the first round to be reported before the second set is given, which fixes the
    // order of the lines compared below.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !logger->lines().empty(); }, std::chrono::seconds(10)));
    report({"/scripted.png"});
    runUntilFinished(std::chrono::seconds(0));
    ASSERT_TRUE(result_ && result_->pageRequestDidSucceed());
    // The first round leaves two lines, one for the finished round without an icon and one for the
    // failure with its 404 status. The round that succeeds leaves one, with the address and size
    // of the icon.
    EXPECT_EQ(logger->lines(), (std::vector<std::string>{"complete 1 - 0x0 0 1 1", "fail 1 /missing.png 1 404 -",
                                                         "complete 1 /scripted.png 32x32 1 1 1"}));

    // A page that never reports: the time-out alone, with its error.
    start();
    scheduler.advance(std::chrono::seconds(30));
    ASSERT_TRUE(failedWithTimeout());
    auto lines = logger->lines();
    // Three lines from the first fetch and two from this one. The new ones are therefore at
    // positions 3 and 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "complete 1 - 0x0 0 1 1");
    EXPECT_EQ(lines[4], "fail 1 - 1 - 1");
}

}  // namespace

// Draws the same monogram at three letter sizes and looks at the pixels: some have to be near
// white, and none of those may lie on the border of the tile.
TEST(KRTTouchIconCacheMonogram, ALargerLetterGetsATileThatHoldsAllOfIt) {
    const auto background = KRTColor::sRGB(0.5, 0.5, 0.5);
    for (double fontSize : {0.0, 11.0, 56.0}) {
        SCOPED_TRACE(fontSize);
        auto icon = KRTTouchIconCache::generateFavoritesIconForTitle(std::string("Mail"), std::nullopt, background, false,
                                                                     KRTFontWeight::Light, KRTFontDesign::Rounded, fontSize);
        ASSERT_TRUE(icon);
        // The tile grows with the letter at a ratio of 16 to 11, and letters below 11 points count
        // as 11. Size 0 therefore asks for at least 16 points and size 56 for about 81.45. The
        // small allowance absorbs rounding.
        EXPECT_GE(icon->size().width, std::max(fontSize, 11.0) * 16 / 11 - 0.01);
        const Bitmap* bitmap = icon->decodedBitmap();
        ASSERT_TRUE(bitmap);
        // The white letter stays inside the tile: nothing near white on its four edges.
        int letterOnEdges = 0, letter = 0;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x) {
                // Four bytes per pixel, row after row. In a tile 16 pixels wide, the pixel at x 2,
                // y 1 starts at byte (16 + 2) * 4 = 72.
                const std::uint8_t* p = bitmap->rgba.data() + (std::size_t(y) * std::size_t(bitmap->width) + std::size_t(x)) * 4;
                // Looking at red and alpha is enough, because the background is a mid grey with a
                // red value near 128, far below 220. The limit lies below 255 so that softened
                // pixels at the rim of the letter count as well.
                if (p[0] < 220 || p[3] < 200) continue;
                ++letter;
                if (x == 0 || y == 0 || x == bitmap->width - 1 || y == bitmap->height - 1) ++letterOnEdges;
            }
        // Guards the next check, which a tile with no letter at all would pass too.
        EXPECT_GT(letter, 0) << "a letter is drawn";
        EXPECT_EQ(letterOnEdges, 0) << "the letter is cut by the tile's edge";
    }
}
