// The host's web extensions in the real engine: an unpacked extension loaded at start sees the
// host's page as a tab (its tabs.onUpdated listener marks the page with the tab it saw), the
// host's view of its tab and window reaches the engine's extension controller, old storage is
// migrated at start, and the exporter writes the enabled extension. One browser.
#include <gtest/gtest.h>

#include <fstream>

#include "Hosts/Browser/BrowserExtensions.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Extensions/KRTWebExtensionSQLiteStoreMigrator.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using namespace std::chrono_literals;

namespace {

void writeBrowserExtensionFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(BrowserExtensions, AnUnpackedExtensionSeesTheHostsPageAsATab) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<!doctype html><html><head><title>Host page</title></head><body>host</body></html>";
    server.setResponse("/", page);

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

    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "watcher"}},
                                                             outside::webengine::WebsiteDataStore::persistentDataStore(dir / "profile" / "WebsiteData"));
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

    // The exporter writes the enabled extension.
    std::optional<std::optional<outside::Error>> exported;
    extensions->exportExtensions(dir / "export.json", [&](std::optional<outside::Error> error) { exported = error; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return exported.has_value(); }, 30s));
    EXPECT_FALSE(*exported);
    auto document = outside::readFile(dir / "export.json", 1 << 20);
    ASSERT_TRUE(document);
    EXPECT_NE(std::string(document->begin(), document->end()).find("Tab Watcher"), std::string::npos);

    view.reset();
    extensions.reset();
    scheduler.runUntilIdle();
    outside::webengine::setChromiumExtensionsEnabled(false);
}

TEST(BrowserExtensions, AFolderWithoutAnExtensionIsRefusedAtStart) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "empty");
    auto started = lumora::browser::BrowserExtensions::start({dir / "profile", {dir / "empty"}}, nullptr);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().localizedDescription().find("No web extension"), std::string::npos);
    outside::webengine::setChromiumExtensionsEnabled(false);
}

}  // namespace
