// A page the engine finished loading, as the browser keeps it beside its visit: the icon it
// declares reaches the start page's frequent site, its topic tags its history item, and its
// context is kept for page clustering. Needs Chromium (skipped without it).
#include <filesystem>

#include <gtest/gtest.h>

#include "Hosts/Browser/BrowserFinishedPages.h"
#include "Hosts/Browser/BrowserHistory.h"
#include "Hosts/Browser/BrowserStartPage.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"

using namespace std::chrono_literals;
using outside::testing::LoopbackHTTPServer;

namespace {

struct FinishedPageCase {
    const char* name;
    const char* head;  // what the page's head declares
    int iconSide;      // the served icon's side; 0: none served
    std::size_t trailingBytes;  // after the icon's picture, in its file
    bool iconShown;
};

class BrowserFinishedPages : public ::testing::TestWithParam<FinishedPageCase> {};

TEST_P(BrowserFinishedPages, KeepsTheDeclaredIconForTheStartPageAndTagsThePagesTopic) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    const auto& c = GetParam();
    outside::webengine::setChromiumHeadless(true);
    // A clock of today's dates: the frequent sites are computed at the page's first showing.
    outside::dispatch::TestScheduler scheduler{outside::Date::fromUnixSeconds(1790000000)};
    LoopbackHTTPServer server;
    LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = std::string("<!DOCTYPE html><html><head><title>Harbor Almanac</title>") + c.head + "</head><body><h1>Tides and boats</h1></body></html>";
    server.setResponse("/", page);
    if (c.iconSide > 0) {
        LoopbackHTTPServer::Response icon;
        icon.headers = {{"Content-Type", "image/png"}};
        const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(c.iconSide, c.iconSide, 200, 30, 150));
        ASSERT_TRUE(png);
        icon.body.assign(png->begin(), png->end());
        icon.body.append(c.trailingBytes, '\0');
        server.setResponse("/icon.png", icon);
    }
    outside::testing::TemporaryDirectory dir;
    const auto profile = dir / "profile";
    auto history = *lumora::browser::openBrowserHistory(profile);

    KRTFeatureAvailability::setPageClusteringExperimentEnabled(true);
    struct ExperimentSwitch {
        ~ExperimentSwitch() { KRTFeatureAvailability::setPageClusteringExperimentEnabled(false); }
    } leavesTheExperimentOff;
    auto pages = lumora::browser::BrowserFinishedPages::make(profile, history);
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    std::optional<outside::Status> loaded;
    const std::string url = server.url("/");
    view->load(url, [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(*loaded);
    const auto folder = KRTPageContextDataFetcher::pageContextStoreURL();
    ASSERT_TRUE(folder);
    const auto contextFile = *folder / KRTPageContextDataFetcher::pageContextFileName(url);
    std::error_code ignored;
    std::filesystem::remove(contextFile, ignored);
    ASSERT_TRUE(lumora::browser::recordFinishedVisit(*history, url, "Harbor Almanac").ok());
    pages->pageDidFinish(*view, url, "Harbor Almanac");
    bool idle = false;
    pages->whenIdle(30s, [&] { idle = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return idle; }, 40s));
    configuration.websiteDataStore->shutDownEngine();

    // The page's context is kept with its text, the page clustering experiment being on.
    const auto context = outside::readFile(contextFile, 1 << 20);
    ASSERT_TRUE(context) << contextFile;
    EXPECT_NE(std::string(context->begin(), context->end()).find("Tides and boats"), std::string::npos);

    std::optional<std::vector<KRTHistoryTag>> tags;
    history->fetchTopicsFromStartDate(outside::dispatch::wallNow().addingSeconds(-3600), outside::dispatch::wallNow().addingSeconds(60), 0, 1, 0,
                                      [&](std::vector<KRTHistoryTag> found, std::optional<outside::Error>) { tags = std::move(found); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return tags.has_value(); }, 30s));
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ(tags->front().title, "Boats") << "the page's topic as the device's context service names it";

    // The start page reads the icons from the store the pages write, as the browser's does.
    lumora::browser::StartPageSources sources;
    sources.faviconRequests = [pages](auto use) { pages->withFaviconRequests(std::move(use)); };
    auto start = lumora::browser::BrowserStartPage::open(profile, history, sources);
    ASSERT_TRUE(start.ok());
    bool shown = false;
    (*start)->reload([&] { shown = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return shown; }, 30s));
    const auto sites = (*start)->content.get().frequentlyVisited;
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(sites[0].icon.has_value(), c.iconShown);
    if (c.iconShown) {
        ASSERT_TRUE(sites[0].icon->isValid());
        const std::uint8_t* pixel = sites[0].icon->rgba->data();
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{200, 30, 150})) << "the page's own icon";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BrowserFinishedPages,
    ::testing::Values(FinishedPageCase{"DeclaringItsIcon", "<link rel=\"icon\" href=\"/icon.png\">", 32, 0, true},
                      FinishedPageCase{"DeclaringNoIcon", "", 32, 0, false},
                      FinishedPageCase{"DeclaringAMissingIcon", "<link rel=\"shortcut icon\" href=\"/icon.png\">", 0, 0, false},
                      FinishedPageCase{"DeclaringAnIconOfTooManyPixels", "<link rel=\"icon\" href=\"/icon.png\">", 2049, 0, false},
                      FinishedPageCase{"DeclaringAnIconFileOfTooManyBytes", "<link rel=\"icon\" href=\"/icon.png\">", 32,
                                       lumora::browser::BrowserFinishedPages::kMaximumIconBytes, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
