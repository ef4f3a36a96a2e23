// The browser's history and its start page without a window: an earlier host history carried
// over whole, and what the page shows from a profile (its sections, their rows, a hidden site
// and a hidden section staying so after a restart).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "Hosts/Browser/BrowserHistory.h"
#include "Hosts/Browser/BrowserHistoryStore.h"
#include "Hosts/Browser/BrowserStartPage.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/ForYou/KRTStartPageSuggestionsProviderBroadcaster.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/StartPage/KRTHighlightManager.h"
#include "Panemoor/WebViewHelpers/WebView/KRTManagedWebContentSettings.h"

using namespace lumora::browser;

namespace {

// Runs the history and the start page on temporary profiles and compares what they give back with
// visits whose counts and times are fixed here. The history tests open a profile directly. The
// start page tests share a fixture that fills a history, puts simple functions in place of the
// page's sources and opens pages over both. Their work is asynchronous: a test starts an action,
// runs the scheduler until its callback has come, then reads the page's content or looks through
// its view with an Inspector. A test changes the sources before it opens the page that should use
// them. This instant starts the fixture's clock and dates the carried over visits.
constexpr double kNow = 1790000000;  // seconds since the Unix epoch

std::vector<std::string> urlsOf(const std::vector<RecentVisit>& visits) {
    std::vector<std::string> urls;
    for (const auto& visit : visits) urls.push_back(visit.url);
    return urls;
}

TEST(BrowserHistory, AnEarlierHostHistoryIsCarriedOverWithEveryVisit) {
    outside::testing::TemporaryDirectory dir;
    const auto profile = dir / "profile";
    // Five visits to three addresses, listed oldest first. One address is visited three times
    // under two titles, one holds quotes and SQL that must arrive as plain data, and one has an
    // empty title.
    const std::vector<Visit> earlier = {
        {"https://a.test/", "A", kNow - 50}, {"https://b.test/'); DROP TABLE visits; --", "B \"quoted\"", kNow - 40},
        {"https://a.test/", "A again", kNow - 30}, {"http://127.0.0.1:8080/page", "", kNow - 20}, {"https://a.test/", "A", kNow - 10}};
    {
        // The block ends this handle on the earlier store before the history is opened on the same
        // profile.
        auto store = BrowserHistoryStore::open(profile);
        ASSERT_TRUE(store.ok());
        for (const auto& visit : earlier) ASSERT_TRUE((*store)->recordVisit(visit).ok());
    }
    // What a carrying over stopped half way left beside it.
    std::filesystem::create_directories(profile / "History.db.carrying-over");
    // The leftover is plain text and no database, so an opening that tried to continue from it
    // would fail. The opening has to succeed in spite of it, and the directory has to be gone
    // afterwards.
    std::ofstream(profile / "History.db.carrying-over" / "History.db") << "half written";
    // The first opening carries the visits over, the second finds them already carried. If the
    // second repeated the work, the count for a.test would be 6 instead of 3.
    for (int opening = 0; opening < 2; ++opening) {
        auto history = openBrowserHistory(profile);
        ASSERT_TRUE(history.ok()) << history.error().debugDescription();
        // Items are counted by address: five visits, of which three share a.test, make 3 items.
        EXPECT_EQ((*history)->numberOfItems(), 3u) << "opening " << opening;
        auto a = (*history)->itemForURL(*outside::URL::parse("https://a.test/"));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->visitCount(), 3);
        // The visit at kNow - 30 was titled "A again" and the newest one, at kNow - 10, "A". An
        // item that kept the middle title would fail here.
        EXPECT_EQ(a->title(), "A");
        EXPECT_NEAR(a->lastVisitedDate()->unixSeconds(), kNow - 10, 0.001);
        auto recent = recentBrowserVisits(**history, 10);
        ASSERT_TRUE(recent.ok());
        EXPECT_EQ(urlsOf(*recent), (std::vector<std::string>{"https://a.test/", "http://127.0.0.1:8080/page", "https://a.test/",
                                                              "https://b.test/');%20DROP%20TABLE%20visits;%20--", "https://a.test/"}))
            << "every visit, newest first, the second opening adding none";
    }
    // The dot at the end of the searched name matters: "History.db" itself passes, while
    // "History.db.carrying-over" or another name with a further suffix fails.
    for (const auto& entry : std::filesystem::directory_iterator(profile))
        EXPECT_EQ(entry.path().filename().string().find("History.db."), std::string::npos) << "nothing set aside or left: " << entry.path();
}

TEST(BrowserHistory, RecordedVisitsAreListedNewestFirstWithTheirPagesTitles) {
    outside::testing::TemporaryDirectory dir;
    auto history = openBrowserHistory(dir / "profile");
    ASSERT_TRUE(history.ok());
    for (const char* url : {"https://a.test/", "https://b.test/", "https://a.test/"}) ASSERT_TRUE(recordFinishedVisit(**history, url, "Title").ok());
    // An address that does not parse has to be reported as an error. The listing below also shows
    // that it left no visit behind.
    EXPECT_FALSE(recordFinishedVisit(**history, "not a url", "").ok());
    // Three visits are stored and two asked for, so the limit has to drop the oldest. What remains
    // is the second visit to a.test, then the one to b.test.
    auto recent = recentBrowserVisits(**history, 2);
    ASSERT_TRUE(recent.ok());
    ASSERT_EQ(recent->size(), 2u);
    EXPECT_EQ((*recent)[0].url, "https://a.test/");
    EXPECT_EQ((*recent)[0].title, "Title");
    EXPECT_EQ((*recent)[1].url, "https://b.test/");
}

// A profile with 19 visits to four pages, and sources that answer at once from fixed values. A
// test adjusts `sources` first and calls openPage() afterwards; each call opens another page over
// the same profile and history, which is how the tests imitate a restart or a second page.
class BrowserStartPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        history = *openBrowserHistory(profile);
        // Visits made now, on the scheduler's clock.
        const std::pair<const char*, int> visits[] = {
            {"http://north.test/", 9}, {"http://south.test/news", 6}, {"http://east.test/", 3}, {"http://west.test/late", 1}};
        for (const auto& [url, times] : visits)
            for (int i = 0; i < times; ++i) ASSERT_TRUE(history->recordVisit(*outside::URL::parse(url), std::string("Page of ") + (url + 7), std::nullopt).ok());
        sources.privacyReport = [](const std::filesystem::path&, const std::shared_ptr<KRTHistory>&) {
            PrivacyReportSummary report;
            report.hasData = true;
            report.trackersPrevented = 14;
            return outside::Result<PrivacyReportSummary>(report);
        };
        sources.forYou = [](const std::shared_ptr<KRTHistory>&, const std::filesystem::path&, std::function<void(std::vector<ForYouItem>)> done) {
            done({{"Tide Tables", "http://tides.test/", "Tab Opened on “Laptop”"}});
        };
        // A tab open on another device, which the sync service brings when asked.
        sources.otherDevices = KRTCloudTabDeviceProvider::make();
        // Has to be the same name under which the devices are set below, or the page would look
        // for them under another profile.
        sources.otherDevicesProfile = "DefaultProfile";
        // The provider is captured by value as a shared pointer, so the function keeps it alive
        // and does not depend on the fixture's `sources` staying as it is.
        sources.refreshOtherDevices = [devices = sources.otherDevices](std::function<void()> done) {
            // One minute after the instant the scheduler starts from, which puts this tab ahead of
            // the visits recorded in SetUp. The item takes seconds since the reference date, not
            // since the Unix epoch, hence the conversion.
            auto tab = std::make_shared<const KRTCloudTabItem>("tab-1", *outside::URL::parse("http://ferry.test/times"), "Ferry Times",
                                                               outside::Date::fromUnixSeconds(kNow + 60).secondsSinceReferenceDate);
            devices->setSyncedRemoteCloudTabDevices("DefaultProfile", {std::make_shared<const KRTCloudTabProvider>(
                                                                          "Laptop", "Laptop", "com.zantic.computer.laptop",
                                                                          std::vector<std::shared_ptr<const KRTCloudTabItem>>{tab})});
            done();
        };
        // Answers with an error at once, so tests about other sections need no picture to be made.
        // Tests about backgrounds replace it before opening a page.
        sources.background = [](const std::filesystem::path&, int, int, std::function<void(outside::Result<StartPageBackground>)> done) {
            done(outside::Result<StartPageBackground>(outside::Error::withDescription("test", 1, "none chosen")));
        };
    }

    // The browser's own background managers behind the page.
    void useTheHostsBackgrounds(const StartPageOwner& owner = {}) {
        // Only the background functions are replaced; the privacy report, the recommendations and
        // the other device stay the fixture's. Without an owner the functions are those of the
        // profile's own page.
        const auto host = StartPageSources::host(owner);
        sources.background = host.background;
        sources.watchBackground = host.watchBackground;
        sources.offerBackground = host.offerBackground;
        sources.keepOfferedBackground = host.keepOfferedBackground;
        sources.removeBackground = host.removeBackground;
        sources.keepsBackground = host.keepsBackground;
    }
    // Returns a page whose first reload has finished, so its content can be read straight away.
    // The checks are EXPECT because gtest's ASSERT returns without a value and can't be used in a
    // function that returns one.
    std::shared_ptr<BrowserStartPage> openPage() {
        auto page = BrowserStartPage::open(profile, history, sources);
        EXPECT_TRUE(page.ok());
        bool loaded = false;
        (*page)->reload([&] { loaded = true; });
        EXPECT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(30)));
        return *page;
    }
    // An icon stored for `pageURL` in the profile's favicon store, as the browser stores one.
    void storeIcon(const std::string& pageURL) {
        auto favicons = std::make_shared<KRTFaviconProviderPersistenceController>(profile, "Favicons", outside::imaging::Size{32, 32}, false);
        bool stored = false;
        // Opening, storing and closing are chained through their callbacks, and `stored` is set
        // only by the last. A page opened after this function therefore meets a store that has
        // finished writing and closed. The icon's address is the page's with "icon.png" added, so
        // `pageURL` should end in a slash.
        favicons->openAndCheckIntegrity(false, true, false, [&](std::int64_t status) {
            // A failed ASSERT leaves only this callback. `stored` then stays false, and the wait
            // below fails as well once its 30 seconds are over.
            ASSERT_EQ(status, 0);
            favicons->setIconData(outside::imaging::encodePNG(outside::imaging::Bitmap::filled(32, 32, 200, 40, 40)), pageURL, pageURL + "icon.png",
                                  {32, 32}, false, false, [&] { favicons->closeWithCompletionHandler([&] { stored = true; }); });
        });
        ASSERT_TRUE(scheduler.runUntil([&] { return stored; }, std::chrono::seconds(30)));
    }
    static std::vector<std::string> frequentURLs(const BrowserStartPage& page) {
        std::vector<std::string> urls;
        for (const auto& site : page.content.get().frequentlyVisited) urls.push_back(site.url);
        return urls;
    }

    // Members are built in this order and destroyed in reverse. `profile` is made from `dir` and
    // must follow it; the sources and the history are let go before the directory is removed, and
    // the scheduler goes last.
    outside::dispatch::TestScheduler scheduler{outside::Date::fromUnixSeconds(kNow)};
    outside::testing::TemporaryDirectory dir;
    std::filesystem::path profile = dir / "profile";
    std::shared_ptr<KRTHistory> history;
    StartPageSources sources;
};

TEST_F(BrowserStartPageTest, ShowsTheProfilesSectionsInTheirOrderWithTheirRows) {
    // Stored before the page opens, and for one site only, so the checks below can tell a site
    // with an icon from one without.
    storeIcon("http://north.test/");
    auto page = openPage();
    const auto shown = page->content.get();
    EXPECT_EQ(shown.sections, (std::vector<std::string>{KRTStartPageSectionFrequentlyVisited, KRTStartPageSectionPrivacyReport,
                                                        KRTStartPageSectionSuggestions, KRTStartPageSectionResumeBrowsing}));
    EXPECT_EQ(frequentURLs(*page), (std::vector<std::string>{"http://north.test/", "http://south.test/news", "http://east.test/", "http://west.test/late"}))
        << "most visited first";
    ASSERT_TRUE(shown.frequentlyVisited[0].icon);
    EXPECT_EQ(shown.frequentlyVisited[0].icon->pixelWidth, 32) << "the site's stored icon";
    EXPECT_FALSE(shown.frequentlyVisited[1].icon) << "none stored for it";
    // The 19 visits count as four rows, one for each address, and the tab on the other device
    // makes the fifth.
    ASSERT_EQ(shown.recents.size(), 5u) << "the profile's pages and the other device's tab";
    EXPECT_EQ(shown.recents[0].title, "Ferry Times") << "newest first";
    EXPECT_EQ(shown.recents[0].place, "on Laptop") << "the form for a device shown with its symbol";
    EXPECT_EQ(shown.recents[1].place, "On This Computer");

    outside::ui::Inspector ui{outside::ui::Element(BrowserStartPageView{page})};
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"Frequently Visited", "the section's title"},
        {"Page of north.test/", "a frequent site by its title"},
        {"In the last 30 days, Lumora has prevented 14 trackers from profiling you.", "the privacy report's count"},
        {"Tide Tables", "a For You recommendation"},
        {"Tab Opened on “Laptop”", "why it is recommended"},
        {"Recently Viewed", "the recents' title"},
    };
    for (const auto& c : cases) EXPECT_TRUE(ui.byText(c.text)) << c.why;

    std::vector<std::string> opened;
    // Set after the view was built, so a press has to look the callback up on the page at that
    // moment, not keep what was there when the view was made.
    page->onOpenSite = [&](const std::string& url) { opened.push_back(url); };
    ASSERT_TRUE(ui.byId("FrequentSite:http://south.test/news").press());
    ASSERT_TRUE(ui.byId("Recent:http://west.test/late").press());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://south.test/news", "http://west.test/late"}));
}

TEST_F(BrowserStartPageTest, LinksSharedWithThePersonFollowTheRecommendationsAndComeAsTheyAreShared) {
    auto service = outside::linksharing::LinkSharingService::make();
    const auto shared = [](const std::string& identifier, const std::string& url) {
        return std::make_shared<const outside::linksharing::Highlight>(
            outside::linksharing::Highlight{identifier, *outside::URL::parse(url), {}, {{"message-" + identifier}}});
    };
    // Added before the manager exists, so the manager has to pick up what the service already
    // holds. The second highlight, near the end, comes while the pages are open and tests the
    // other way in.
    service->addHighlights({shared("h1", "https://www.harbour.test/boats?x=1")});
    auto highlights = KRTHighlightManager::initWithService(service, KRTManagedWebContentSettings::sharedInstance());
    auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(highlights);
    int proxies = 0;
    sources.sharedLinks = [&]() -> std::shared_ptr<KRTStartPageSuggestionsProvider> {
        ++proxies;
        return broadcaster->createSuggestionProviderProxy();
    };
    auto page = openPage();
    auto second = openPage();
    EXPECT_EQ(proxies, 2) << "each page registers a proxy of its own";
    // Shared links are not part of what a reload waits for, so a page returned by openPage() may
    // still have none and a separate wait is needed.
    ASSERT_TRUE(scheduler.runUntil([&] { return !page->content.get().sharedLinks.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(page->content.get().sharedLinks,
              (std::vector<StartPageSite>{{"https://www.harbour.test/boats?x=1", "harbour.test/boats?x=1", std::nullopt}}));
    // The wait above watches the first page alone, so the second must have heard of the link by
    // the same time.
    EXPECT_EQ(second->content.get().sharedLinks, page->content.get().sharedLinks) << "both pages hear the one highlight manager";

    outside::ui::Inspector ui{outside::ui::Element(BrowserStartPageView{page})};
    EXPECT_TRUE(ui.byText("Tide Tables")) << "the recommendations stay";
    std::vector<std::string> opened;
    page->onOpenSite = [&](const std::string& url) { opened.push_back(url); };
    ASSERT_TRUE(ui.byId("SharedLink:https://www.harbour.test/boats?x=1").press());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.harbour.test/boats?x=1"}));

    service->addHighlights({shared("h2", "https://quay.test/")});
    ASSERT_TRUE(scheduler.runUntil([&] { return page->content.get().sharedLinks.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(page->content.get().sharedLinks[1].url, "https://quay.test/");
}

TEST_F(BrowserStartPageTest, ThePrivacyReportIsFetchedAheadAsThePageOpensAndReadAnewOnALaterReload) {
    std::vector<std::string> asked;
    sources.privacyReport = [&asked](const std::filesystem::path&, const std::shared_ptr<KRTHistory>&) {
        asked.push_back("read");
        PrivacyReportSummary report;
        report.trackersPrevented = static_cast<std::int64_t>(asked.size());
        return outside::Result<PrivacyReportSummary>(report);
    };
    sources.prefetchPrivacyReport = [&asked, this](const std::filesystem::path& of, const std::shared_ptr<KRTHistory>& with) {
        EXPECT_EQ(of, profile);
        EXPECT_EQ(with, history);
        asked.push_back("prefetch");
    };
    sources.discardPrivacyReport = [&asked](const std::filesystem::path&) { asked.push_back("discard"); };
    auto page = openPage();
    // The first load reads without discarding, since a discard here would throw away the report
    // fetched ahead.
    EXPECT_EQ(asked, (std::vector<std::string>{"prefetch", "read"}));
    bool loaded = false;
    page->reload([&] { loaded = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(30)));
    // A later reload discards before it reads. In the other order, or without the discard, the
    // read could be answered with the old report.
    EXPECT_EQ(asked, (std::vector<std::string>{"prefetch", "read", "discard", "read"}));
}

TEST_F(BrowserStartPageTest, APageOpenedBesideItJoinsThePrivacyReportWhichListsItsKnownTrackers) {
    std::vector<std::string> asked;
    sources.privacyReport = [&asked](const std::filesystem::path&, const std::shared_ptr<KRTHistory>&) {
        asked.push_back("read");
        return outside::Result<PrivacyReportSummary>(PrivacyReportSummary());
    };
    sources.discardPrivacyReport = [&asked](const std::filesystem::path&) { asked.push_back("discard"); };
    sources.privacyReportPage = [&asked](const std::filesystem::path&, const std::shared_ptr<outside::webengine::WebView>&) { asked.push_back("page"); };
    sources.pageTrackers = [](const std::filesystem::path&, const std::shared_ptr<outside::webengine::WebView>&,
                              std::function<void(std::vector<std::string>)> done) {
        done(std::vector<std::string>{"adsquare.localhost", "trackmill.localhost"});
    };
    auto page = openPage();
    outside::ui::Inspector ui{outside::ui::Element(BrowserStartPageView{page})};
    EXPECT_FALSE(ui.byId("OpenPageTrackers")) << "no page opened yet";
    // Opening the page has already read the report once. Clearing the list leaves only the calls
    // that the opened page causes, which the wait below counts up to three.
    asked.clear();
    // No web view is needed, because the functions set above ignore that argument.
    page->pageWasOpened(nullptr);
    ASSERT_TRUE(scheduler.runUntil([&] { return asked.size() == 3; }, std::chrono::seconds(30)));
    // The opened page has to join the report before the old one is discarded and a new one read; a
    // read made earlier would lack that page's trackers.
    EXPECT_EQ(asked, (std::vector<std::string>{"page", "discard", "read"}));
    ui.update();
    EXPECT_TRUE(ui.byText("On the page you opened: adsquare.localhost, trackmill.localhost."));
    EXPECT_EQ(startPageOpenPageTrackersText({}), "No known trackers were met on the page you opened.");
}

TEST_F(BrowserStartPageTest, AHiddenSiteAndAHiddenSectionStayHiddenAfterARestart) {
    {
        // This page and its view end with the block. What the next page hides can then come only
        // from what was stored in the profile, as after a restart.
        auto page = openPage();
        outside::ui::Inspector ui{outside::ui::Element(BrowserStartPageView{page})};
        ASSERT_TRUE(ui.byId("HideFrequentSite:http://south.test/news").press());
        ASSERT_TRUE(ui.byId(std::string("HideSection:") + KRTStartPageSectionPrivacyReport).press());
        ui.update();
        // The hidden site is still a recent page with the same title, so its title alone may
        // remain. The check fails only if the title and the frequent site's tile are both there.
        EXPECT_FALSE(ui.byText("Page of south.test/news").exists() && ui.byId("FrequentSite:http://south.test/news").exists());
        EXPECT_FALSE(ui.byId(std::string("Section:") + KRTStartPageSectionPrivacyReport));
        EXPECT_TRUE(ui.byText("Show Privacy Report")) << "a hidden section is offered again";
    }
    auto page = openPage();
    EXPECT_EQ(frequentURLs(*page), (std::vector<std::string>{"http://north.test/", "http://east.test/", "http://west.test/late"}));
    EXPECT_EQ(page->content.get().hiddenSections, std::vector<std::string>{KRTStartPageSectionPrivacyReport});

    page->setSectionShown(KRTStartPageSectionPrivacyReport, true);
    // Opened right after the change, without running the scheduler in between: showing the section
    // again must already be stored when setSectionShown returns.
    EXPECT_EQ(openPage()->content.get().hiddenSections, std::vector<std::string>{});
}

TEST_F(BrowserStartPageTest, AnOpenPageShowsTheGeneratedBackgroundThenThePictureTheManagerStores) {
    const auto host = StartPageSources::host();
    sources.background = host.background;
    sources.watchBackground = host.watchBackground;
    auto page = openPage();
    const auto generated = page->content.get().background;
    ASSERT_TRUE(generated) << page->content.get().backgroundProblem;
    EXPECT_EQ(generated->pixelWidth, BrowserStartPage::kWindowWidth);

    // A blue picture, chosen while the page is open: the manager announces it and the page
    // shows it without being reloaded.
    const auto file = dir / "blue.png";
    const outside::Data png = *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(80, 60, 20, 40, 230));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is chosen.
    std::ofstream(file, std::ofstream::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::optional<outside::Status> chosen;
    // The choice goes to the host's function and not through the page. The page can learn of it
    // only by the watch set above.
    host.chooseBackground(profile, file, [&](outside::Status status) { chosen = std::move(status); });
    // The answer to the choice and the change on the page are separate events that may come in
    // either order, so both are awaited.
    ASSERT_TRUE(scheduler.runUntil([&] { return chosen.has_value() && page->content.get().background != generated; }, std::chrono::seconds(60)));
    ASSERT_TRUE(chosen->ok()) << chosen->error().localizedDescription();
    const auto shown = page->content.get().background;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth, BrowserStartPage::kWindowWidth);
    const std::uint8_t* middle = shown->rgba->data() + (std::size_t(shown->pixelHeight / 2) * shown->pixelWidth + shown->pixelWidth / 2) * 4;
    // Comparing blue with red, instead of with exact values, still holds if scaling or encoding
    // shifts the colours a little.
    EXPECT_GT(middle[2], middle[0]) << "the blue picture";
}

// A picture of one colour, `width` x `height`, written as a PNG file.
void writePicture(const std::filesystem::path& file, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The size is 80 by 60 for every picture; the test of an offer checks that width of 80 on the
    // thumbnail.
    const outside::Data png = *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(80, 60, red, green, blue));
    std::ofstream(file, std::ofstream::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The colour in the middle of a shown background.
const std::uint8_t* middleOf(const outside::ui::BitmapImage& shown) {
    // Rows are stored one after another with four bytes a pixel: red, green, blue, alpha. For an
    // 80 by 60 picture the middle is (30 * 80 + 40) * 4 = byte 9760. The pointer leads into the
    // picture's own buffer and is valid only as long as that buffer.
    return shown.rgba->data() + (std::size_t(shown.pixelHeight / 2) * shown.pixelWidth + shown.pixelWidth / 2) * 4;
}

TEST_F(BrowserStartPageTest, AnOfferedPictureShowsItsThumbnailAndNameIsDrawnOnceKeptAndGoesWhenRemoved) {
    useTheHostsBackgrounds();
    auto page = openPage();
    const auto generated = page->content.get().background;
    ASSERT_TRUE(generated) << page->content.get().backgroundProblem;
    EXPECT_FALSE(page->content.get().keepsBackground) << "the generated background is not offered for removal";

    // A dark blue picture whose name gives it a light luminance (0.9): kept with that one.
    const auto file = dir / "Lagoon.900.png";
    writePicture(file, 20, 40, 230);
    bool offered = false;
    page->offerBackground(file, [&] { offered = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return offered; }, std::chrono::seconds(60)));
    // A copy of the content at this moment. It doesn't follow the page, so it is read again after
    // each later action.
    auto now = page->content.get();
    ASSERT_TRUE(now.offeredBackground) << now.backgroundChoiceProblem;
    EXPECT_EQ(now.offeredBackground->pixelWidth, 80) << "the decoded picture itself";
    EXPECT_GT(middleOf(*now.offeredBackground)[2], middleOf(*now.offeredBackground)[0]);
    EXPECT_EQ(now.offeredBackgroundName, "Lagoon.900");
    EXPECT_EQ(now.background, generated) << "an offer is not kept yet";

    bool kept = false;
    page->keepOfferedBackground([&] { kept = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return kept; }, std::chrono::seconds(60)));
    now = page->content.get();
    EXPECT_EQ(now.backgroundChoiceProblem, "");
    EXPECT_FALSE(now.offeredBackground);
    ASSERT_TRUE(now.background);
    EXPECT_GT(middleOf(*now.background)[2], middleOf(*now.background)[0]) << "the blue picture is drawn";
    EXPECT_TRUE(now.keepsBackground);
    const auto appearance = StartPageBackgrounds::forProfile(profile)->startPageBackgroundManager()->appearanceForImageWithIdentifier("", nullptr);
    ASSERT_TRUE(appearance);
    EXPECT_EQ(appearance->name(), backgroundimages::appearanceNameForLuminance(0.9)) << "the offer's luminance, not the dark picture's";
    // Together with the line above, this proves that the two luminances have different appearance
    // names. If they shared one, the check above would pass whichever luminance had been used.
    EXPECT_NE(appearance->name(), backgroundimages::appearanceNameForLuminance(0.1));

    bool removed = false;
    page->removeBackground([&] { removed = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return removed; }, std::chrono::seconds(60)));
    now = page->content.get();
    EXPECT_EQ(now.backgroundChoiceProblem, "");
    ASSERT_TRUE(now.background) << now.backgroundProblem;
    // In the blue picture blue is 230 and red 20, a difference of 210. The generated background
    // may be bluish, so a difference of up to 60 is allowed.
    EXPECT_LE(middleOf(*now.background)[2], middleOf(*now.background)[0] + 60) << "the blue picture is gone";
    EXPECT_FALSE(now.keepsBackground);
}

// A tab group's start page keeps the picture offered there as the group's own: drawn there,
// not on the profile's page, and removed there, after which the group shows the profile's.
TEST_F(BrowserStartPageTest, APictureKeptOnATabGroupsPageIsTheGroupsOwnAndGoesWhenRemovedThere) {
    auto backgrounds = StartPageBackgrounds::forProfile(profile);
    auto& collection = *backgrounds->tabGroupManager()->collection();
    const std::string trip = collection.accessor().copyUUIDWithItem(collection.createTabGroup("Trip", BookmarksRootID)).value_or("");
    ASSERT_FALSE(trip.empty());
    const auto owner = backgrounds->tabGroupPage(trip);
    ASSERT_TRUE(owner.ok());
    useTheHostsBackgrounds(*owner);
    auto page = openPage();
    // The group has no picture yet, so its page shows the profile's. This copy is what the later
    // checks compare against.
    const auto profiles = page->content.get().background;
    ASSERT_TRUE(profiles) << page->content.get().backgroundProblem;
    EXPECT_FALSE(page->content.get().keepsBackground);

    const auto file = dir / "Lagoon.900.png";
    writePicture(file, 20, 40, 230);
    bool done = false;
    page->offerBackground(file, [&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(60)));
    // The same flag serves each action in turn. Left true, it would end the next wait before the
    // action had finished.
    done = false;
    page->keepOfferedBackground([&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(60)));
    auto now = page->content.get();
    EXPECT_EQ(now.backgroundChoiceProblem, "");
    ASSERT_TRUE(now.background);
    EXPECT_GT(middleOf(*now.background)[2], middleOf(*now.background)[0]) << "the group's blue picture is drawn";
    EXPECT_TRUE(now.keepsBackground);
    EXPECT_TRUE(backgrounds->startPageBackgroundManager()->hasTabGroupSpecificBackgroundImage(trip));
    // Changes the sources for the page opened next. The group's page, already open, goes on
    // working for its group, as the removal below shows.
    useTheHostsBackgrounds();
    const auto profilesNow = openPage()->content.get().background;
    ASSERT_TRUE(profilesNow);
    // The pixels are compared, since the second page has a picture object of its own.
    EXPECT_EQ(*profilesNow->rgba, *profiles->rgba) << "the profile's page keeps its own";

    done = false;
    page->removeBackground([&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(60)));
    now = page->content.get();
    EXPECT_EQ(now.backgroundChoiceProblem, "");
    ASSERT_TRUE(now.background);
    EXPECT_EQ(*now.background->rgba, *profiles->rgba) << "the profile's background again";
    EXPECT_FALSE(now.keepsBackground);
    EXPECT_FALSE(backgrounds->startPageBackgroundManager()->hasTabGroupSpecificBackgroundImage(trip));
}

TEST_F(BrowserStartPageTest, AnOfferThatCannotBeKeptSaysWhyAndKeepsWhatWasThere) {
    useTheHostsBackgrounds();
    auto page = openPage();
    const auto generated = page->content.get().background;
    ASSERT_TRUE(generated);
    // Runs one action to its end and returns the content after it. `act` receives the completion
    // callback and must hand it to the page's method; otherwise the wait runs out after 60
    // seconds.
    auto answered = [&](auto act) {
        bool done = false;
        act([&] { done = true; });
        EXPECT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(60)));
        return page->content.get();
    };
    // Nothing offered yet.
    auto now = answered([&](auto done) { page->keepOfferedBackground(done); });
    EXPECT_NE(now.backgroundChoiceProblem.find("No picture is offered"), std::string::npos) << now.backgroundChoiceProblem;
    // A damaged picture is refused, and no offer stays to be kept.
    std::ofstream(dir / "damaged.png", std::ofstream::binary) << std::string("\x89PNG\r\n\x1a\n") + std::string(64, 'x');
    now = answered([&](auto done) { page->offerBackground(dir / "damaged.png", done); });
    EXPECT_FALSE(now.offeredBackground);
    EXPECT_NE(now.backgroundChoiceProblem.find("damaged.png"), std::string::npos) << now.backgroundChoiceProblem;
    // After the refusal, keeping has to give the same answer as when nothing had been offered, and
    // the background stays as it was.
    now = answered([&](auto done) { page->keepOfferedBackground(done); });
    EXPECT_NE(now.backgroundChoiceProblem.find("No picture is offered"), std::string::npos) << now.backgroundChoiceProblem;
    EXPECT_EQ(now.background, generated);
    // Two offers in a row: the later one is what is offered and kept.
    writePicture(dir / "red.png", 230, 30, 20);
    writePicture(dir / "green.png", 20, 200, 40);
    bool first = false, second = false;
    // Both offers are made before the scheduler runs again, so the second comes while the first
    // may still be under way. The callback of the first must come too, even though its picture is
    // replaced.
    page->offerBackground(dir / "red.png", [&] { first = true; });
    page->offerBackground(dir / "green.png", [&] { second = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return first && second; }, std::chrono::seconds(60)));
    now = page->content.get();
    ASSERT_TRUE(now.offeredBackground) << now.backgroundChoiceProblem;
    EXPECT_EQ(now.offeredBackgroundName, "green");
    now = answered([&](auto done) { page->keepOfferedBackground(done); });
    ASSERT_TRUE(now.background);
    // Tells the two offers apart: the green picture has green 200 over red 20, while the red one
    // has green 30 under red 230.
    EXPECT_GT(middleOf(*now.background)[1], middleOf(*now.background)[0]) << "the green picture";
}

}  // namespace
