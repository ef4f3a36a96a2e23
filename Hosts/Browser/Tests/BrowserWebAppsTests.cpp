// A web app's bundle and desktop entry as the browser writes them: a site's name reaches
// neither a path nor the command the desktop runs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "Hosts/Browser/BrowserWebApps.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Desktop/DesktopEntry.h"
#include "Outside/Testing/DesktopEntryReader.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

using namespace lumora::browser;
using namespace std::chrono_literals;
using outside::testing::LoopbackHTTPServer;

namespace {

// Maps each key of a desktop entry to the values found for it, in file order. Keeping a list
// instead of the last value makes a repeated key visible: a line break that got out of a site's
// name and was followed by "Exec=" would give keys["Exec"] two elements. The first line must be
// the group header, and a later line without '=' (a blank one, say) fails the test.
std::map<std::string, std::vector<std::string>> entryKeys(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::map<std::string, std::vector<std::string>> keys;
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(file, line)) {
        // Splits at the first '=', so a value keeps any later ones: "Exec=a --b=c" gives the key
        // "Exec" and the value "a --b=c".
        auto equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        // The check above does not stop the loop. For a line without '=', npos + 1 wraps to 0, so
        // the whole line becomes both key and value and nothing throws.
        keys[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return keys;
}

}  // namespace

TEST(BrowserWebApps, ASitesNameStaysInTheNameAndNeverInAPathOrTheCommand) {
    outside::testing::TemporaryDirectory folder;
    // One name tries several places at once: "../" for the paths, a line break with an Exec key
    // for the entry's line structure, and quotes, %u, $HOME, backquotes and a final backslash for
    // the command line.
    const std::string hostile = "../../Escaped\nExec=sh -c 'touch owned' %u $HOME `id` \"x\" \\";
    auto manifest = lumora_manifestWithName(hostile, *outside::URL::parse("https://notes.example.test/start"));
    ASSERT_TRUE(manifest);
    // The program's own path has a space, a '$' and a '%f', so the Exec line needs correct quoting
    // even with no part of the site's name in it.
    WebAppPlaces places{folder / "Applications", folder / "applications", folder / "odd $dir %f" / "lumora-browser"};
    // Just the bundles' folder is made here; the folder for desktop entries is left for
    // writeWebApp to create.
    ASSERT_TRUE(outside::createDirectories(places.applications));
    auto added = writeWebApp(*manifest, places);
    ASSERT_TRUE(added) << added.error().localizedDescription();
    EXPECT_EQ(added->name, hostile);
    // The name itself comes back unchanged, line break included. What must hold is that the bundle
    // sits directly in the applications folder, under its identifier, with no "../" applied.
    EXPECT_EQ(added->bundle.parent_path(), places.applications);
    EXPECT_EQ(added->bundle.filename().string(), added->identifier);
    // rfind with position 0 can match at the start alone, so this is a prefix test: 0 when the
    // identifier begins so, npos otherwise.
    EXPECT_EQ(added->identifier.rfind("com.zantic.Lumora.WebApp.", 0), 0u);
    EXPECT_EQ(added->desktopEntry, places.desktopEntries / (added->identifier + ".desktop"));
    // Nothing else was made anywhere: one bundle, one entry.
    std::size_t made = 0;
    // The bool adds 1 for a regular file and 0 for a folder, so the folders of the bundle do not
    // count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) made += entry.is_regular_file();
    EXPECT_EQ(made, 2u);  // the Info.plist and the entry (no icon: nothing was downloaded)

    auto keys = entryKeys(added->desktopEntry);
    // operator[] inserts an empty list for a missing key, so a missing Exec shows as size 0 and a
    // second one as size 2. Both must stop the test before element 0 is read below.
    ASSERT_EQ(keys["Exec"].size(), 1u);
    ASSERT_EQ(keys["Name"].size(), 1u);
    // entryKeys does not undo escapes, so the expected value is the escaped form of the name; the
    // raw one has a line break and could not fit on one line.
    EXPECT_EQ(keys["Name"][0], outside::desktop::desktopEntryValue(hostile));
    // Reads the Exec value back into arguments and compares the whole list. Exactly three may come
    // out, with the odd program path as one of them and nothing from the site's name.
    EXPECT_EQ(outside::testing::desktopEntryExecArguments(keys["Exec"][0]), (std::vector<std::string>{places.program.string(), "--web-app", added->bundle.string()}));
    EXPECT_EQ(keys.count("Icon"), 0u);

    auto bytes = outside::readFile(added->bundle / "Contents" / "Info.plist", 1 << 20);
    ASSERT_TRUE(bytes);
    auto info = outside::plist::decode(*bytes);
    ASSERT_TRUE(info);
    // Unlike the desktop entry, the decoded property list gives the raw name back, line break and
    // quotes included.
    EXPECT_EQ(*info->find("CFBundleName")->asString(), hostile);
    EXPECT_EQ(*info->find("CFBundleIdentifier")->asString(), added->identifier);
    EXPECT_EQ(*info->find("Manifest")->find("name")->asString(), hostile);
    EXPECT_EQ(*info->find("Manifest")->find("start_url")->asString(), "https://notes.example.test/start");
}

// The same manifest is written twice into the same places, so an identifier made from the name and
// start address alone would collide and fail here.
TEST(BrowserWebApps, EachAddedWebAppIsABundleOfItsOwn) {
    outside::testing::TemporaryDirectory folder;
    WebAppPlaces places{folder / "Applications", folder / "applications", "/usr/bin/lumora-browser"};
    ASSERT_TRUE(outside::createDirectories(places.applications));
    auto manifest = lumora_manifestWithName("Notes", *outside::URL::parse("https://notes.example.test/"));
    auto first = writeWebApp(*manifest, places);
    auto second = writeWebApp(*manifest, places);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->identifier, second->identifier);
    // Both bundles are looked at after the second write, which shows that it did not replace or
    // remove the first.
    EXPECT_TRUE(std::filesystem::exists(first->bundle / "Contents" / "Info.plist"));
    EXPECT_TRUE(std::filesystem::exists(second->bundle / "Contents" / "Info.plist"));
    // An Applications folder that cannot hold the bundle (a file there) fails and leaves nothing.
    WebAppPlaces blocked{folder / "blocked", folder / "entries", "/usr/bin/lumora-browser"};
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before writeWebApp meets it.
    std::ofstream(blocked.applications) << "not a folder";
    EXPECT_FALSE(writeWebApp(*manifest, blocked));
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked.applications));
    // No entries folder may appear either; a desktop entry left here would point at a bundle that
    // does not exist.
    EXPECT_FALSE(std::filesystem::exists(blocked.desktopEntries));
}

// A page of a loopback server, loaded into a view of a store of its own, to add as a web app.
class WebAppOfAPage : public ::testing::Test {
protected:
    // Headless mode is set before the view is made. Each test gets a new non-persistent store, so
    // cookies set in one test do not show up in another.
    void SetUp() override {
        outside::webengine::setChromiumHeadless(true);
        ASSERT_TRUE(outside::createDirectories(places.applications));
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    }
    // Runs also when a test body was skipped or stopped at an ASSERT, so the engine is shut down
    // in those cases too.
    void TearDown() override { configuration.websiteDataStore->shutDownEngine(); }

    // Loads `path` of the server into the view.
    void load(const std::string& path) {
        std::optional<outside::Status> loaded;
        view->load(server.url(path), [&](outside::Status s) { loaded = s; });
        // The callback fills a local variable, so the scheduler has to run until it has answered.
        // No answer within 30 s fails here; an answer that reports an error fails on the next
        // line.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
        ASSERT_TRUE(*loaded);
    }
    // Adds the view's page as a web app.
    outside::Result<WebAppInstallation> add() {
        // Two layers: the optional tells whether the callback has come, the Result inside whether
        // adding worked.
        std::optional<outside::Result<WebAppInstallation>> added;
        addPageAsWebApp(view, places, [&](outside::Result<WebAppInstallation> result) { added = std::move(result); });
        // A timeout is turned into an ordinary error, so a caller's single check of the Result
        // covers both a failure and a missing answer.
        if (!scheduler.runUntilRealtime([&] { return added.has_value(); }, 60s))
            return outside::Error::withDescription("test", 1, "the web app was not added in time");
        return std::move(*added);
    }

    // Members are destroyed in reverse order, so the scheduler declared first outlives the server,
    // the view and the store. The folder must also stay above places, whose paths are built from
    // it.
    outside::dispatch::TestScheduler scheduler;
    LoopbackHTTPServer server;
    outside::testing::TemporaryDirectory folder;
    WebAppPlaces places{folder / "Applications", folder / "applications", "/usr/bin/lumora-browser"};
    outside::webengine::WebViewConfiguration configuration;
    outside::webengine::WebViewPtr view;
};

// A page that links no manifest becomes a web app of its title and address, with its touch icon
// (read from its head links; the mask icon left out); a later visit to a page that still links
// none leaves the stored manifest as it is.
TEST_F(WebAppOfAPage, APageWithoutAManifestIsAddedWithItsTitleAndTouchIcon) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = "<!DOCTYPE html><html><head><title>Quay Ledger</title><link rel=\"touch-icon\" href=\"/touch.png\">"
                "<link rel=\"touch-icon\" href=\"/mask.png\" mask></head><body>ledger</body></html>";
    server.setResponse("/books/", page);
    // Makes a one-colour square icon. The side length is what later tells which of the two icons
    // was stored: 180 or 512.
    auto png = [](int side, std::uint8_t red) {
        LoopbackHTTPServer::Response icon;
        icon.headers = {{"Content-Type", "image/png"}};
        auto encoded = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(side, side, red, 90, 40));
        icon.body.assign(encoded->begin(), encoded->end());
        return icon;
    };
    server.setResponse("/touch.png", png(180, 10));
    server.setResponse("/mask.png", png(512, 250));
    load("/books/");
    auto added = add();
    ASSERT_TRUE(added) << added.error().localizedDescription();
    EXPECT_EQ(added->name, "Quay Ledger");
    auto info = outside::plist::decode(*outside::readFile(added->bundle / "Contents" / "Info.plist", 1 << 20));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->find("Manifest")->find("name")->asString(), "Quay Ledger");
    EXPECT_EQ(*info->find("Manifest")->find("start_url")->asString(), server.url("/books/"));
    // find gives a null pointer for a key that is absent, which is the expected state for a page
    // that linked no manifest.
    EXPECT_EQ(info->find("WevManifestURL"), nullptr);
    EXPECT_EQ(*info->find("WevManifestIconKind")->asString(), "Touch");
    auto icon = outside::imaging::Image::withData(*outside::readFile(added->bundle / "Contents" / "Resources" / "AppIcon.png", 1 << 20));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (outside::imaging::Size{180, 180})) << "the touch icon, not the larger mask icon";

    // The page, visited again, has a new title and still no manifest.
    page.body = "<!DOCTYPE html><html><head><title>Quay Ledger Archive</title></head><body>ledger</body></html>";
    // Replaces the reply for the same path, so the second load gets the new title from the address
    // the web app was made from.
    server.setResponse("/books/", page);
    load("/books/");
    // updateWebAppManifestFromPage takes no bundle, so the one to update is named through this
    // process-wide setting. It is cleared below, once the answer has come, so that later tests do
    // not run as this web app.
    lumora_setTemplateApplicationBundlePath(added->bundle);
    std::optional<bool> updated;
    updateWebAppManifestFromPage(view, [&](bool written) { updated = written; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return updated.has_value(); }, 60s));
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    EXPECT_FALSE(*updated);
    // Compares the whole decoded list with the one read before the second visit, so the new title
    // or any other changed key would fail.
    EXPECT_EQ(*outside::plist::decode(*outside::readFile(added->bundle / "Contents" / "Info.plist", 1 << 20)), *info);
}

// A cookie the page's site set reaches the web app's own store: staged as the web app is
// added, taken in (and its staging folder removed) when the web app first makes its store.
TEST_F(WebAppOfAPage, ThePagesCookiesReachTheWebAppsStore) {
    LoopbackHTTPServer::Response page;
    // Max-Age gives the cookie an hour to live, well past the test. With no Domain attribute it
    // belongs to the exact host that set it.
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Set-Cookie", "session=signed-in; Path=/; Max-Age=3600"}};
    page.body = "<!DOCTYPE html><html><head><title>Quay Ledger</title></head><body>ledger</body></html>";
    server.setResponse("/books/", page);
    load("/books/");
    auto added = add();
    ASSERT_TRUE(added) << added.error().localizedDescription();
    auto staging = lumora_stagedCookiesDirectoryForWebApp(added->identifier);
    ASSERT_TRUE(staging);
    // Checked before the web app's store is made. Without it, the later check that the folder is
    // gone would also pass if nothing had been staged.
    ASSERT_TRUE(std::filesystem::is_directory(*staging)) << "nothing was staged";

    lumora_setTemplateApplicationBundlePath(added->bundle);
    // The store is made while the bundle path is set, since the call takes no argument that says
    // which web app it is for.
    auto store = lumora_webAppWebsiteDataStore();
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    ASSERT_TRUE(store);
    EXPECT_FALSE(std::filesystem::exists(*staging));
    std::optional<std::vector<outside::webengine::HTTPCookie>> cookies;
    store->httpCookieStore().getAllCookies([&](std::vector<outside::webengine::HTTPCookie> all) { cookies = std::move(all); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cookies.has_value(); }, 60s));
    std::vector<std::string> found;
    for (const auto& cookie : *cookies) found.push_back(cookie.name + "=" + cookie.value + " for " + cookie.domain);
    // Comparing the full list catches a missing cookie, an extra one, and a wrong value or host
    // alike.
    EXPECT_EQ(found, std::vector<std::string>{"session=signed-in for 127.0.0.1"});
    // This store is not the fixture's own, which is the one TearDown shuts down, so its engine has
    // to be stopped here.
    store->shutDownEngine();
}
