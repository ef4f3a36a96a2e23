// The icon and schema data extractor scripts in a real headless Chromium against one loopback page.
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTMetadataExtractor.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTSchemaDataExtractor.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {

// Cuts the base off by its length without comparing it, so each URL must begin with `base`. With a
// base of 22 characters the path is what starts at index 22. A URL shorter than the base makes
// substr throw.
std::vector<std::string> metadataExtractorTestPaths(const std::vector<outside::URL>& urls, const std::string& base) {
    std::vector<std::string> paths;
    for (const auto& url : urls) paths.push_back(url.absoluteString().substr(base.size()));
    return paths;
}

// Keeps its page's main frame once the page's onload handlers ran, as a bundle sees it.
class MainFramePlugIn : public outside::webengine::WebProcessPlugIn,
                        public outside::webengine::WebProcessPlugInLoadDelegate,
                        public std::enable_shared_from_this<MainFramePlugIn> {
public:
    void initialize(std::shared_ptr<outside::webengine::WebProcessPlugInController>, const outside::Value&) override {}
    void didCreateBrowserContextController(const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>& context) override {
        // shared_from_this() needs the plug-in to be owned by a shared_ptr already, so it has to
        // be created with make_shared, as the test does.
        context->setLoadDelegate(shared_from_this());
    }
    void willDestroyBrowserContextController(const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>&) override {}
    void didHandleOnloadEventsForFrame(const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>&,
                                       const outside::webengine::WebProcessPlugInFrame& frame) override {
        // Subframes finish loading too; without this check the last one to do so would replace the
        // main frame.
        if (!frame.isMainFrame()) return;
        std::lock_guard lock(mutex_);
        // Keeps a copy, since the callback only lends a reference and the test uses the frame long
        // after the callback returned.
        mainFrame_ = std::make_shared<outside::webengine::WebProcessPlugInFrame>(frame);
        // Storing the frame puts nothing on a queue. The empty block gives the main queue work, so
        // a scheduler waiting there tests its condition again.
        outside::dispatch::Queue::main()->async([] {});
    }
    // Null until the main frame's onload handlers ran, which is what the test waits on.
    std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> mainFrame() {
        std::lock_guard lock(mutex_);
        return mainFrame_;
    }

private:
    // Guards mainFrame_, which the load callback writes while the test polls it.
    std::mutex mutex_;
    std::shared_ptr<outside::webengine::WebProcessPlugInFrame> mainFrame_;
};

// Sets `slot` on the main queue, where the test's scheduler looks, from whatever thread the
// content process answers on.
template <typename T>
std::function<void(T)> onMainInto(std::optional<T>& slot) {
    // The slot is captured by reference and must outlive the queued block. It stays empty until
    // the answer arrives, so with an optional T an empty outer value means "not answered yet" and
    // an empty inner one means "answered with nothing".
    return [&slot](T value) { outside::dispatch::Queue::main()->async([&slot, value = std::move(value)] { slot = value; }); };
}

// Loads one page and puts every question to it in turn: icons from the extractor's own world,
// icons from the page's world, elements by selector, the context after the extractor is gone, and
// last the schema data. Later steps rely on the page staying loaded and on each slot being emptied
// before it is used again.
TEST(PageScriptExtractors, IconsAndSchemaDataOfOneLoadedPage) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    // The touch icon links stand out of size order, so the expected list can only come from
    // sorting: 180, 120, 76, 60, 60, 57. One size is written as a bare "76" and still sorts as 76.
    // The two telephone numbers differ, which later shows whether a value came from the JSON-LD
    // block or from the microdata.
    page.body = "<html><head>"
                "<link rel=\"touch-icon\" sizes=\"120x120\" href=\"/t120.png\">"
                "<link rel=\"touch-icon\" href=\"/t60.png\">"
                "<link rel=\"touch-icon\" sizes=\"57x57\" href=\"/t57.png\">"
                "<link rel=\"touch-icon-precomposed\" href=\"/p60.png\">"
                "<link rel=\"touch-icon\" sizes=\"180x180\" href=\"/t180.png\">"
                "<link rel=\"touch-icon\" sizes=\"76\" href=\"data:image/png;base64,AAAA\">"
                "<link rel=\"touch-icon\" sizes=\"76\" href=\"/t76.png\">"
                "<link rel=\"icon\" href=\"/f.ico\">"
                "<link rel=\"icon\" sizes=\"512x512\" href=\"/f512.png\">"
                "<link rel=\"mask-icon\" color=\"red\" href=\"/mask.svg\">"
                "<script>var MetadataExtractorJS = {extractFaviconURLs: function() { return [document.URL + 'page.ico']; }};</script>"
                "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Restaurant\", "
                "\"telephone\": \"555-0199\"}</script>"
                "</head><body>"
                "<div itemscope itemtype=\"https://schema.org/LocalBusiness\"><span itemprop=\"name\">Corner Shop</span>"
                "<span itemprop=\"telephone\">555-0100</span>"
                "<div itemprop=\"address\" itemscope itemtype=\"https://schema.org/PostalAddress\">"
                "<span itemprop=\"streetAddress\">1 Main St</span><meta itemprop=\"postalCode\" content=\"12345\"></div></div>"
                "</body></html>";
    server.setResponse("/", page);

    auto plugIn = std::make_shared<MainFramePlugIn>();
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    configuration.webProcessPlugIn = plugIn;
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/"), [&](outside::Status status) { loaded = status; });
    // The load's completion and the plug-in's onload callback are two separate signals, so the
    // wait needs both and assumes no order between them.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value() && plugIn->mainFrame(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(loaded->ok());

    // Without a second argument the extractor works in a world of its own, apart from the page's
    // scripts, as the check on isNormalWorld() confirms.
    auto extractor = std::make_shared<KRTMetadataExtractor>(plugIn->mainFrame());
    EXPECT_EQ(extractor->webProcessPlugInFrame(), plugIn->mainFrame());
    EXPECT_FALSE(extractor->webProcessPlugInScriptWorld()->isNormalWorld());
    std::optional<std::vector<outside::URL>> touch, favicons;
    std::optional<std::pair<std::optional<outside::URL>, std::optional<KRTColor>>> mask;
    // The three questions are asked without waiting in between; the one wait below ends when all
    // three slots are filled, in whatever order the answers come.
    extractor->zanticTouchIconURLs(onMainInto(touch));
    extractor->faviconURLs(onMainInto(favicons));
    // onMainInto takes a single value, so this two-part answer is handed over by hand. The URL and
    // colour are copied into the block because the parameters are gone by the time it runs.
    extractor->getTemplateIconURLAndColor([&](auto url, auto color) {
        outside::dispatch::Queue::main()->async([&, url, color] { mask.emplace(url, color); });
    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return touch && favicons && mask; }, std::chrono::seconds(30)));

    // The root address without its trailing slash, so that the paths left after cutting keep their
    // leading one.
    const std::string base = server.url("");
    // 60 for the ones without sizes, the precomposed one first among them; the data URL dropped.
    EXPECT_EQ(metadataExtractorTestPaths(*touch, base),
              (std::vector<std::string>{"/t180.png", "/t120.png", "/t76.png", "/p60.png", "/t60.png", "/t57.png"}));
    // The page's own global of that name lives in its normal world, not in the extractor's.
    EXPECT_EQ(metadataExtractorTestPaths(*favicons, base), (std::vector<std::string>{"/f512.png", "/f.ico"}));
    ASSERT_TRUE(mask->first && mask->second);
    EXPECT_EQ(mask->first->absoluteString(), base + "/mask.svg");
    // The colour name "red" in the link's markup arrives as full red, opaque, in sRGB.
    EXPECT_EQ(*mask->second, KRTColor::sRGB(1, 0, 0, 1));

    // The extractor object is one global of the context's world, made once and used by the
    // later calls (here changed in that context, so the next answer shows which object answered).
    std::optional<std::optional<outside::Value>> changed;
    // The closing "true" gives the script a plain result; without it the result would be the
    // assigned function. The page's URL ends in a slash, so the new function's answer is
    // "/reused.ico" once the base is cut off.
    extractor->context()->evaluateScript("globalThis.MetadataExtractorJS.extractFaviconURLs = () => [document.URL + 'reused.ico']; true",
                                         onMainInto(changed));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return changed.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*changed);
    // The slot still holds the first answer; unless it is emptied, the wait below would end at
    // once and compare the old list.
    favicons.reset();
    extractor->faviconURLs(onMainInto(favicons));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return favicons.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(metadataExtractorTestPaths(*favicons, base), (std::vector<std::string>{"/reused.ico"}));

    // In the page's normal world the page's own global answers.
    auto normal = std::make_shared<KRTMetadataExtractor>(plugIn->mainFrame(), true);
    // The second constructor argument chose the normal world, the one the page's inline script ran
    // in.
    EXPECT_TRUE(normal->webProcessPlugInScriptWorld()->isNormalWorld());
    favicons.reset();
    normal->faviconURLs(onMainInto(favicons));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return favicons.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(metadataExtractorTestPaths(*favicons, base), (std::vector<std::string>{"/page.ico"}));

    // Elements by selector: a selector that would break out of a quoted script string is only
    // an invalid selector.
    auto firstElement = [&](const std::string& selector) {
        // The outer optional says that an answer came, the inner one that an element matched.
        std::optional<std::optional<outside::webengine::ElementHandle>> element;
        extractor->firstElementForSelector(selector, onMainInto(element));
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return element.has_value(); }, std::chrono::seconds(30)));
        // A timeout and "no match" both return nullopt here; the expectation above is what tells a
        // timeout apart.
        return element.value_or(std::nullopt);
    };
    auto maskLink = firstElement("link[rel=\"mask-icon\"]");
    ASSERT_TRUE(maskLink);
    // The handle describes the element it found, so the name and the frame can be checked without
    // running another script.
    EXPECT_EQ(maskLink->localName, "link");
    EXPECT_TRUE(maskLink->isInMainFrame);
    EXPECT_FALSE(firstElement("div.absent"));
    EXPECT_FALSE(firstElement("link'); document.title = 'changed'; ('"));

    // Gone, the extractor clears its world's wrappers: its context answers nothing more.
    auto context = extractor->context();
    extractor.reset();
    std::optional<std::optional<outside::Value>> afterwards;
    context->evaluateScript("1 + 1", onMainInto(afterwards));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return afterwards.has_value(); }, std::chrono::seconds(30)));
    // An answer did arrive, but with no value in it: a working context would have returned 2.
    EXPECT_FALSE(*afterwards);

    // The address takes the business's name and telephone; all values come from the JSON-LD
    // block, as the page has two typed microdata items.
    std::optional<outside::Value::Array> schema;
    // A flag of its own, because the values may come back empty on failure; waiting on `schema`
    // would then run into the timeout instead of showing the error.
    bool answered = false;
    KRTSchemaDataExtractor::fetchDataFromWebView(view, [&](auto values, auto error) {
        EXPECT_FALSE(error);
        schema = std::move(values);
        answered = true;
    });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answered; }, std::chrono::seconds(30)));
    // Two dictionaries are expected: first the address with the business's details merged in, then
    // all the values found.
    ASSERT_TRUE(schema && schema->size() == 2u);
    const auto& filtered = *(*schema)[0].asDictionary();
    const auto& all = *(*schema)[1].asDictionary();
    auto string = [](const outside::Value::Dictionary& values, const char* key) {
        auto found = values.find(key);
        return found != values.end() && found->second.asString() ? *found->second.asString() : std::string("<none>");
    };
    EXPECT_EQ(string(filtered, "streetAddress"), "1 Main St");
    EXPECT_EQ(string(filtered, "postalCode"), "12345");
    EXPECT_EQ(string(filtered, "name"), "Corner Shop");
    EXPECT_EQ(string(filtered, "telephone"), "555-0100");
    EXPECT_EQ(string(filtered, "url"), server.url("/"));
    // 555-0199 stands only in the JSON-LD block, while the microdata says 555-0100, so this
    // dictionary was filled from the block.
    EXPECT_EQ(string(all, "telephone"), "555-0199");
    EXPECT_EQ(string(all, "@type"), "Restaurant");
    // Compared as an optional, so a value that is not a boolean fails the check as well; a missing
    // key makes at() throw.
    EXPECT_EQ(all.at("containsSchemaOrg").asBool(), std::optional<bool>(true));
}

// Reports from the touch icon page controller, which the engine's event thread delivers.
class MetadataExtractorTestObserver : public panemoor::KRTTouchIconObserver {
public:
    // Keeps the touch icons and the favicons of each report, in that order, and drops the other
    // three arguments. Reports are appended, so their index is the order in which they arrived.
    void didFetchTouchIconURLs(std::vector<outside::URL> touchIconURLs, std::vector<outside::URL>, std::vector<outside::URL> faviconURLs,
                               std::vector<outside::URL>, outside::URL) override {
        {
            // Held in an inner scope, so the lock is released before the main queue is woken and
            // the scheduler can call count() at once.
            std::lock_guard lock(mutex);
            reports.emplace_back(std::move(touchIconURLs), std::move(faviconURLs));
        }
        // Wakes the test's scheduler, which waits for work on its queues.
        outside::dispatch::Queue::main()->async([] {});
    }
    // Takes the lock because the test polls it while reports may still be arriving.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    // Public because the test locks it itself to read `reports` directly.
    std::mutex mutex;
    std::vector<std::pair<std::vector<outside::URL>, std::vector<outside::URL>>> reports;
};

// Exports the observer to each page as the fetch operation does.
class MetadataExtractorTestPlugIn : public panemoor::KRTWebProcessPlugIn {
public:
    // Made together with the plug-in, so it exists before the first page controller is created and
    // can be read after the view is gone.
    std::shared_ptr<MetadataExtractorTestObserver> observer = std::make_shared<MetadataExtractorTestObserver>();

protected:
    void didCreatePageController(const std::shared_ptr<panemoor::KRTWebProcessPlugInPageController>&,
                                 const panemoor::KRTBrowserContextControllerPtr& context) override {
        // The registry files the observer under the interface name, so reports sent to that name
        // from the page's side end up in it.
        context->remoteObjectRegistry().registerExportedObject<panemoor::KRTTouchIconObserver>(
            std::string(panemoor::KRTTouchIconObserverInterfaceName), observer);
    }
};

// Everything is gathered first, then the view and its data are torn down, and only then are the
// results asserted. A failed wait therefore still goes through the whole clean-up.
TEST(PageScriptExtractors, TheTouchIconPageLoadsOnlyItsDocumentWithoutCookiesAndReportsScriptedIcons) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    // The page tries to set a cookie of its own; the list of cookies read after the load shows
    // whether it was kept.
    page.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "fromPage=1"}};
    page.body = "<html><head><link rel=\"touch-icon\" href=\"/static.png\"></head><body>"
                "<img src=\"/subresource.png\">"
                "<script>addEventListener('load', () => { const link = document.createElement('link');"
                " link.rel = 'touch-icon'; link.href = '/scripted.png'; document.head.appendChild(link); });</script>"
                "</body></html>";
    server.setResponse("/", page);
    // The image address is served too, so a request for it would be answered and recorded like any
    // other; its absence from the record then means it was never asked for.
    server.setResponse("/subresource.png", page);

    auto store = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    outside::webengine::HTTPCookie cookie;
    cookie.name = "session";
    cookie.value = "secret";
    // The domain is the server's own host, so a load that did send cookies would send this one.
    cookie.domain = "127.0.0.1";
    std::optional<outside::Status> set;
    store->httpCookieStore().setCookie(cookie, [&](outside::Status status) { set = status; });
    // The cookie has to be in the store before the load starts, or a request without a Cookie
    // header would prove nothing.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return set.has_value(); }, std::chrono::seconds(30)));

    auto plugIn = std::make_shared<MetadataExtractorTestPlugIn>();
    plugIn->initialize(std::make_shared<outside::webengine::WebProcessPlugInController>(), outside::Value());
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = store;
    configuration.webProcessPlugIn = plugIn;
    configuration.groupIdentifier = std::string(panemoor::KRTTouchIconWebViewConfigurationGroupIdentifier);
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/"), [&](outside::Status status) { loaded = status; });
    // Kept in a variable rather than asserted here, since an assertion would return before the
    // clean-up below. Two reports are awaited because the scripted link is sure to be only in the
    // second.
    const bool reported = scheduler.runUntilRealtime([&] { return loaded.has_value() && plugIn->observer->count() >= 2; },
                                                     std::chrono::seconds(30));
    std::vector<std::string> cookiesAfter;
    bool listed = false;
    // Listed after the load and before removeAllData, which would leave nothing to list.
    store->httpCookieStore().getAllCookies([&](std::vector<outside::webengine::HTTPCookie> cookies) {
        for (const auto& c : cookies) cookiesAfter.push_back(c.name);
        listed = true;
    });
    scheduler.runUntilRealtime([&] { return listed; }, std::chrono::seconds(30));
    std::optional<outside::Status> removed;
    store->removeAllData([&](outside::Status status) { removed = status; });
    scheduler.runUntilRealtime([&] { return removed.has_value(); }, std::chrono::seconds(30));
    view.reset();
    // Runs what is still queued while the local variables those blocks refer to exist.
    scheduler.runUntilIdle();

    ASSERT_TRUE(reported);
    ASSERT_TRUE(listed && removed);
    // `reported` already implies that `loaded` has a value, so it can be dereferenced here.
    ASSERT_TRUE(loaded->ok()) << loaded->error().localizedDescription();
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
        paths.push_back(request.target);
        if (request.target == "/") {
            EXPECT_FALSE(request.header("Cookie")) << "the document request carries the store's cookies";
        }
    }
    // Without this check the cookie expectation in the loop would also pass if the document had
    // never been requested.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end());
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/subresource.png"), paths.end());
    // An exact match: the session cookie is still there and "fromPage" is not beside it.
    EXPECT_EQ(cookiesAfter, std::vector<std::string>{"session"}) << "the page's own cookie was stored";

    std::lock_guard lock(plugIn->observer->mutex);
    const std::string base = server.url("");
    ASSERT_EQ(plugIn->observer->reports.size(), 2u);
    // The first report reads the document as it is when its script runs, which may already be
    // after onload; the second always sees the scripted link.
    EXPECT_EQ(metadataExtractorTestPaths(plugIn->observer->reports[0].first, base).at(0), "/static.png");
    // The links come in document order: the static one from the head, then the one the script
    // appended.
    EXPECT_EQ(metadataExtractorTestPaths(plugIn->observer->reports[1].first, base),
              (std::vector<std::string>{"/static.png", "/scripted.png"}));
}

// Serves at "/" a page whose markup declares no icon: its onload script adds a link of the
// relation `rel` to "/scripted.png", a 32-pixel PNG.
void metadataExtractorServeScriptedIcon(outside::testing::LoopbackHTTPServer& server, const std::string& rel) {
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    // The relation is pasted between single quotes in the script, so it must contain none itself;
    // the callers pass "touch-icon" and "icon".
    page.body = "<html><head><title>Site</title></head><body><script>addEventListener('load', () => {"
                " const link = document.createElement('link'); link.rel = '" + rel + "'; link.href = '/scripted.png';"
                " document.head.appendChild(link); });</script></body></html>";
    server.setResponse("/", page);
    outside::testing::LoopbackHTTPServer::Response icon;
    icon.headers = {{"Content-Type", "image/png"}};
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(32, 32, 200, 10, 10));
    // Copied by iterators rather than as a C string, which would end at the first zero byte of the
    // PNG.
    icon.body.assign(png->begin(), png->end());
    server.setResponse("/scripted.png", icon);
}

// The whole fetch through the engine: the page declares no icon in its markup, only its onload
// script adds one, and that is the icon the operation downloads.
TEST(PageScriptExtractors, TheTouchIconFetchDownloadsAnIconThatAScriptAdded) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    metadataExtractorServeScriptedIcon(server, "touch-icon");

    auto store = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    KRTTouchIconFetchOperation::Limits limits;
    // Hands the fetch a store that keeps nothing on disk, so no cookie or cached reply from
    // elsewhere can affect it.
    limits.webEngineDataStore = store;
    KRTTouchIconFetchOperationResultPtr result;
    auto request = KRTTouchIconRequest::requestWithTitle(std::nullopt, outside::URL::parse(server.url("/")), {}, {64, 64});
    auto operation = KRTTouchIconFetchOperation::make(
        request, true, [&](KRTTouchIconFetchOperationResultPtr r) { result = std::move(r); }, limits);
    operation->start();
    // Waits for the operation to finish, not for a result, so an operation that ends without one
    // fails at the assertion on `result` instead of timing out.
    const bool finished = scheduler.runUntilRealtime([&] { return operation->isFinished(); }, std::chrono::seconds(40));
    // Let go and drained before the assertions, so a failing one cannot leave queued work behind
    // that still writes to `result`.
    operation.reset();
    scheduler.runUntilIdle();

    ASSERT_TRUE(finished);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->pageRequestDidSucceed()) << (result->error() ? result->error()->debugDescription() : std::string());
    EXPECT_FALSE(result->iconURL()) << "a touch icon result names no URL";
    EXPECT_FALSE(result->isFavicon());
    ASSERT_TRUE(result->touchIcon());
}

// The favicon provider's fetch for a request that may download: the page's markup declares no
// icon, its onload script adds one, and that icon is what the provider stores and answers. The
// page is in a view of the manager's pool, whose pages only the browser's shipped web-process
// bundle gives a touch icon page controller to report the icon.
TEST(PageScriptExtractors, TheFaviconProviderStoresAnIconThatAScriptAdded) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    // Declared before the manager and the provider: locals are destroyed in reverse order, so the
    // directory outlasts both handles.
    outside::testing::TemporaryDirectory home;
    metadataExtractorServeScriptedIcon(server, "icon");

    auto manager = KRTSiteMetadataManager::make(lumora_lumoraInjectedBundleURLString());
    auto provider = KRTFaviconProvider::make(home.path(), "Favicons", {32, 32}, false);
    KRTTouchIconFetchOperation::Limits limits;
    limits.webEngineDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    // Set before the provider is registered, so no request can start a fetch with other limits.
    provider->setTouchIconFetchOperationLimits(limits);
    bool setUp = false;
    provider->setUpWithCompletionHandler([&] { setUp = true; });
    // Registration waits for this, so the provider is fully set up before the manager can pass it
    // a request.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return setUp; }, std::chrono::seconds(20)));
    manager->registerSiteMetadataProvider(provider);
    manager->networkPathDidChange(true);
    std::shared_ptr<const KRTFaviconResponse> answer;
    auto request = std::make_shared<KRTFaviconRequest>(outside::URL::parse(server.url("/")), outside::imaging::Size{16, 16}, 0, false, true);
    auto token = manager->registerRequest(request, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr response) {
        // A response of another type casts to null and is ignored. Each favicon response replaces
        // the one before, and the wait below goes on until one carries a picture, so an earlier
        // answer without one does no harm.
        if (auto favicon = std::dynamic_pointer_cast<const KRTFaviconResponse>(response)) answer = favicon;
    });
    const bool answered = scheduler.runUntilRealtime([&] { return answer && answer->favicon(); }, std::chrono::seconds(40));
    // Cancelled whether or not an answer came, since the handler writes to a local variable of
    // this test.
    manager->cancelRequestWithToken(token);
    // The page is linked to the scripted icon; page URLs are stored without their trailing slash.
    std::optional<KRTFaviconProviderIconInfo> stored;
    // The lookup may answer with no record, which an empty `stored` alone could not tell from no
    // answer yet.
    bool looked = false;
    provider->persistenceController()->iconInfoForPageURLString(server.url(""), false,
                                                                [&](std::optional<KRTFaviconProviderIconInfo> info) {
                                                                    stored = std::move(info);
                                                                    looked = true;
                                                                });
    const bool lookedUp = scheduler.runUntilRealtime([&] { return looked; }, std::chrono::seconds(10));
    // Pending changes are written while the temporary directory still exists, and the queues are
    // drained before any assertion can return.
    provider->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();

    ASSERT_TRUE(answered);
    EXPECT_EQ(answer->faviconType(), KRTFaviconResponse::faviconTypeStored);
    std::size_t scriptedFetches = 0;
    // Each comparison adds 0 or 1. Only a lower bound is checked, so a repeated download does not
    // fail the test.
    for (const auto& served : server.requests()) scriptedFetches += served.target == "/scripted.png";
    EXPECT_GE(scriptedFetches, 1u);
    ASSERT_TRUE(lookedUp);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->iconURLString(), server.url("/scripted.png"));
}

}  // namespace
