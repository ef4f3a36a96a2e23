/*
 * Renders SVG pictures through the site metadata manager and its provider, first in the web engine
 * with real loads, then with a fake engine that answers as told. A request goes in as a one-time
 * registration, the picture is loaded into a page, a script checks it, and a snapshot becomes the
 * image of the response. A timeout moves on to the next URL, while a failed check or snapshot ends
 * the request without an image. The fake engine comes from a static factory, so the tests that use
 * it clear the factory at the end, after the manager is gone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <type_traits>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace {

using outside::testing::LoopbackHTTPServer;

// A red disc in a square that is otherwise left unpainted.
constexpr const char* kSVGTestRedDisc =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><circle cx='5' cy='5' r='4' fill='#ff0000'/></svg>";

// Holds one manager with the SVG provider registered. Its tests wait in real time, because the
// engine's loading does not run on the scheduler's own time.
class KRTSVGImageRenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KRTSiteMetadataManager::make();
        manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
        scheduler.runUntilIdle();
    }
    // Registers `request` once; `tokenMade` tells whether the registration was taken.
    void ask(const KRTSiteMetadataRequestPtr& request, bool& tokenMade) {
        // One test asks several times, so the last answer is cleared first; otherwise the wait in
        // render would end at once with the old response.
        answered = false;
        response.reset();
        auto token = manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [this](KRTSiteMetadataResponsePtr r) {
            // Kept apart from the response, because a refused request is also answered, with null.
            // The flag tells that from no answer yet.
            answered = true;
            response = std::dynamic_pointer_cast<const KRTSVGImageRenderingResponse>(r);
        });
        // The token goes away when this returns, and the answer still comes: a one-time
        // registration does not depend on its token being kept.
        tokenMade = token != nullptr;
    }
    // The one answer of a one-time registration (none when the registration was refused).
    std::shared_ptr<const KRTSVGImageRenderingResponse> render(const KRTSiteMetadataRequestPtr& request, bool& tokenMade) {
        ask(request, tokenMade);
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(60)));
        return response;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSiteMetadataManager> manager;
    bool answered = false;
    std::shared_ptr<const KRTSVGImageRenderingResponse> response;
};

// The picture's pixels: 32 points wide at scale 1, its middle red, its corners unpainted.
void expectRedDisc(const std::shared_ptr<const KRTSVGImageRenderingResponse>& response) {
    // A fatal assertion leaves only this function, so a caller goes on with its next case after a
    // failure here.
    ASSERT_TRUE(response && response->image());
    auto bitmap = response->image()->decodedBitmap();
    ASSERT_TRUE(bitmap);
    // The size does not follow the layout size: pictures laid out at 64 by 64 and at 48 by 48 both
    // come out 32 by 32.
    EXPECT_EQ(bitmap->width, 32);
    EXPECT_EQ(bitmap->height, 32);
    // The disc has a radius of 4 in a box of 10, which is 12.8 pixels of 32 around the centre at
    // 16. The corner pixel is about 22 pixels away from there, so it lies well outside the disc.
    const auto* middle = bitmap->pixel(16, 16);
    EXPECT_EQ((std::array<int, 4>{middle[0], middle[1], middle[2], middle[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bitmap->pixel(0, 0)[3], 0) << "the background is transparent";
}

// In the engine: given markup, a picture served over HTTP and a file's markup are laid out at
// the requested size and snapshotted 32 points wide on a transparent background; a picture
// that fails to load ends the operation without an image and without trying the next URL;
// a URL that times out moves on to the next.
TEST_F(KRTSVGImageRenderingTest, PicturesAreRenderedInAnOffscreenWebViewAndSnapshotted) {
    LoopbackHTTPServer server;
    server.setResponse("/icon.svg", {200, {{"Content-Type", "image/svg+xml"}}, kSVGTestRedDisc});
    server.setResponse("/missing.svg", {404, {{"Content-Type", "text/plain"}}, "none"});
    server.setResponse("/slow.svg", {200, {{"Content-Type", "image/svg+xml"}}, kSVGTestRedDisc, false, true});
    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory / "icon.svg") << kSVGTestRedDisc;
    const auto icon = *outside::URL::parse(server.url("/icon.svg"));
    const auto missing = *outside::URL::parse(server.url("/missing.svg"));

    bool token = false;
    {
        SCOPED_TRACE("markup");
        expectRedDisc(render(KRTSVGImageRenderingRequest::initWithSVGContent(kSVGTestRedDisc, {64, 64}), token));
        EXPECT_TRUE(token);
    }
    {
        SCOPED_TRACE("over HTTP");
        expectRedDisc(render(KRTSVGImageRenderingRequest::initWithURL(icon, {64, 64}), token));
    }
    {
        SCOPED_TRACE("a file");
        expectRedDisc(render(KRTSVGImageRenderingRequest::initWithURL(*outside::URL::fileURL(directory / "icon.svg"), {48, 48}), token));
    }
    {
        SCOPED_TRACE("a picture that does not load, then one that would");
        auto failed = render(KRTSVGImageRenderingRequest::initWithURLs({missing, icon}, {64, 64}), token);
        // The request was valid, so it got a token and a response; only the image is missing. A
        // refused request would have neither token nor response.
        ASSERT_TRUE(token && failed);
        EXPECT_FALSE(failed->image());
    }
    {
        SCOPED_TRACE("a picture that times out, then one that loads");
        // Watches the server's own record of requests, which shows that the slow load has really
        // begun.
        auto slowRequested = [&] {
            for (const auto& request : server.requests())
                if (request.target == "/slow.svg") return true;
            return false;
        };
        ask(KRTSVGImageRenderingRequest::initWithURLs({*outside::URL::parse(server.url("/slow.svg")), icon}, {64, 64}), token);
        // The load starts in real time while the timeout runs on the scheduler's time. Waiting for
        // the request first makes sure that the timeout hits a load under way.
        ASSERT_TRUE(scheduler.runUntilRealtime(slowRequested, std::chrono::seconds(30)));
        scheduler.runUntilIdle();
        EXPECT_FALSE(answered);
        // One second past the limit, without a real wait of that length. The second picture then
        // loads in real time, hence the second wait below.
        scheduler.advance(KRTSVGImageRenderingFetchOperation::kLoadingTimeout + std::chrono::seconds(1));
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(60)));
        expectRedDisc(response);
    }
}

// Requests that are not valid are answered at once, with no response and no token.
// Requests come from the three initialisers only: none is made from a url and any extra
// information.
static_assert(!std::is_constructible_v<KRTSVGImageRenderingRequest, std::optional<outside::URL>, outside::Value::Dictionary>);

TEST_F(KRTSVGImageRenderingTest, InvalidRequestsGetNoToken) {
    outside::testing::TemporaryDirectory directory;
    // A data URL, a list with a gopher URL in it, an empty list and empty markup. In the second
    // case the file URL beside the gopher one does not save the request.
    const KRTSiteMetadataRequestPtr invalid[] = {
        KRTSVGImageRenderingRequest::initWithURL(*outside::URL::parse("data:image/svg+xml,abc"), {8, 8}),
        KRTSVGImageRenderingRequest::initWithURLs({*outside::URL::parse("gopher://example.test/x"), *outside::URL::fileURL(directory / "a.svg")}, {8, 8}),
        KRTSVGImageRenderingRequest::initWithURLs({}, {8, 8}),
        KRTSVGImageRenderingRequest::initWithSVGContent("", {8, 8}),
    };
    for (const auto& request : invalid) {
        // Starts as true, so the false expected below must have been set by the registration.
        bool token = true;
        EXPECT_FALSE(render(request, token));
        EXPECT_FALSE(token);
    }
}

// The page the operation loads, and what it does with each answer of the page's check and of
// the snapshot, with an engine that answers as told.
TEST(KRTSVGImageRenderingOperationTest, ThePageItsCheckAndItsSnapshot) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    // The factory is static and outlives the test, so it is set before a request can make a page
    // and cleared at the end. The lambda shares ownership of the engine.
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    std::mutex mutex;
    std::vector<std::string> errors;
    // The sink refers to locals of this test, so it has to be removed before they go. Only errors
    // of the SiteMetadata category are kept, so other log lines cannot upset the comparison.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        if (record.level == outside::log::Level::Error && record.category == "SiteMetadata") errors.push_back(record.message);
    });
    outside::Result<outside::Value> check = outside::Value(false);
    // The lambda captures check by reference, so the cases below change the page's answer just by
    // assigning to it. False means that the page saw no error; other scripts get an empty value.
    engine->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<outside::Value> {
        if (evaluation.source == "window.didEncounterRenderingError()") return check;
        return outside::Value();
    });
    auto manager = KRTSiteMetadataManager::make();
    manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
    scheduler.runUntilIdle();
    auto render = [&](const KRTSiteMetadataRequestPtr& request) {
        // The outer optional says that an answer came, even if it was null, and it is what the
        // wait below looks for.
        std::optional<std::shared_ptr<const KRTSVGImageRenderingResponse>> answer;
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr r) {
            answer = std::dynamic_pointer_cast<const KRTSVGImageRenderingResponse>(r);
        });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        // Finishes the work still queued after the answer, so that one request does not run on
        // into the next.
        scheduler.runUntilIdle();
        return answer.value_or(nullptr);
    };
    // back() needs at least one page, so this is called only after a render.
    auto lastPage = [&] { return engine->pages().back(); };

    // The query holds characters that matter in HTML. In the page the angle brackets appear
    // percent-encoded and the ampersand as an entity, so the URL cannot break out of the src
    // attribute.
    const auto url = *outside::URL::parse("https://example.test/icon.svg?a=1&b=<2>");
    // The width has a fraction to show where it is lost: the style sheet gets 40px, while the
    // snapshot rectangle keeps 40.7.
    auto answered = render(KRTSVGImageRenderingRequest::initWithURL(url, {40.7, 20}));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->url(), std::optional<outside::URL>(url));
    EXPECT_EQ(lastPage()->url(), url.absoluteString()) << "the picture's URL is the page's base URL";
    EXPECT_EQ(lastPage()->document().value_or(""),
              "<html><head><script>window.didEncounterRenderingError = function() {    let elem = document.querySelector(\".image\");"
              "    return !elem || elem.error;}</script><style>body { margin: 0 } .image { width: 40px;height: 20px;}</style></head>"
              "<body><img class=\"image\" src=\"https://example.test/icon.svg?a=1&amp;b=%3C2%3E\" onerror=\"this.error = true\"></body></html>");
    EXPECT_EQ(lastPage()->deviceScaleFactor(), 1);
    auto snapshots = lastPage()->snapshotConfigurations();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].rect, (std::optional<outside::webengine::Rect>(outside::webengine::Rect{0, 0, 40.7, 20})));
    // The snapshot is 32 wide whatever the layout width, here 40.7.
    EXPECT_EQ(snapshots[0].width, std::optional<double>(32));
    EXPECT_TRUE(snapshots[0].transparentBackground);
    EXPECT_FALSE(snapshots[0].element);

    const auto markup = std::string("<svg xmlns='http://www.w3.org/2000/svg'><rect width='1' height='1'/></svg>");
    // The answer is not needed here, only the page it leaves behind. Markup goes into a div as it
    // stands, where a URL gets an img with an error handler.
    render(KRTSVGImageRenderingRequest::initWithSVGContent(markup, {16, 16}));
    EXPECT_EQ(lastPage()->document().value_or(""),
              "<html><head><script>window.didEncounterRenderingError = function() {    let elem = document.querySelector(\".image\");"
              "    return !elem || elem.error;}</script><style>body { margin: 0 } .image { width: 16px;height: 16px;}</style></head>"
              "<body><div class=\"image\">" + markup + "</div></body></html>");

    // One way for a rendering to end without an image: what the page's check answers, how the
    // snapshot fails if it does, and the one error that must be logged.
    struct Case {
        const char* name;
        outside::Result<outside::Value> check;
        std::optional<outside::Error> snapshotError;
        std::string log;
    };
    const outside::Error thrown(std::string(outside::webengine::kWebEngineErrorDomain), 4);
    // Only false passes the check; true and a value that is no boolean both end up as an
    // unexpected result. The last row passes the check, so its failure can come only from the
    // snapshot. The expected texts use the same description helpers as the log, so just the fixed
    // wording is spelled out.
    const Case cases[] = {
        {"the check throws", thrown, std::nullopt,
         "Check for successful SVG rendering failed with error: " + lumora_privacyPreservingDescription(thrown)},
        {"the page reports an error", outside::Value(true), std::nullopt, "SVG rendering failed with unexpected result: " + outside::Value(true).debugDescription()},
        {"the check answers no boolean", outside::Value("no"), std::nullopt,
         "SVG rendering failed with unexpected result: " + outside::Value("no").debugDescription()},
        {"the snapshot fails", outside::Value(false), thrown, "Snapshotting SVG content failed with error: " + lumora_privacyPreservingDescription(thrown)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check = c.check;
        // Rows without a snapshot error set none here, which also clears a failure left by an
        // earlier row.
        engine->setSnapshotFailure(c.snapshotError);
        {
            // The lock ends with this block. Held during the render, it would block the log sink,
            // which takes the same mutex.
            std::lock_guard lock(mutex);
            errors.clear();
        }
        // Two URLs: an ending of the operation does not try the second.
        auto failed = render(KRTSVGImageRenderingRequest::initWithURLs({url, *outside::URL::parse("https://example.test/other.svg")}, {8, 8}));
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->image());
        // The last page still shows the first URL, so the second was not tried after the failure.
        EXPECT_EQ(lastPage()->url(), url.absoluteString());
        std::lock_guard lock(mutex);
        EXPECT_EQ(errors, std::vector<std::string>{c.log});
    }
    // The manager goes first and the queue is drained, so that work left over does not reach the
    // sink or the factory after they are cleared.
    manager.reset();
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

}  // namespace

// What each picture's page may reach: markup and a file's text are inline in a page whose
// scripts run, so that page reaches no host; a picture of an http(s) URL loads wherever it
// redirects, also the one after a file in a list.
TEST(KRTSVGImageRenderingOperationTest, OnlyAPageOfInlineMarkupIsKeptFromTheNetwork) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory / "mask.svg") << kSVGTestRedDisc;
    const auto file = *outside::URL::fileURL(directory / "mask.svg");
    const auto http = *outside::URL::parse("https://icons.example/mask.svg");
    auto manager = KRTSiteMetadataManager::make();
    manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
    scheduler.runUntilIdle();
    // The pages' checks wait, so each picture's page stays as it loaded until the test moves on.
    engine->setHoldPageAnswers(true);
    int answers = 0;
    // Returns the newest page while its check is still held back, so the test sees the page as
    // loaded and before the request is answered.
    auto ask = [&](const KRTSiteMetadataRequestPtr& request) {
        manager->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr) { ++answers; });
        scheduler.runUntilIdle();
        return engine->pages().back();
    };
    const auto reaches = [](const std::shared_ptr<outside::webengine::FakePage>& page) {
        // A request that gets through yields nothing, hence the negation: true means reached. The
        // first host is the one the picture's URL names, the second an unrelated one.
        return std::make_pair(!page->request("https://icons.example/a.png"), !page->request("https://elsewhere.example/a.png"));
    };

    // The file comes first, so that the same page later has to go from inline text, with no host
    // allowed, to a picture from the network.
    auto page = ask(KRTSVGImageRenderingRequest::initWithURLs({file, http}, {8, 8}));
    ASSERT_NE(page->document().value_or("").find("<circle"), std::string::npos) << "the file's text is the page";
    EXPECT_EQ(reaches(page), std::make_pair(false, false));
    // The check of the file's page is still held, so this counts as a timeout and the operation
    // moves to the http URL.
    scheduler.advance(KRTSVGImageRenderingFetchOperation::kLoadingTimeout);
    scheduler.runUntilIdle();
    EXPECT_EQ(page->url(), http.absoluteString());
    // This is the same page object as before, so the block set for the file's text must have been
    // lifted when the next picture was loaded.
    EXPECT_EQ(reaches(page), std::make_pair(true, true));
    // Lets the held checks answer, so the first request finishes before the next one begins.
    engine->releaseHeldCalls();
    ASSERT_TRUE(scheduler.runUntil([&] { return answers == 1; }));

    // Given markup is inline just like a file's text, so the page must again reach neither host,
    // even though the request before it ended with an open page.
    page = ask(KRTSVGImageRenderingRequest::initWithSVGContent(kSVGTestRedDisc, {8, 8}));
    EXPECT_EQ(reaches(page), std::make_pair(false, false));
    engine->releaseHeldCalls();
    ASSERT_TRUE(scheduler.runUntil([&] { return answers == 2; }));
    manager.reset();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

// A picture that timed out answers late: its check is dropped and the next picture's own check
// decides, not the late one on the next picture's page.
TEST(KRTSVGImageRenderingOperationTest, ALateAnswerForAPictureThatTimedOutIsDropped) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    const auto slow = *outside::URL::parse("https://slow.example/icon.svg");
    const auto next = *outside::URL::parse("https://next.example/icon.svg");
    // The slow picture's page reports an error; the next one's rendered.
    engine->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string& page) -> outside::Result<outside::Value> {
        // The answer depends on the URL of the page asked: an error for the slow picture and none
        // for the next one.
        if (evaluation.source == "window.didEncounterRenderingError()") return outside::Value(page == slow.absoluteString());
        return outside::Value();
    });
    auto manager = KRTSiteMetadataManager::make();
    manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
    scheduler.runUntilIdle();
    // Keeps the slow picture's check unanswered, so the loading timeout passes while it is still
    // open.
    engine->setHoldPageAnswers(true);
    std::optional<std::shared_ptr<const KRTSVGImageRenderingResponse>> answer;
    manager->registerOneTimeRequest(KRTSVGImageRenderingRequest::initWithURLs({slow, next}, {8, 8}), KRTSiteMetadataRequestPriority::High,
                                    [&](KRTSiteMetadataResponsePtr r) { answer = std::dynamic_pointer_cast<const KRTSVGImageRenderingResponse>(r); });
    scheduler.runUntilIdle();
    ASSERT_FALSE(engine->pages().empty());
    auto page = engine->pages().back();
    EXPECT_EQ(page->url(), slow.absoluteString());
    scheduler.advance(KRTSVGImageRenderingFetchOperation::kLoadingTimeout);
    scheduler.runUntilIdle();
    // The page is reused for the next picture. That is why a late answer could be mistaken for the
    // next picture's, and why the operation has to tell the two apart.
    EXPECT_EQ(page->url(), next.absoluteString());
    // The timeout alone gives no answer while there is another URL to try.
    EXPECT_FALSE(answer);
    // Lets the held answers go, the slow picture's late one among them.
    engine->releaseHeldCalls();
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
    // Fails on a null response, which the wait above would have accepted as an answer.
    ASSERT_TRUE(*answer);
    EXPECT_EQ(page->snapshotConfigurations().size(), 1u) << "the next picture was checked and snapshotted";
    manager.reset();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}
