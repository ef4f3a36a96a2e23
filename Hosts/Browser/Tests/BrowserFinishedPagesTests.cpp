// A page the engine finished loading, as the browser keeps it beside its visit: the icon it
// declares reaches the start page's frequent site, its topic tags its history item, and its
// context is kept for page clustering. The topic is asked with the tab's text sample, taken on
// the virtual clock's seconds while the page's answers come in real time. Needs Chromium
// (skipped without it).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Moves the virtual clock a second at a time, letting the engine answer in real time between
// steps, until `done` holds; false once `seconds` have passed without it.
bool advanceUntil(outside::dispatch::TestScheduler& scheduler, const std::function<bool()>& done, int seconds) {
    for (int second = 0; second < seconds; ++second) {
        if (scheduler.runUntilRealtime(done, 500ms)) return true;
        scheduler.advance(1s);
    }
    return scheduler.runUntilRealtime(done, 500ms);
}

// The topics the history's items are tagged with.
std::vector<KRTHistoryTag> taggedTopics(outside::dispatch::TestScheduler& scheduler, KRTHistory& history) {
    std::optional<std::vector<KRTHistoryTag>> tags;
    history.fetchTopicsFromStartDate(outside::dispatch::wallNow().addingSeconds(-3600), outside::dispatch::wallNow().addingSeconds(60), 0, 1, 0,
                                     [&](std::vector<KRTHistoryTag> found, std::optional<outside::Error>) { tags = std::move(found); });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return tags.has_value(); }, 30s));
    return tags.value_or(std::vector<KRTHistoryTag>{});
}

// The almanac's page with `head` and `body`.
LoopbackHTTPServer::Response almanacPage(const std::string& head, const std::string& body) {
    LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = "<!DOCTYPE html><html><head><title>Harbor Almanac</title>" + head + "</head><body>" + body + "</body></html>";
    return page;
}

// A view of `url`, loaded; none when it did not load.
std::shared_ptr<outside::webengine::WebView> loadedView(outside::dispatch::TestScheduler& scheduler,
                                                        const outside::webengine::WebViewConfiguration& configuration, const std::string& url) {
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    std::optional<outside::Status> loaded;
    view->load(url, [&](outside::Status s) { loaded = s; });
    if (!scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) || !*loaded) return nullptr;
    return view;
}

TEST_P(BrowserFinishedPages, KeepsTheDeclaredIconForTheStartPageAndTagsThePagesTopic) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    const auto& c = GetParam();
    outside::webengine::setChromiumHeadless(true);
    // A clock of today's dates: the frequent sites are computed at the page's first showing.
    outside::dispatch::TestScheduler scheduler{outside::Date::fromUnixSeconds(1790000000)};
    LoopbackHTTPServer server;
    server.setResponse("/", almanacPage(c.head, "<h1>Tides and boats</h1>"));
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
    const std::string url = server.url("/");
    auto view = loadedView(scheduler, configuration, url);
    ASSERT_TRUE(view);
    const auto folder = KRTPageContextDataFetcher::pageContextStoreURL();
    ASSERT_TRUE(folder);
    const auto contextFile = *folder / KRTPageContextDataFetcher::pageContextFileName(url);
    std::error_code ignored;
    std::filesystem::remove(contextFile, ignored);
    ASSERT_TRUE(lumora::browser::recordFinishedVisit(*history, url, "Harbor Almanac").ok());
    pages->pageDidFinish(*view, url, "Harbor Almanac");
    bool idle = false;
    pages->whenIdle(60s, [&] { idle = true; });
    ASSERT_TRUE(advanceUntil(scheduler, [&] { return idle; }, 40));
    configuration.websiteDataStore->shutDownEngine();

    // The page's context is kept with its text, the page clustering experiment being on.
    const auto context = outside::readFile(contextFile, 1 << 20);
    ASSERT_TRUE(context) << contextFile;
    EXPECT_NE(std::string(context->begin(), context->end()).find("Tides and boats"), std::string::npos);

    const auto tags = taggedTopics(scheduler, *history);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags.front().title, "Boats") << "the page's topic as the device's context service names it";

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

struct TabSampleCase {
    const char* name;
    std::string body;
    int untaggedAt;  // virtual seconds after the page finished at which its topic is still unknown
    int taggedBy;    // and by which it is known
};

class BrowserTabTextSample : public ::testing::TestWithParam<TabSampleCase> {};

// A tab's page is sampled 2 seconds after it finished; a page short of text is tried again 2, 4
// and 6 seconds after each attempt, and the fourth sample is taken however short. The topic
// comes with the sample.
TEST_P(BrowserTabTextSample, TagsTheVisitsTopicWithTheTabsTextSample) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    const auto& c = GetParam();
    outside::webengine::setChromiumHeadless(true);
    outside::dispatch::TestScheduler scheduler{outside::Date::fromUnixSeconds(1790000000)};
    LoopbackHTTPServer server;
    server.setResponse("/", almanacPage("", c.body));
    outside::testing::TemporaryDirectory dir;
    const auto profile = dir / "profile";
    auto history = *lumora::browser::openBrowserHistory(profile);
    auto pages = lumora::browser::BrowserFinishedPages::make(profile, history);
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    const std::string url = server.url("/");
    auto view = loadedView(scheduler, configuration, url);
    ASSERT_TRUE(view);
    ASSERT_TRUE(lumora::browser::recordFinishedVisit(*history, url, "Harbor Almanac").ok());
    pages->pageDidFinish(*view, url, "Harbor Almanac");
    bool idle = false;
    pages->whenIdle(60s, [&] { idle = true; });

    ASSERT_FALSE(advanceUntil(scheduler, [&] { return idle; }, c.untaggedAt));
    EXPECT_TRUE(taggedTopics(scheduler, *history).empty()) << "no sample yet at " << c.untaggedAt << " s";
    ASSERT_TRUE(advanceUntil(scheduler, [&] { return idle; }, c.taggedBy - c.untaggedAt));
    const auto tags = taggedTopics(scheduler, *history);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags.front().title, "Boats");
    configuration.websiteDataStore->shutDownEngine();
}

std::string longParagraph() {
    std::string text = "<p style=\"margin:40px auto;width:600px\">";
    for (int i = 0; i < 40; ++i) text += "Tides turn the boats in the harbor twice a day. ";
    return text + "</p>";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BrowserTabTextSample,
    ::testing::Values(TabSampleCase{"ShortOfTextTriedFourTimes", "<h1>Tides and boats</h1>", 13, 30},
                      TabSampleCase{"LongEnoughSampledOnce", longParagraph(), 1, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
