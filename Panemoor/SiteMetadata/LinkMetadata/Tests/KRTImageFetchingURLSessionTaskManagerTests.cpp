#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

namespace {

// The web views that decode are pages of a fake engine, which records how each was made.
class DecodingEngine : public outside::webengine::FakeEngine {
public:
    std::shared_ptr<outside::webengine::PageBackend> createPage(const outside::webengine::PageOptions& options,
                                                                std::weak_ptr<outside::webengine::PageClient> client) override {
        std::lock_guard lock(mutex);
        madePages.push_back(options);
        return FakeEngine::createPage(options, std::move(client));
    }
    std::vector<outside::webengine::PageOptions> made() {
        std::lock_guard lock(mutex);
        return madePages;
    }

private:
    std::mutex mutex;
    std::vector<outside::webengine::PageOptions> madePages;
};

class ImageFetchingTaskManager : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    std::shared_ptr<DecodingEngine> engine = std::make_shared<DecodingEngine>();
    outside::dispatch::TestScheduler scheduler;
};

std::string imageFetchingTestBytes(const char* base64) {
    auto bytes = outside::base64Decode(base64);
    return std::string(bytes->begin(), bytes->end());
}

// A web view of the caller's own, on a store of its own.
KRTImageFetchingURLSessionTaskManager::WebViewPtr callersWebView() {
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    return outside::webengine::WebView::make({0, 0, 10, 10}, std::move(configuration));
}

TEST_F(ImageFetchingTaskManager, TheFirstCandidateThatDecodesWinsAndLaterOnesAreNeverAsked) {
    outside::testing::LoopbackHTTPServer server;
    const auto png = imageFetchingTestBytes("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    // Declares 50000 x 50000 pixels.
    const auto bomb = imageFetchingTestBytes("iVBORw0KGgoAAAANSUhEUgAAw1AAAMNQCAYAAABLrz3KAAAADElEQVR4nGNgoAwAAABAAAG3NHzvAAAAAElFTkSuQmCC");
    server.setResponse("/a", {200, {{"Content-Type", "text/html"}}, "<html>not an image</html>"});
    server.setResponse("/bomb", {200, {{"Content-Type", "image/png"}}, bomb});
    server.setResponse("/missing", {404, {}, ""});
    server.setResponse("/b", {200, {{"Content-Type", "image/png"}}, png});
    server.setResponse("/c", {200, {{"Content-Type", "image/png"}}, png});

    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    auto url = [&](const char* path) { return *outside::URL::parse(server.url(path)); };
    std::optional<KRTImageFetchingURLSessionTaskManager::Result> result;
    manager->downloadFirstValidImageWithURLs({url("/a"), url("/bomb"), url("/missing"), url("/b"), url("/c")}, 1,
                                             [&](auto r) { result = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(result->image);
    EXPECT_EQ(result->url, url("/b"));
    EXPECT_EQ(result->data, outside::Data(png.begin(), png.end()));
    // Why each earlier candidate gave no image: /a and /bomb did not decode; the empty answer
    // of /missing gave nothing to decode and no network error.
    EXPECT_EQ(result->errorsByURL.size(), 2u);
    EXPECT_TRUE(result->errorsByURL.contains(url("/a"))) << "its body decoded to no image";
    EXPECT_EQ(result->errorsByURL.at(url("/bomb")).code, 2) << "refused before decoding";
    EXPECT_EQ(result->responsesByURL.at(url("/missing")).statusCode, 404);
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/c");
    // The two bodies were decoded by pages of the pool's web views that refuse the person's
    // fonts, one each; both views went back to the pool, which lets them go (closing their
    // pages) once its grace period is over.
    const auto made = engine->made();
    const auto pages = engine->pages();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(pages.size(), 2u);
    scheduler.advance(std::chrono::seconds(1));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_FALSE(made[i].allowsUserInstalledFonts);
        EXPECT_EQ(pages[i]->decodeImageCount(), 1u) << i;
        EXPECT_TRUE(pages[i]->isClosed()) << i;
    }

    result.reset();
    manager->downloadFirstValidImageWithURLs({}, 1, [&](auto r) { result = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(result->image);
    EXPECT_FALSE(result->url);
    EXPECT_TRUE(result->responsesByURL.empty());
}

// Every download names the application; the single-URL form with errors says why a URL gave
// no image, and nothing when it gave one.
TEST_F(ImageFetchingTaskManager, DownloadsNameTheApplicationAndOneURLSaysWhyItGaveNoImage) {
    outside::testing::LoopbackHTTPServer server;
    const auto png = imageFetchingTestBytes("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    server.setResponse("/missing", {404, {{"Content-Type", "text/html"}}, "<html>Not found</html>"});
    server.setResponse("/b", {200, {{"Content-Type", "image/png"}}, png});
    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    auto url = [&](const char* path) { return *outside::URL::parse(server.url(path)); };
    struct Case {
        const char* path;
        bool image;
        std::size_t errors;
    };
    for (const Case& c : {Case{"/missing", false, 1}, Case{"/b", true, 0}}) {
        std::optional<std::pair<outside::imaging::ImagePtr, std::map<outside::URL, outside::Error>>> answer;
        manager->downloadImageWithURLIncludingErrors(url(c.path), 1, [&](auto image, auto errors) { answer.emplace(image, errors); });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20))) << c.path;
        EXPECT_EQ(answer->first != nullptr, c.image) << c.path;
        EXPECT_EQ(answer->second.size(), c.errors) << c.path;
    }
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), manager->userAgentString());
        EXPECT_EQ(manager->userAgentString(), engine->userAgent() + " Lumora");
    }
}

// A caller's web view decodes what it asked for, a list as well as one URL: its page decodes
// every body, and no web view of the pool is made for it.
TEST_F(ImageFetchingTaskManager, TheCallersWebViewDecodes) {
    outside::testing::LoopbackHTTPServer server;
    const auto png = imageFetchingTestBytes("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    server.setResponse("/a", {200, {{"Content-Type", "text/html"}}, "<html>not an image</html>"});
    server.setResponse("/b", {200, {{"Content-Type", "image/png"}}, png});
    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    auto url = [&](const char* path) { return *outside::URL::parse(server.url(path)); };
    auto webView = callersWebView();
    ASSERT_EQ(engine->made().size(), 1u);

    std::optional<KRTImageFetchingURLSessionTaskManager::Result> result;
    manager->_downloadFirstValidImageWithURLs({url("/a"), url("/b")}, 1, webView, [&](auto r) { result = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(result->image);
    EXPECT_EQ(result->url, url("/b"));
    EXPECT_TRUE(result->errorsByURL.contains(url("/a"))) << "the decoding error of a body that is no image";
    outside::imaging::ImagePtr image;
    manager->downloadImageWithURL(url("/b"), 1, webView, [&](auto decoded) { image = decoded; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return image != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(engine->made().size(), 1u);
    EXPECT_EQ(engine->pages().front()->decodeImageCount(), 3u);

    // A page that never answers gives no image once the decoding's deadline has passed, and the
    // chain goes on to the next candidate.
    engine->setHoldPageAnswers(true);
    result.reset();
    manager->_downloadFirstValidImageWithURLs({url("/b"), url("/a")}, 1, webView, [&](auto r) { result = std::move(r); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine->pages().front()->decodeImageCount() == 4u; }, std::chrono::seconds(20)));
    scheduler.advance(std::chrono::seconds(21));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine->pages().front()->decodeImageCount() == 5u; }, std::chrono::seconds(20)));
    scheduler.advance(std::chrono::seconds(21));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(result->image);
    EXPECT_TRUE(result->errorsByURL.contains(url("/b")));
    engine->releaseHeldCalls();
}

// With the real engine, a format the engine reads and this process's own decoder does not
// (WebP) decodes in a web view of the pool, in the caller's view too, and a cut one gives none.
TEST(ImageFetchingTaskManagerInTheEngine, WebPDecodesInTheEnginesPages) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    // 3 x 2, lossless.
    const auto webp = imageFetchingTestBytes(
        "UklGRhQCAABXRUJQVlA4WAoAAAAwAAAAAgAAAQAASUNDUMgBAAAAAAHIAAAAAAQwAABtbnRyUkdCIFhZWiAH4AABAAEAAAAAAABhY3NwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAA9tYAAQAA"
        "AADTLQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAlkZXNjAAAA8AAAACRyWFlaAAABFAAAABRnWFlaAAABKAAAABRiWFlaAAABPAAAABR3dHB0AAABUAAA"
        "ABRyVFJDAAABZAAAAChnVFJDAAABZAAAAChiVFJDAAABZAAAAChjcHJ0AAABjAAAADxtbHVjAAAAAAAAAAEAAAAMZW5VUwAAAAgAAAAcAHMAUgBHAEJYWVogAAAAAAAAb6IAADj1AAADkFhZWiAAAAAA"
        "AABimQAAt4UAABjaWFlaIAAAAAAAACSgAAAPhAAAts9YWVogAAAAAAAA9tYAAQAAAADTLXBhcmEAAAAAAAQAAAACZmYAAPKnAAANWQAAE9AAAApbAAAAAAAAAABtbHVjAAAAAAAAAAEAAAAMZW5VUwAA"
        "ACAAAAAcAEcAbwBvAGcAbABlACAASQBuAGMALgAgADIAMAAxADZWUDhMJQAAAC8CQAAQLyAQSNofeo35FxAU+T/a/AcgW8oGAQmZkg+eiOh/bAAA");
    ASSERT_FALSE(outside::imaging::Image::withData(outside::Data(webp.begin(), webp.end())));
    server.setResponse("/cut.webp", {200, {{"Content-Type", "image/webp"}}, webp.substr(0, webp.size() / 2)});
    server.setResponse("/image.webp", {200, {{"Content-Type", "image/webp"}}, webp});
    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    auto url = [&](const char* path) { return *outside::URL::parse(server.url(path)); };
    auto callersView = callersWebView();
    for (const auto& decodingWebView : {KRTImageFetchingURLSessionTaskManager::WebViewPtr(), callersView}) {
        std::optional<KRTImageFetchingURLSessionTaskManager::Result> result;
        manager->_downloadFirstValidImageWithURLs({url("/cut.webp"), url("/image.webp")}, 1, decodingWebView, [&](auto r) { result = std::move(r); });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(result->image) << (decodingWebView ? "the caller's view" : "a view of the pool");
        EXPECT_EQ(result->image->size(), (outside::imaging::Size{3, 2}));
        EXPECT_EQ(result->url, url("/image.webp"));
        EXPECT_TRUE(result->errorsByURL.contains(url("/cut.webp")));
    }
    callersView.reset();
    scheduler.runUntilIdle();
}

// Whatever the options, no cookie an image host set is sent back and no credential is sent: a
// challenge is answered once, by the server's 401 reaching the download, and the next
// candidate is tried.
TEST_F(ImageFetchingTaskManager, NoCookieAndNoCredentialLeaveWithAnyOptions) {
    outside::testing::LoopbackHTTPServer server;
    const auto png = imageFetchingTestBytes("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    server.setResponse("/set", {200, {{"Content-Type", "image/png"}, {"Set-Cookie", "visitor=tracked; Path=/; Max-Age=3600"}}, png});
    server.setResponse("/auth", {401, {{"WWW-Authenticate", "Basic realm=\"icons\""}}, ""});
    server.setResponse("/b", {200, {{"Content-Type", "image/png"}}, png});
    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    auto url = [&](const char* path) { return *outside::URL::parse(server.url(path)); };
    const auto withCredential = *outside::URL::parse("http://person:secret@127.0.0.1:" + std::to_string(server.port()) + "/auth");
    std::size_t asked = 0;
    for (KRTImageFetchingURLSessionTaskManager::Options options : {1u, 3u, 5u}) {
        SCOPED_TRACE(options);
        for (const auto& urls : {std::vector{url("/set")}, std::vector{url("/set"), url("/b")}, std::vector{withCredential, url("/b")}}) {
            std::optional<KRTImageFetchingURLSessionTaskManager::Result> result;
            manager->downloadFirstValidImageWithURLs(urls, options, [&](auto r) { result = std::move(r); });
            ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value(); }, std::chrono::seconds(20)));
            EXPECT_TRUE(result->image);
            asked += urls.size() == 2 && urls[0] == withCredential ? 2 : 1;
        }
        auto last = server.requests().back();
        EXPECT_EQ(last.target, "/b");
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), asked) << "a challenge was answered more than once";
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Cookie")) << request.target;
        EXPECT_FALSE(request.header("Authorization")) << request.target;
    }
}

// A task's first challenge gets the default handling; one after a failed answer rejects the
// protection space.
TEST_F(ImageFetchingTaskManager, ChallengesAreHandledByDefaultOnceThenRejected) {
    auto manager = std::make_shared<KRTImageFetchingURLSessionTaskManager>();
    using D = outside::URLSessionAuthChallengeDisposition;
    for (auto [failures, expected] : {std::pair{0, D::PerformDefaultHandling}, std::pair{1, D::RejectProtectionSpace}, std::pair{3, D::RejectProtectionSpace}}) {
        outside::URLAuthenticationChallenge challenge;
        challenge.previousFailureCount = failures;
        std::optional<D> answer;
        manager->didReceiveChallenge(1, challenge, [&](D disposition) { answer = disposition; });
        EXPECT_EQ(answer, expected) << failures;
    }
}

}  // namespace
