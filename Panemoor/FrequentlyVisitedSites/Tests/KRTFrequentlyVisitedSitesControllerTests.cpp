/*
 * Drives the controller with a real history and removed-sites store in a temporary folder, and
 * with a host subclass that records what it is asked to save. A test scheduler supplies the clock
 * and holds queued work until it is run, so a test decides when computation, saving and analytics
 * happen and how much time lies between them. Some tests go through the full recomputation; others
 * call the choosing, scoring or candidate step directly. The analytics logger and the browser
 * defaults are shared by the process, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesController.h"

namespace frequently_visited_sites_tests {

using outside::Date;
using outside::URL;
using Controller = KRTFrequentlyVisitedSitesController;

// Seconds since 2001-01-01 00:00:00 UTC. The scheduler's clock starts here and items are last
// visited here, so they score with no age.
constexpr Date kStart{800000000};

// The text must parse, because the result is dereferenced unchecked.
URL url(const std::string& text) {
    return *URL::parse(text);
}

// Builds an item without recording it in the history. The visit count is the score divided by 100,
// rounded down: 500 gives 5 visits, 199 gives 1. The whole score sits in a single daily entry.
std::shared_ptr<KRTHistoryItem> item(const std::string& address, std::int32_t visitCountScore = 500) {
    return std::make_shared<KRTHistoryItem>(KRTHistoryItem::Fields{
        .url = url(address), .visitCount = visitCountScore / 100, .visitCountScore = visitCountScore,
        .lastVisit = KRTHistoryVisit(kStart, {}), .dailyVisitCountScores = {visitCountScore}});
}

// The score is a text holding the address, so a payload shows which listed site it was taken from.
struct ListedSite : KRTFrequentlyVisitedItem {
    explicit ListedSite(std::string address) : address_(std::move(address)) {}
    std::string address() const override { return address_; }
    outside::Value frequentlyVisitedSiteScore() const override { return outside::Value("score of " + address_); }
    std::string address_;
};

// The host's side: keeps what it is asked to save and answers as told.
class HostController : public Controller {
public:
    using Controller::Controller;
    std::vector<std::shared_ptr<const KRTFrequentlyVisitedItem>> frequentlyVisitedSites() override { return listed; }
    std::set<std::string> _canonicalizedFavoritesURLStringSet() override { return favorites; }
    // Records the choice before answering, so a failed save still shows what was chosen. Unless
    // the base version is asked for, the callback runs at once, inside this call; with the base
    // version `saveSucceeds` has no effect.
    void _saveFrequentlyVisitedSites(const Candidates& chosen, std::function<void(bool)> completionHandler) override {
        saved.clear();
        for (const auto& candidate : chosen) saved.push_back(candidate.historyItem->urlString());
        if (!useBaseSave) return completionHandler(saveSucceeds);
        Controller::_saveFrequentlyVisitedSites(chosen, std::move(completionHandler));
    }

    bool useBaseSave = false;
    bool saveSucceeds = true;
    std::vector<std::shared_ptr<const KRTFrequentlyVisitedItem>> listed;
    std::set<std::string> favorites;
    std::vector<std::string> saved;
};

struct RecordingLogger : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didNavigateToFrequentlyVisitedSiteByAnyMeansWithAnalyticsPayload(
        const KRTFrequentlyVistedSiteAnalyticsPayload& payload) override {
        payloads.push_back(payload);
    }
    std::vector<KRTFrequentlyVistedSiteAnalyticsPayload> payloads;
};

class KRTFrequentlyVisitedSitesControllerTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends a test early, so neither the logger nor the defaults key
    // reaches the next test.
    ~KRTFrequentlyVisitedSitesControllerTest() override {
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        lumora_browserDefaults()->removeObject(Controller::shortenTimeToComputeDefaultsKey);
    }

    // Only the last visit gets the given attributes; the ones before it are plain. A failed
    // assertion leaves this helper only, not the test that called it.
    void visit(const std::string& address, int times = 1, KRTHistoryVisitAttributes last = {}) {
        for (int i = 0; i < times; ++i)
            ASSERT_TRUE(history->recordVisit(url(address), "", std::nullopt, i + 1 == times ? last : KRTHistoryVisitAttributes{}).ok());
    }
    // Runs the queued work to its end, so saving and any notification are over on return. The
    // answer tells whether a computation started, not whether its list was stored.
    bool recompute() {
        const bool started = controller->recomputeFrequentlyVisitedSitesIfNecessary();
        scheduler.runUntilIdle();
        return started;
    }
    // Takes the candidates by value because the controller wants a list it may change. The save
    // hook is called during the choosing, so `saved` can be read without running the scheduler.
    std::vector<std::string> choose(std::vector<KRTFrequentlyVisitedSiteCandidate> candidates) {
        controller->_updateFrequentlyVisitedSitesWithCandidates(candidates);
        return controller->saved;
    }

    // Members are built in this order and destroyed in reverse: the scheduler exists before the
    // controller gets its queue and outlives it, and the folder outlives the history and store
    // opened in it.
    outside::dispatch::TestScheduler scheduler{kStart};
    outside::testing::TemporaryDirectory folder;
    std::shared_ptr<KRTHistory> history = *KRTHistory::openInProfileFolder(folder.path() / "Profile");
    std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore> banned =
        *KRTFrequentlyVisitedSitesBannedURLStore::openAtPath(folder.path() / "Profile" / "RemovedSites.plist");
    std::shared_ptr<HostController> controller = std::make_shared<HostController>(history, banned, "profile-1");
    int changes = 0;
    // Declared after `changes`, which its callback increments, so it is destroyed first. Only
    // notifications posted for this controller count.
    outside::Subscription observation = outside::NotificationCenter::defaultCenter().addObserver(
        KRTFrequentlyVisitedSitesDidChangeNotification, controller.get(), nullptr,
        [this](const outside::Notification&) { ++changes; });
};

// The first save stamps the start time. At 299 seconds a call is refused, and at exactly 300 it
// starts, so the limit itself is enough and the refused call did not move the stamp.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, ASuccessfulSaveHoldsBackRecomputationForFiveMinutes) {
    EXPECT_TRUE(recompute());
    EXPECT_EQ(changes, 1);
    scheduler.advance(std::chrono::seconds(299));
    EXPECT_FALSE(recompute());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(recompute());
    EXPECT_EQ(changes, 2);
    // No time has passed since the second stamp, so only the clearing lets the next call start.
    controller->clearFrequentlyVisitedSites();
    EXPECT_TRUE(recompute());
}

// Covers the base save and a host that answers false. The clock stands still, so the second call
// of each round would be refused had the first one left a stamp.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, AFailedSaveStampsNothingAndPostsNothing) {
    for (bool base : {true, false}) {
        controller->useBaseSave = base;
        controller->saveSucceeds = false;
        EXPECT_TRUE(recompute());
        EXPECT_TRUE(recompute());
    }
    EXPECT_EQ(changes, 0);
}

// With the key set, an internal install has an interval of 0 and starts again at the same instant;
// elsewhere the key is ignored and 300 seconds still apply.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, TheShortenedIntervalCountsOnlyOnInternalInstalls) {
    lumora_browserDefaults()->setBool(true, Controller::shortenTimeToComputeDefaultsKey);
    EXPECT_TRUE(recompute());
    EXPECT_EQ(recompute(), KRTFeatureAvailability::isInternalInstall());
    EXPECT_EQ(controller->_minimumTimeIntervalBetweenFrequentlyVisitedSiteComputations(),
              KRTFeatureAvailability::isInternalInstall() ? 0 : 300);
}

// Scores rise from 0 to 19 in list order, so having site19 in front shows that the choice goes by
// score and not by position. The second list has twenty pages on one host, of which only the
// highest scored remains.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, AtMostTwelveSitesAndOnePerHostAreChosen) {
    std::vector<KRTFrequentlyVisitedSiteCandidate> distinct, oneHost;
    for (int i = 0; i < 20; ++i) {
        distinct.push_back({item("https://site" + std::to_string(i) + ".example/"), static_cast<float>(i)});
        oneHost.push_back({item("https://www.one.example/page" + std::to_string(i)), static_cast<float>(i)});
    }
    const auto chosen = choose(distinct);
    ASSERT_EQ(chosen.size(), 12u);
    EXPECT_EQ(chosen.front(), "https://site19.example/");
    EXPECT_EQ(choose(oneHost), (std::vector<std::string>{"https://www.one.example/page19"}));
}

TEST_F(KRTFrequentlyVisitedSitesControllerTest, AFavoriteIsSkippedWithoutTakingItsHost) {
    controller->favorites = {"https://news.example"};
    EXPECT_EQ(choose({{item("https://www.news.example/"), 9}, {item("https://news.example/sport"), 5},
                      {item("ftp://files.example/"), 4}, {item("https://other.example/"), 1}}),
              (std::vector<std::string>{"https://news.example/sport", "https://other.example/"}));
}

// A visit is worth 100 in the visit count score, so a minimum of 2 visits asks for 200: 199 scores
// 0, and 200 is just enough.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, AVisitCountScoreBelowTheThresholdScoresNothing) {
    EXPECT_EQ(Controller::scoreForHistoryItem(*item("https://a.example/", 199), kStart.secondsSinceReferenceDate, 2), 0);
    EXPECT_GT(Controller::scoreForHistoryItem(*item("https://a.example/", 200), kStart.secondsSinceReferenceDate, 2), 0);
}

// Every address gets three visits, so their number cannot explain a difference. For the posted,
// failed and moved pages only the last visit is at fault, and that is enough to exclude them.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, OnlyCleanWebVisitsThatAreNotRemovedBecomeCandidates) {
    visit("https://kept.example/", 3);
    visit("https://posted.example/", 3, {.wasHTTPNonGet = true});
    visit("https://failed.example/", 3, {.wasFailure = true});
    visit("http://moved.example/", 3, {.redirectDestination = url("https://moved.example/")});
    visit("ftp://files.example/", 3);
    visit("https://removed.example/a", 3);
    visit("https://removed.example/b/", 3);
    ASSERT_TRUE(banned->addURLString("https://removed.example/a").ok());
    // Removed without the final slash that the visited address has. The page stays a candidate, so
    // the two spellings count as different sites here.
    ASSERT_TRUE(banned->addURLString("https://removed.example/b").ok());
    std::vector<std::string> candidates;
    for (const auto& candidate : controller->_computeFrequentlyVisitedSiteCandidates())
        candidates.push_back(candidate.historyItem->urlString());
    EXPECT_EQ(candidates, (std::vector<std::string>{"https://kept.example/", "https://removed.example/b/"}));
    // Removed sites stay removed for the next run.
    EXPECT_TRUE((*KRTFrequentlyVisitedSitesBannedURLStore::openAtPath(folder.path() / "Profile" / "RemovedSites.plist"))
                    ->containsURLString("https://removed.example/a"));
}

// The clock does not move between the pass and the single scoring, which is why the floats can be
// compared exactly. The host is expected in lower case, with port and query kept, and one visit is
// enough to become a candidate with a positive score.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, APassScoresEachCandidateAsItsOwnScoreDoes) {
    visit("https://front.example/", 3);
    visit("https://deep.example/a/b/c", 3);
    visit("https://WWW.Mixed.example:8443/x?y=1", 5);
    visit("https://once.example/", 1);
    const auto candidates = controller->_computeFrequentlyVisitedSiteCandidates();
    std::vector<std::string> addresses;
    for (const auto& candidate : candidates) {
        addresses.push_back(candidate.historyItem->urlString());
        EXPECT_GT(candidate.score, 0) << addresses.back();
        EXPECT_EQ(candidate.score, controller->_scoreForHistoryItem(*candidate.historyItem)) << addresses.back();
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://front.example/", "https://deep.example/a/b/c",
                                                   "https://www.mixed.example:8443/x?y=1", "https://once.example/"}));
    // The same visits on a deeper page score less.
    ASSERT_EQ(candidates.size(), 4u);
    // Both pages have three visits at the same instant, so only the address can make the
    // difference.
    EXPECT_LT(candidates[1].score, candidates[0].score);
}

// Positions count from 0, so the third site reports 2. The ftp site is listed but reports nothing,
// and the last address is not listed at all, which leaves one payload.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, ANavigationToAListedSiteReportsItsPosition) {
    auto logger = std::make_shared<RecordingLogger>();
    KRTAnalyticsLogger::setSharedLogger(logger);
    visit("https://c.example/");
    for (const char* address : {"https://a.example/", "https://b.example/", "https://c.example/", "ftp://d.example/"})
        controller->listed.push_back(std::make_shared<ListedSite>(address));
    for (const char* address : {"https://c.example/", "ftp://d.example/", "https://elsewhere.example/"})
        controller->sendAnalyticsIfNecessaryForURLNavigation(url(address));
    // Emptied before the queued work runs: the report must rest on the list as it was at the time
    // of the navigation.
    controller->listed.clear();
    scheduler.runUntilIdle();
    ASSERT_EQ(logger->payloads.size(), 1u);
    EXPECT_EQ(logger->payloads[0].position, 2);
    EXPECT_EQ(logger->payloads[0].lastVisitedDate, history->itemForURL(url("https://c.example/"))->lastVisitedDate());
    EXPECT_EQ(logger->payloads[0].frequentlyVisitedSiteScore, outside::Value("score of https://c.example/"));
}

// The date 10 is ten seconds after the start of 2001. The expected score is computed for the
// scheduler's current time, which the text also prints as its interval. There are no weekly
// scores, so that line ends right after its colon and space.
TEST_F(KRTFrequentlyVisitedSitesControllerTest, TheDiagnosticTextListsTheVisitDataAndScore) {
    auto scored = std::make_shared<KRTHistoryItem>(KRTHistoryItem::Fields{
        .url = url("https://a.example/"), .visitCount = 3, .visitCountScore = 300,
        .lastVisit = KRTHistoryVisit(Date{10}, {}), .dailyVisitCountScores = {100, 0, 200}});
    const float score = Controller::scoreForHistoryItem(*scored, kStart.secondsSinceReferenceDate, 1);
    char scoreText[64];
    std::snprintf(scoreText, sizeof scoreText, "%f", static_cast<double>(score));
    EXPECT_EQ(Controller::descriptionOfFrequentlyVisitedSiteFromHistoryItem(*scored),
              "Total visits: 3\nVisit count score: 300\nLast visited: 2001-01-01 00:00:10 +0000\n"
              "Score time interval: 800000000.000000\nScore: " +
                  std::string(scoreText) +
                  "\n\n"
                  "Daily visit count scores: 100 0 200\nWeekly visit count scores: \n\n");
}

TEST_F(KRTFrequentlyVisitedSitesControllerTest, TheFeedbackLinkCarriesTheSitesOnInternalInstallsOnly) {
    const auto link = Controller::newSnagboardProblemURLWithInformationForProblematicFrequentlyVisitedSite(
        "Total visits: 1\n", "Total visits: 2\n", "profile-1");
    if (!KRTFeatureAvailability::shouldShowInternalUI()) {
        EXPECT_FALSE(link);
        return;
    }
    ASSERT_TRUE(link);
    // The link is percent-encoded, so it is decoded before its spaces and line breaks are
    // compared. A failed decoding gives an empty text, which fails the checks below instead of
    // crashing.
    const std::string text = outside::percentDecode(link->absoluteString()).value_or("");
    EXPECT_TRUE(text.starts_with("lumora-internal-feedback:new-report?component=Lumora Start Page (HalvoOS)&")) << text;
    EXPECT_NE(text.find("Frequently Visited Sites: <add description>"), std::string::npos);
    EXPECT_NE(text.find("Profile identifier: profile-1\n"), std::string::npos);
    EXPECT_NE(text.find("* DIAGNOSTIC INFORMATION FOR PROBLEMATIC SITE\nTotal visits: 1\n* DIAGNOSTIC INFORMATION FOR ALL SITES\nTotal visits: 2\n"),
              std::string::npos);
}

}  // namespace frequently_visited_sites_tests
