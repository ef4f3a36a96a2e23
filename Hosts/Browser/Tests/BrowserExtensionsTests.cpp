// The host's web extensions in the real engine: an unpacked extension loaded at start sees the
// host's page as a tab (its tabs.onUpdated listener marks the page with the tab it saw), the
// host's view of its tab and window reaches the engine's extension controller, old storage is
// migrated at start, and the exporter writes the enabled extension. One browser. The site
// access prompt is driven with the view inspector, without the engine.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "Hosts/Browser/BrowserExtensions.h"
#include "Hosts/Browser/BrowserSiteAccess.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URLProtocol.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Extensions/KRTWebExtensionSQLiteStoreMigrator.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionUseRecordingLogger.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"

using namespace std::chrono_literals;

namespace {

void writeBrowserExtensionFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The host's page, "Host page", at "/".
void serveHostPage(outside::testing::LoopbackHTTPServer& server) {
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<!doctype html><html><head><title>Host page</title></head><body>host</body></html>";
    server.setResponse("/", page);
}

TEST(BrowserExtensions, AnUnpackedExtensionSeesTheHostsPageAsATab) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    serveHostPage(server);

    writeBrowserExtensionFile(dir / "watcher" / "manifest.json", R"({"manifest_version": 3, "name": "Tab Watcher", "version": "1.0",
        "permissions": ["tabs", "scripting"], "host_permissions": ["http://127.0.0.1/*"],
        "background": {"service_worker": "worker.js"}})");
    // The listeners report what they saw to the page's own server; the worker says when its
    // listeners are in place, since an event before that is not delivered to it.
    writeBrowserExtensionFile(dir / "watcher" / "worker.js", "fetch('" + server.url("/started") + "');\n" + R"(
const report = (kind, tabId, tab) => fetch(new URL('/seen?' + new URLSearchParams({kind, tab: String(tabId), url: tab.url || '', title: tab.title || ''}), tab.url));
chrome.tabs.onUpdated.addListener((tabId, info, tab) => {
  if (info.status === 'complete' && tab.url && tab.url.startsWith('http://127.0.0.1')) report('updated', tabId, tab);
});
chrome.tabs.onActivated.addListener(info => chrome.tabs.get(info.tabId, tab => {
  if (tab && tab.url && tab.url.startsWith('http://127.0.0.1')) report('activated', info.tabId, tab);
}));)");
    // Storage of the old layout, moved at start.
    writeBrowserExtensionFile(dir / "profile" / "WebExtensions" / "old.extension" / "local.db", "old storage");

    // The default profile's store in the profile folder, as lumora-browser keeps it.
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(dir / "profile" / "WebsiteData");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "watcher"}});
    ASSERT_TRUE(started) << started.error().debugDescription();
    auto extensions = *started;
    auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "profile" / "Preferences");
    ASSERT_TRUE(defaults);
    EXPECT_TRUE((*defaults)->boolForKey(KRTDidMigrateWebExtensionSQLiteStorageToWevcoreKey));

    std::optional<std::optional<outside::Error>> idle;
    extensions->whenEngineIsIdle([&](std::optional<outside::Error> error) { idle = error; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return idle.has_value(); }, 60s));
    ASSERT_FALSE(*idle) << (*idle)->debugDescription();

    // The server's requests arrive on its own thread: wait on the server, not the main queue.
    auto waitForRequest = [&](std::string_view prefix) -> std::optional<std::string> {
        const auto deadline = std::chrono::steady_clock::now() + 45s;
        for (;;) {
            auto requests = server.requests();
            for (const auto& request : requests)
                if (request.target.starts_with(prefix)) return request.target;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            server.waitForRequests(requests.size() + 1, left);
        }
    };
    ASSERT_TRUE(waitForRequest("/started"));

    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = extensions->controller()->websiteDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    extensions->attachPage(view);
    auto& engineController = *extensions->controller()->wevcoreController();
    EXPECT_EQ(engineController.activeTab(), extensions->pageTab());
    EXPECT_EQ(engineController.focusedWindow(), extensions->window());
    // The tab answers the host's translation context of the page, while the host keeps one.
    EXPECT_FALSE(extensions->pageTab()->translationContext());
    if (auto translation = KRTTranslationContext::translationContextWithWebView(view, {})) {
        extensions->setPageTranslationContext(translation);
        EXPECT_EQ(extensions->pageTab()->translationContext(), translation);
        translation.reset();
        EXPECT_FALSE(extensions->pageTab()->translationContext());
    }

    std::optional<outside::Status> loaded;
    const std::string url = server.url("/");
    view->load(url, [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(*loaded);
    extensions->pageDidFinishNavigation();

    // The listener runs when the engine reports the tab complete.
    auto seenRequest = waitForRequest("/seen?kind=updated");
    ASSERT_TRUE(seenRequest);
    const std::string& seen = *seenRequest;
    EXPECT_NE(seen.find("title=Host+page"), std::string::npos) << seen;
    EXPECT_NE(seen.find("url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(server.port())), std::string::npos) << seen;
    // The host read the page's title for its tab.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !extensions->pageTab()->tabTitle().empty(); }, 30s));
    EXPECT_EQ(extensions->pageTab()->tabTitle(), "Host page");

    // The exporter writes the enabled extensions the registry knows: not this one, which was
    // loaded from a folder for this run.
    std::optional<std::optional<outside::Error>> exported;
    extensions->exportExtensions(dir / "export.json", [&](std::optional<outside::Error> error) { exported = error; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return exported.has_value(); }, 30s));
    EXPECT_FALSE(*exported);
    auto document = outside::readFile(dir / "export.json", 1 << 20);
    ASSERT_TRUE(document);
    const std::string text(document->begin(), document->end());
    EXPECT_NE(text.find("\"extensions\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Tab Watcher"), std::string::npos) << text;

    view.reset();
    extensions.reset();
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
    scheduler.runUntilIdle();
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// Two extensions with actions: "Badger" (a red icon, a badge and colour its background sets, a
// title for the tabs it sees load, a popup page) and "Clicker" (no popup: a press reaches its
// background, which answers with a badge; a content script for the loopback pages).
void writeToolbarExtensions(const std::filesystem::path& folder) {
    auto icon = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(16, 16, 255, 0, 0));
    ASSERT_TRUE(icon);
    std::filesystem::create_directories(folder / "badger");
    std::ofstream(folder / "badger" / "icon16.png", std::ofstream::binary).write(reinterpret_cast<const char*>(icon->data()), static_cast<std::streamsize>(icon->size()));
    writeBrowserExtensionFile(folder / "badger" / "manifest.json", R"({"manifest_version": 3, "name": "Badger", "version": "1.0",
        "action": {"default_title": "Badger", "default_popup": "popup.html", "default_icon": {"16": "icon16.png"}},
        "background": {"service_worker": "background.js"}})");
    writeBrowserExtensionFile(folder / "badger" / "background.js", R"(chrome.action.setBadgeText({text: '7'});
chrome.action.setBadgeBackgroundColor({color: [0, 128, 0, 255]});
chrome.tabs.onUpdated.addListener((tabId, info) => { if (info.status === 'complete') chrome.action.setTitle({tabId, title: 'Seen'}); });)");
    writeBrowserExtensionFile(folder / "badger" / "popup.html", R"(<!doctype html><title>Badger</title><body><p>Popup of Badger</p><script src="popup.js"></script></body>)");
    writeBrowserExtensionFile(folder / "badger" / "popup.js", "document.body.dataset.extension = chrome.runtime.id;\n");
    writeBrowserExtensionFile(folder / "clicker" / "manifest.json", R"({"manifest_version": 3, "name": "Clicker", "version": "1.0",
        "action": {}, "background": {"service_worker": "background.js"},
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})");
    writeBrowserExtensionFile(folder / "clicker" / "content.js", "document.documentElement.dataset.clicker = 'here';\n");
    writeBrowserExtensionFile(folder / "clicker" / "background.js",
                              "chrome.action.onClicked.addListener(() => chrome.action.setBadgeText({text: 'on'}));\n");
}

TEST(BrowserExtensions, AToolbarItemShowsItsIconAndTheBadgeItsExtensionSetsAndAPressOpensThePopupOrReachesTheBackground) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    serveHostPage(server);
    writeToolbarExtensions(dir / "extensions");
    // The first use of a day of each extension's button and scripts reaches analytics.
    auto analytics = std::make_shared<ExtensionUseRecordingLogger>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(dir / "profile" / "WebsiteData");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "extensions" / "badger", dir / "extensions" / "clicker"}});
    ASSERT_TRUE(started) << started.error().debugDescription();
    auto extensions = *started;
    std::optional<std::optional<outside::Error>> idle;
    extensions->whenEngineIsIdle([&](std::optional<outside::Error> error) { idle = error; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return idle.has_value(); }, 60s));
    ASSERT_FALSE(*idle) << (*idle)->debugDescription();

    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = extensions->controller()->websiteDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    extensions->attachPage(view);
    std::optional<outside::Status> loaded;
    view->load("about:blank", [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(*loaded);

    std::map<std::string, std::string> identifiers;  // name -> composed identifier
    for (const auto& extension : extensions->controller()->unpackedExtensions())
        if (auto data = extensions->controller()->webExtensionForExtension(extension)) identifiers[data->displayName().value_or("")] = data->composedIdentifier();
    ASSERT_EQ(identifiers.size(), 2u);
    auto entry = [&](const std::string& name) -> std::optional<lumora::browser::BrowserToolbarEntry> {
        for (const auto& shown : extensions->siteAccess()->toolbar.get())
            if (shown.composedIdentifier == identifiers[name]) return shown;
        return std::nullopt;
    };
    // The engine tells no change: the host reads the actions again until they show it (a
    // worker still starting has nothing to read yet).
    auto refreshUntil = [&](std::function<bool()> shown) {
        const auto deadline = std::chrono::steady_clock::now() + 45s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool read = false;
            extensions->refreshToolbarActions([&] { read = true; });
            EXPECT_TRUE(scheduler.runUntilRealtime([&] { return read; }, 30s));
            if (shown()) return true;
            scheduler.runUntilRealtime([] { return false; }, 200ms);
        }
        return false;
    };
    // The badge its background set as it started; the page then loads, once the background
    // listens for it, and the title it sets for the page's tab shows.
    ASSERT_TRUE(refreshUntil([&] { return entry("Badger") && entry("Badger")->badgeText == "7"; }));
    loaded.reset();
    view->load(server.url("/"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(*loaded);
    extensions->pageDidFinishNavigation();
    ASSERT_TRUE(refreshUntil([&] { return entry("Badger")->name == "Seen"; }));
    auto badger = *entry("Badger");
    EXPECT_EQ(badger.badgeColor, 0x008000ffu);
    EXPECT_TRUE(badger.pressable);
    EXPECT_TRUE(badger.enabled);
    // The manifest's icon at the toolbar's size.
    ASSERT_TRUE(badger.icon);
    EXPECT_EQ(badger.icon->pixelWidth, lumora::browser::kBrowserToolbarIconSize);
    const auto& pixels = *badger.icon->rgba;
    const std::size_t middle = (8 * 16 + 8) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + middle, pixels.begin() + middle + 4)), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Clicker declares no icon: the extension symbol stands in.
    ASSERT_TRUE(entry("Clicker"));
    EXPECT_TRUE(entry("Clicker")->icon);
    EXPECT_TRUE(entry("Clicker")->badgeText.empty());

    outside::ui::Inspector ui(lumora::browser::BrowserSiteAccessView{extensions->siteAccess()});
    EXPECT_EQ(ui.byId("ExtensionToolbarItem:" + identifiers["Badger"]).text(), "Seen");
    EXPECT_EQ(ui.byId("ExtensionToolbarItemBadge:" + identifiers["Badger"]).text(), "7");
    EXPECT_TRUE(ui.byId("ExtensionToolbarItemIcon:" + identifiers["Badger"]));
    EXPECT_FALSE(ui.byId("ExtensionToolbarItemBadge:" + identifiers["Clicker"]));

    // A press shows the popup page, as the extension's own page; a second press puts it away.
    auto data = extensions->controller()->webExtensionForComposedIdentifier(identifiers["Badger"]);
    ASSERT_TRUE(ui.byId("ExtensionToolbarItem:" + identifiers["Badger"]).press());
    auto popup = data->toolbarItem()->popupWebView();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(data->toolbarItem()->showingExtensionPopup());
    EXPECT_EQ(data->wevcoreContext()->actionForTab(extensions->pageTab())->popupWebView(), popup);
    std::string marked;
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] {
            std::optional<std::string> answer;
            popup->evaluateJavaScript("document.body ? document.body.dataset.extension || '' : ''", std::nullopt, nullptr, [&](outside::Result<outside::Value> value) {
                answer = value && value->asString() ? *value->asString() : std::string();
            });
            scheduler.runUntilRealtime([&] { return answer.has_value(); }, 10s);
            marked = answer.value_or("");
            return !marked.empty();
        },
        30s));
    EXPECT_EQ(marked, *data->wevcoreContext()->loadedIdentifier());
    ui.update();
    EXPECT_TRUE(entry("Badger")->showingPopup);
    ASSERT_TRUE(ui.byId("ExtensionToolbarItem:" + identifiers["Badger"]).press());
    EXPECT_FALSE(data->toolbarItem()->showingExtensionPopup());
    EXPECT_FALSE(data->toolbarItem()->popupWebView());
    EXPECT_FALSE(entry("Badger")->showingPopup);
    popup.reset();

    // Clicker has no popup: its background takes the press and sets its badge.
    ASSERT_TRUE(ui.byId("ExtensionToolbarItem:" + identifiers["Clicker"]).press());
    ASSERT_TRUE(refreshUntil([&] { return entry("Clicker") && entry("Clicker")->badgeText == "on"; }));
    // It set no colour: the bar's own.
    EXPECT_FALSE(entry("Clicker")->badgeColor);
    ui.update();
    EXPECT_EQ(ui.byId("ExtensionToolbarItemBadge:" + identifiers["Clicker"]).text(), "on");
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    EXPECT_EQ(analytics->reports, (std::vector<std::string>{"script " + identifiers["Clicker"], "button " + identifiers["Badger"],
                                                            "button " + identifiers["Clicker"]}));

    view.reset();
    extensions.reset();
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
    scheduler.runUntilIdle();
    outside::webengine::setChromiumExtensionsEnabled(false);
}

TEST(BrowserSiteAccess, ThePersonsAnswerGrantsOrDeniesAndAnUnansweredRequestExpires) {
    outside::dispatch::TestScheduler scheduler{outside::Date{1000}};
    using outside::Value;
    auto data = KRTWebExtensionData::initWithManifestDictionary<lumora::browser::BrowserWebExtensionData>(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("Reader"))}, {"version", Value(std::string("1"))},
         {"action", Value(Value::Dictionary{})}},
        "com.example.Reader (T1)", outside::UUID::random());
    ASSERT_TRUE(data);
    auto access = std::make_shared<lumora::browser::BrowserSiteAccess>(60);
    data->siteAccess = access;
    access->attach(data);
    outside::ui::Inspector ui(lumora::browser::BrowserSiteAccessView{access});
    auto toolbarItem = [&] { return ui.byId("ExtensionToolbarItem:com.example.Reader (T1)").text(); };
    EXPECT_EQ(toolbarItem(), "Reader");
    EXPECT_FALSE(ui.byId("SiteAccessPrompt"));

    struct Answer {
        std::set<std::string> allowed;
        std::optional<outside::Date> expiry;
    };
    auto request = [&](std::set<std::string> urls) {
        auto answer = std::make_shared<std::optional<Answer>>();
        data->promptForAccessToURLs(urls, nullptr, [answer](std::set<std::string> allowed, std::optional<outside::Date> expiry) {
            *answer = Answer{std::move(allowed), expiry};
        });
        ui.update();
        return answer;
    };
    const auto now = outside::dispatch::wallNow();
    const double oneDay = KRTWebExtensionsController::temporarySiteAccessTimeInterval();
    struct Case {
        const char* button;
        bool allowed;
        std::optional<double> expiresIn;
    };
    const std::vector<Case> cases = {{"SiteAccessPromptAllowForOneDay", true, oneDay},
                                     {"SiteAccessPromptDontAllow", false, std::nullopt},
                                     {"SiteAccessPromptAlwaysAllow", true, outside::webengine::WebExtensionContext::distantFuture().secondsSince(now)}};
    int site = 0;
    for (const Case& c : cases) {
        const std::string one = "https://www.one" + std::to_string(site) + ".example/a", two = "https://two" + std::to_string(site) + ".example/b";
        const std::string domains = "one" + std::to_string(site) + ".example and two" + std::to_string(site) + ".example";
        ++site;
        auto answer = request({one, two});
        // The request waits on the extension and shows on its toolbar item and in the prompt.
        EXPECT_FALSE(answer->has_value());
        EXPECT_EQ(data->urlsPendingApproval(), (std::set<std::string>{one, two}));
        EXPECT_EQ(toolbarItem(), "Reader (1 waiting)");
        EXPECT_EQ(ui.byId("SiteAccessPromptTitle").text(), "“Reader” would like to access " + domains + ".") << c.button;

        ASSERT_TRUE(ui.byId(c.button).press()) << c.button;
        ASSERT_TRUE(answer->has_value()) << c.button;
        EXPECT_EQ((*answer)->allowed.size(), c.allowed ? 2u : 0u) << c.button;
        EXPECT_EQ((*answer)->expiry.has_value(), c.expiresIn.has_value()) << c.button;
        if (c.expiresIn && (*answer)->expiry) {
            EXPECT_NEAR((*answer)->expiry->secondsSince(now), *c.expiresIn, 1) << c.button;
        }
        // The answer is in the stored permissions; the request and the prompt are gone.
        EXPECT_EQ(data->permissionStateForURL(two), c.allowed ? 1 : -1) << c.button;
        EXPECT_FALSE(data->hasPendingWebsiteRequests());
        EXPECT_FALSE(ui.byId("SiteAccessPrompt"));
        EXPECT_EQ(toolbarItem(), "Reader");
    }

    // Nobody answers: after the timeout the request is answered with nothing and the prompt goes.
    auto unanswered = request({"https://late.example/"});
    scheduler.advance(std::chrono::seconds(59));
    ui.update();
    EXPECT_FALSE(unanswered->has_value());
    EXPECT_TRUE(ui.byId("SiteAccessPrompt"));
    scheduler.advance(std::chrono::seconds(1));
    ui.update();
    ASSERT_TRUE(unanswered->has_value());
    EXPECT_TRUE((*unanswered)->allowed.empty());
    EXPECT_FALSE((*unanswered)->expiry);
    EXPECT_FALSE(ui.byId("SiteAccessPrompt"));
    EXPECT_EQ(data->permissionStateForURL("https://late.example/"), -2);

    // A URL without a host is not asked about.
    auto hostless = request({"about:blank"});
    ASSERT_TRUE(hostless->has_value());
    EXPECT_TRUE((*hostless)->allowed.empty());
    EXPECT_FALSE(ui.byId("SiteAccessPrompt"));
    scheduler.runUntilIdle();
}

TEST(BrowserExtensions, AFolderWithoutAnExtensionIsRefusedAtStart) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    std::filesystem::create_directories(dir / "empty");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "empty"}});
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().localizedDescription().find("No web extension"), std::string::npos);
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// A folder whose extension this browser cannot run is refused at start with the reason.
TEST(BrowserExtensions, AnExtensionThisBrowserCannotRunIsRefusedAtStartWithItsReason) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    writeBrowserExtensionFile(dir / "newer" / "manifest.json", R"({"manifest_version": 3, "name": "Newer", "version": "1",
        "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}}})");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "newer"}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().localizedDescription(), "This extension requires Lumora 99.0 or newer.");
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// Folders are told apart by their whole path: two with one last name are two extensions, one
// named twice loads once.
TEST(BrowserExtensions, FoldersWithOneNameAreTwoExtensions) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    writeBrowserExtensionFile(dir / "a" / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "First", "version": "1"})");
    writeBrowserExtensionFile(dir / "b" / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "Second", "version": "1"})");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "a" / "ext", dir / "b" / "ext", dir / "a" / "ext"}});
    ASSERT_TRUE(started) << started.error().debugDescription();
    const auto& controller = (*started)->controller();
    std::set<std::string> names;
    for (const auto& extension : controller->unpackedExtensions()) {
        EXPECT_TRUE(controller->isExtensionLoaded(extension));
        const auto data = controller->webExtensionForExtension(extension);
        names.insert(data->displayName().value_or(""));
        // Pages of the browser's extensions are named without its controller at hand.
        EXPECT_EQ(KRTWebExtensionsController::displayNameOfWebExtensionForURL(data->baseURI() + "popup.html"), data->displayName());
    }
    EXPECT_EQ(names, (std::set<std::string>{"First", "Second"}));
    EXPECT_EQ(controller->unpackedExtensions().size(), 2u);
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// What a load through the URL loading system produced.
struct ServedExtensionFile final : outside::URLProtocolClient {
    void didReceiveResponse(const outside::URLProtocolResponse& r) override { mimeType = r.mimeType; }
    void didLoadData(const outside::Data& d) override { body.append(d.begin(), d.end()); }
    void didFinishLoading() override { finished = true; }
    void didFailWithError(const outside::Error&) override { failed = true; }
    std::optional<std::string> mimeType;
    std::string body;
    bool finished = false, failed = false;
};

// A request for an extension-scheme URL, as a page makes it, is served from the extension's
// folder through the URL translator (whose verifier leaves an unpacked extension running); a
// path out of the folder, or a host no extension runs under, is served nothing.
TEST(BrowserExtensions, AnExtensionsPagesAreServedFromItsFolderThroughTheTranslator) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    writeBrowserExtensionFile(dir / "pages" / "manifest.json", R"({"manifest_version": 3, "name": "Pages", "version": "1"})");
    writeBrowserExtensionFile(dir / "pages" / "options.html", "<p>options</p>");
    writeBrowserExtensionFile(dir / "secret.txt", "outside");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "pages"}});
    ASSERT_TRUE(started) << started.error().debugDescription();
    const auto& controller = (*started)->controller();
    ASSERT_EQ(controller->unpackedExtensions().size(), 1u);
    const auto extension = controller->unpackedExtensions().front();
    const std::string base = controller->webExtensionForExtension(extension)->baseURI();
    ASSERT_TRUE(base.starts_with("lumora-web-extension://")) << base;
    const struct {
        std::string url;
        const char* body;  // none: nothing is served
    } cases[] = {
        {base + "options.html", "<p>options</p>"},
        {base + "../secret.txt", nullptr},
        {base + "missing.html", nullptr},
        {"lumora-web-extension://00000000-0000-0000-0000-000000000000/options.html", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = outside::URL::parse(c.url);
        ASSERT_TRUE(url);
        ServedExtensionFile served;
        EXPECT_TRUE(outside::startURLProtocolLoad(outside::URLRequest(*url), served));
        EXPECT_EQ(served.finished, c.body != nullptr);
        EXPECT_EQ(served.failed, c.body == nullptr);
        if (c.body) {
            EXPECT_EQ(served.body, c.body);
            EXPECT_EQ(served.mimeType, "text/html");
        }
        scheduler.runUntilIdle();
        EXPECT_TRUE(controller->isExtensionLoaded(extension));
    }
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// A new tab or new window choice naming an extension goes when the extension's state goes for
// good; a choice naming another extension stays.
TEST(BrowserExtensions, AnExtensionGoneForGoodTakesTheNewTabChoiceNamingItWithIt) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    writeBrowserExtensionFile(dir / "tabs" / "manifest.json", R"({"manifest_version": 3, "name": "Tabs", "version": "1"})");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "tabs"}});
    ASSERT_TRUE(started) << started.error().debugDescription();
    const auto& controller = (*started)->controller();
    ASSERT_EQ(controller->unpackedExtensions().size(), 1u);
    const auto composed = controller->composedIdentifierForExtensionStateForExtension(*controller->unpackedExtensions().front());
    auto defaults = lumora_browserDefaults();
    auto& manager = controller->tabOverridePreferencesManager();
    manager.setNewTabBehaviorWithExtensionComposedIdentifier(composed, *defaults);
    manager.setNewWindowBehaviorWithExtensionComposedIdentifier(composed, *defaults);

    controller->_deleteStateForExtensionWithComposedIdentifier("com.example.Other (UNSIGNED)");
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), composed);
    EXPECT_EQ(manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults), composed);
    controller->_deleteStateForExtensionWithComposedIdentifier(composed);
    EXPECT_NE(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), composed);
    EXPECT_NE(manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults), composed);
    manager.clearNewTabBehaviorInDefaults(*defaults);
    manager.clearNewWindowBehaviorInDefaults(*defaults);
    outside::webengine::setChromiumExtensionsEnabled(false);
}

}  // namespace
