#include <gtest/gtest.h>

#include <tuple>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/AppHighlight.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/StartPage/KRTSystemNoteTakingController.h"

namespace {

namespace desktop = outside::desktop;

// Answers a fetch at once with whatever contexts and error the test has set, and records the
// activities and links it was given.
class ScriptedLinkContextClient : public desktop::LinkContextClient {
public:
    void fetchLinkContextsForUserActivity(const desktop::UserActivity& activity, FetchCompletion completion) override {
        fetchedActivities.push_back(activity);
        // Contexts and error are passed on together, so a test can set an error without first
        // clearing the contexts.
        completion(contexts, error);
    }
    bool canCreateContextualLinks() const override { return true; }
    void createAndShowContextualLink(const desktop::UserActivity& activity, const outside::Data& preview, bool preferNewDocument,
                                     std::function<void(std::optional<outside::Error>)> completion) override {
        // The link is recorded before the completion reports success, so it is already visible to
        // code that runs from the completion.
        shown.push_back({activity, preview, preferNewDocument});
        completion(std::nullopt);
    }
    struct Shown {
        desktop::UserActivity activity;
        outside::Data preview;
        bool preferNewDocument;
    };
    std::optional<std::vector<outside::Value::Dictionary>> contexts;
    std::optional<outside::Error> error;
    std::vector<desktop::UserActivity> fetchedActivities;
    std::vector<Shown> shown;
};

class ScriptedActivationObserver : public desktop::NotesActivationObserver {
public:
    bool isNotesVisible() const override { return false; }
};

// Returns the same client on every request, so a test can inspect the one the controller uses.
// Setting the client to null plays a service that cannot supply one.
class ScriptedNoteTakingService : public desktop::NoteTakingService {
public:
    bool isDeviceEligible() const override { return eligible; }
    std::shared_ptr<desktop::LinkContextClient> makeLinkContextClient() override { return client; }
    std::shared_ptr<desktop::NotesActivationObserver> makeActivationObserver(std::function<void(bool)> handler) override {
        // Kept so that a test can announce the note window's visibility itself by calling the
        // handler. It is empty until a controller has asked for an observer.
        visibilityHandler = std::move(handler);
        return std::make_shared<ScriptedActivationObserver>();
    }
    bool eligible = true;
    std::shared_ptr<ScriptedLinkContextClient> client = std::make_shared<ScriptedLinkContextClient>();
    std::function<void(bool)> visibilityHandler;
};

// Counts requests to add a highlight and collects previews. It answers an add request at once with
// the activity it was given, which lets a test check that the same pointer comes back.
struct NoteTakingRecordingDelegate : KRTSystemNoteTakingControllerDelegate {
    void noteTakingControllerAddHighlightForUserActivity(KRTSystemNoteTakingController&, const KRTUserActivityPtr& activity,
                                                         AddHighlightCompletion completion) override {
        ++addRequests;
        completion(activity, std::nullopt);
    }
    void notifyAddedLinkPreviewMetadata(const outside::Data& preview, const KRTUserActivityPtr&,
                                        const std::shared_ptr<outside::webengine::WebView>&) override {
        previews.push_back(preview);
    }
    bool isNoteTakingControllerSupportedInPrivateBrowsing(KRTSystemNoteTakingController&) override { return allowsPrivateBrowsing; }
    int addRequests = 0;
    std::vector<outside::Data> previews;
    bool allowsPrivateBrowsing = false;
};

class KRTSystemNoteTakingControllerTest : public ::testing::Test {
protected:
    void SetUp() override { desktop::NoteTakingService::setShared(service); }
    void TearDown() override { desktop::NoteTakingService::setShared(nullptr); }

    // Link context info and canonical URL are left unset, so a test that finds one knows that the
    // controller put it there.
    KRTUserActivityPtr activity(const std::string& url) {
        auto made = std::make_shared<desktop::UserActivity>();
        made->webpageURL = outside::URL::parse(url);
        return made;
    }

    // Work queued by the controller runs when a test drives this scheduler, so results are checked
    // after runUntilIdle.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedNoteTakingService> service = std::make_shared<ScriptedNoteTakingService>();
    std::shared_ptr<NoteTakingRecordingDelegate> delegate = std::make_shared<NoteTakingRecordingDelegate>();
};

TEST_F(KRTSystemNoteTakingControllerTest, ThereIsNoControllerWithoutAnEligibleServiceAndClient) {
    EXPECT_NE(KRTSystemNoteTakingController::make(), nullptr);
    service->eligible = false;
    EXPECT_EQ(KRTSystemNoteTakingController::make(), nullptr);
    // Eligibility is restored first, so that the missing client alone accounts for the next null
    // result.
    service->eligible = true;
    service->client = nullptr;
    EXPECT_EQ(KRTSystemNoteTakingController::make(), nullptr);
    desktop::NoteTakingService::setShared(nullptr);
    EXPECT_EQ(KRTSystemNoteTakingController::make(), nullptr);
}

TEST_F(KRTSystemNoteTakingControllerTest, HighlightsAreFetchedInPrivateBrowsingOnlyWhenTheDelegateAllowsIt) {
    auto controller = KRTSystemNoteTakingController::make();
    controller->setDelegate(delegate);
    // Two contexts, of which only the first carries data. The second must add no entry, so the
    // expected result is a list with the single item {1, 2}.
    service->client->contexts = std::vector<outside::Value::Dictionary>{{{"linkContextData", outside::Value(outside::Data{1, 2})}}, {}};
    // Outside private browsing the delegate's answer does not matter, and the first case fetches
    // although it is false. In private browsing the delegate decides: true fetches, false does
    // not.
    struct Case {
        bool privateBrowsing;
        bool allowed;
        bool fetches;
    } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
    for (const auto& c : cases) {
        delegate->allowsPrivateBrowsing = c.allowed;
        // Emptied for each case, so that the size checked below is 1 or 0 for this case alone.
        service->client->fetchedActivities.clear();
        int answers = 0;
        std::optional<std::vector<outside::Data>> highlights;
        controller->fetchHighlightsForUserActivity(activity("https://a.test/"), c.privateBrowsing, [&](auto given, auto error) {
            ++answers;
            highlights = given;
            EXPECT_FALSE(error);
        });
        scheduler.runUntilIdle();
        // A refused fetch is still answered, exactly once, with neither highlights nor an error. A
        // caller waiting for the completion is not left hanging.
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(service->client->fetchedActivities.size(), c.fetches ? 1u : 0u);
        EXPECT_EQ(highlights, c.fetches ? std::optional(std::vector<outside::Data>{{1, 2}}) : std::nullopt);
    }

    // No activity: answered with nothing, and nothing is asked.
    service->client->fetchedActivities.clear();
    int emptyAnswers = 0;
    controller->fetchHighlightsForUserActivity(nullptr, false, [&](auto given, auto error) {
        ++emptyAnswers;
        EXPECT_FALSE(given);
        EXPECT_FALSE(error);
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(emptyAnswers, 1);
    EXPECT_TRUE(service->client->fetchedActivities.empty());

    // The contexts from above are still set, so this also shows that an error reaches the caller
    // when the client supplies both.
    service->client->error = outside::Error("notes", 3);
    std::optional<outside::Error> failure;
    controller->fetchHighlightsForUserActivity(activity("https://a.test/"), false, [&](auto, auto error) { failure = error; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 3);
}

TEST_F(KRTSystemNoteTakingControllerTest, ACanonicalURLIsSetOnlyForTheExactPageURLItWasCachedFor) {
    auto controller = KRTSystemNoteTakingController::make();
    // Caching an absent canonical URL leaves nothing to insert for this page.
    controller->cacheCanonicalURL(std::nullopt, *outside::URL::parse("https://a.test/page?x=1"));
    auto first = activity("https://a.test/page?x=1");
    controller->insertCanonicalURLIfAvailableForUserActivity(first);
    EXPECT_FALSE(first->canonicalURL);

    controller->cacheCanonicalURL(outside::URL::parse("https://a.test/page"), *outside::URL::parse("https://a.test/page?x=1"));
    // The same activity is used again, so the URL found now must come from the entry cached just
    // above.
    controller->insertCanonicalURLIfAvailableForUserActivity(first);
    EXPECT_EQ(first->canonicalURL, outside::URL::parse("https://a.test/page"));
    // Differs from the cached page in the query alone, x=2 instead of x=1. The lookup compares the
    // whole URL, so nothing is found.
    auto other = activity("https://a.test/page?x=2");
    controller->insertCanonicalURLIfAvailableForUserActivity(other);
    EXPECT_FALSE(other->canonicalURL);

    // The cache holds no more than its cost allows: old entries go first.
    for (int i = 0; i < 40; ++i) {
        // Forty more entries push out the one for page?x=1, while the newest, p39, must survive.
        // The test fixes no exact capacity, just that it is reached within these additions.
        controller->cacheCanonicalURL(outside::URL::parse("https://a.test/c" + std::to_string(i)),
                                      *outside::URL::parse("https://a.test/p" + std::to_string(i)));
    }
    auto evicted = activity("https://a.test/page?x=1");
    controller->insertCanonicalURLIfAvailableForUserActivity(evicted);
    EXPECT_FALSE(evicted->canonicalURL);
    auto kept = activity("https://a.test/p39");
    controller->insertCanonicalURLIfAvailableForUserActivity(kept);
    EXPECT_EQ(kept->canonicalURL, outside::URL::parse("https://a.test/c39"));
}

// The first call passes true as its fifth argument and ends at the delegate; the second passes
// false there and ends at the link client. The checks also prove the opposite side untouched, by
// an empty list or an unchanged count.
TEST_F(KRTSystemNoteTakingControllerTest, ASavedHighlightGoesToTheDelegateOrToTheServiceByWhereItStarted) {
    auto controller = KRTSystemNoteTakingController::make();
    controller->setDelegate(delegate);
    auto page = activity("https://a.test/");
    controller->saveHighlightsData(outside::Data{9}, std::string("quoted"), nullptr, true, true, nullptr, page);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->previews.size(), 1u);
    EXPECT_TRUE(service->client->shown.empty());
    // The activity passed in is changed in place: its link context now carries the highlight data.
    // The assertion comes first because the next line reads through the optional.
    ASSERT_TRUE(page->linkContextInfo);
    EXPECT_EQ(page->linkContextInfo->at("linkContextData"), outside::Value(outside::Data{9}));

    controller->saveHighlightsData(std::nullopt, std::string("quoted"), nullptr, true, false, nullptr, activity("https://b.test/"));
    scheduler.runUntilIdle();
    // Still 1 from the first call, so this highlight did not go to the delegate as well.
    EXPECT_EQ(delegate->previews.size(), 1u);
    ASSERT_EQ(service->client->shown.size(), 1u);
    EXPECT_TRUE(service->client->shown[0].preferNewDocument);
    // The client receives the preview as an archive, so it has to be decoded before the quoted
    // text can be compared.
    auto preview = outside::webengine::LinkMetadata::fromArchivedData(service->client->shown[0].preview);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview.value().selectedText, "quoted");

    // Without a user activity there is nothing to link: the service is not asked.
    controller->saveHighlightsData(std::nullopt, std::string("quoted"), nullptr, false, false, nullptr, nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(service->client->shown.size(), 1u);
}

// The function under test changes the metadata it is given and returns that metadata's archive.
// Both effects are checked: the fields in place, then the archive decoded and compared with the
// whole object.
TEST(KRTSystemNoteTakingLinkMetadataFetcherTest, ThePreviewIsTheChangedMetadatasOwnArchive) {
    // Two pixels by one at four bytes each need the 8 bytes given here.
    auto pixel = outside::imaging::Image::withBitmap(outside::imaging::Bitmap{2, 1, outside::imaging::ColorModel::rgb, true, std::vector<std::uint8_t>(8, 255)});
    struct Case {
        const char* label;
        outside::imaging::ImagePtr image;
        std::optional<std::string> selectedText;
    } cases[] = {
        {"neither", nullptr, std::nullopt},
        {"text only", nullptr, std::string("a passage")},
        {"image only", pixel, std::nullopt},
        {"both", pixel, std::string("a passage")},
    };
    for (const auto& c : cases) {
        outside::webengine::LinkMetadata metadata;
        metadata.title = "Page";
        metadata.selectedText = "kept unless replaced";
        const auto preview = KRTSystemNoteTakingLinkMetadataFetcher::linkContextPreviewForMetadata(metadata, c.image, c.selectedText);
        // Without a new text the old one must stay: the cases "neither" and "image only" expect
        // "kept unless replaced", the other two "a passage".
        EXPECT_EQ(metadata.selectedText, c.selectedText.value_or("kept unless replaced")) << c.label;
        EXPECT_EQ(metadata.image.has_value(), c.image != nullptr) << c.label;
        if (metadata.image) EXPECT_EQ(metadata.image->pixelSize, (outside::imaging::Size{2, 1})) << c.label;
        // Decoding the archive and comparing it with the changed object catches an archive made
        // before the image or text was put in.
        auto decoded = outside::webengine::LinkMetadata::fromArchivedData(preview);
        ASSERT_TRUE(decoded.ok()) << c.label;
        EXPECT_EQ(decoded.value(), metadata) << c.label;
    }
}

TEST_F(KRTSystemNoteTakingControllerTest, TheNoteWindowsVisibilityIsAnnouncedOncePerChange) {
    auto controller = KRTSystemNoteTakingController::make();
    // (key, prior, the flag as read when told)
    std::vector<std::tuple<std::string, bool, bool>> announced;
    // The flag is read inside the callback, because the test is about what an observer sees at
    // that moment. A prior notice must still find the old value and the later one the new value.
    auto subscription = controller->propertyChanges().subscribe([&](const KRTNoteTakingPropertyChange& change) {
        announced.emplace_back(change.key, change.prior, controller->isNotesPIPVisible());
    });
    // Reporting the same visibility twice counts as one change, so the second call adds no
    // entries.
    service->visibilityHandler(true);
    service->visibilityHandler(true);
    // Lets the first change finish before the next one is raised.
    scheduler.runUntilIdle();
    service->visibilityHandler(false);
    scheduler.runUntilIdle();
    const std::string key = KRTNotesPIPVisibilityChangedKey;
    // Showing the window gives a prior notice that reads false, then a notice that reads true.
    // Hiding it gives a prior notice that reads true, then one that reads false. That makes four
    // entries from three handler calls.
    EXPECT_EQ(announced, (std::vector<std::tuple<std::string, bool, bool>>{
                             {key, true, false}, {key, false, true}, {key, true, true}, {key, false, false}}));
    EXPECT_FALSE(controller->isNotesPIPVisible());
}

TEST_F(KRTSystemNoteTakingControllerTest, AddingALinkAsksTheDelegateAndOnlyWebPagesTakeNotes) {
    auto controller = KRTSystemNoteTakingController::make();
    controller->setDelegate(delegate);
    KRTUserActivityPtr answered;
    auto page = activity("https://a.test/");
    // The controller passes the request to the delegate, whose answer returns the same activity,
    // so the pointer comparison below holds.
    controller->userWillAddLinkWithActivity(page, [&](auto given, auto) { answered = given; });
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->addRequests, 1);
    EXPECT_EQ(answered, page);

    // An empty dictionary is enough: what counts is that link context info is present. The
    // activity for b.test has none and gives null.
    page->linkContextInfo = outside::Value::Dictionary{};
    EXPECT_EQ(controller->userActivityForNoteTaking(page), page);
    EXPECT_EQ(controller->userActivityForNoteTaking(activity("https://b.test/")), nullptr);
    EXPECT_TRUE(KRTSystemNoteTakingController::isNoteTakingSupportedForURL(*outside::URL::parse("https://a.test/")));
    EXPECT_FALSE(KRTSystemNoteTakingController::isNoteTakingSupportedForURL(*outside::URL::parse("file:///tmp/a.html")));
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Coming back to a page from a note brings its highlight back in the page itself: the passage is
// marked and scrolled into view; an activity without highlight data leaves the page as it is.
TEST_F(KRTSystemNoteTakingControllerTest, AHighlightBroughtBackFromANoteIsMarkedAndScrolledToInThePage) {
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // The first spacer puts the passage about 4000 pixels down, well outside the 600-pixel view,
    // so that showing it needs a scroll of more than 3000. The second leaves room below, so the
    // end of the page does not cut the scroll short.
    page.body = "<p>The note starts here.</p><div style=\"height: 4000px\"></div><p id=\"kept\">Here is the passage worth keeping.</p>"
                "<div style=\"height: 4000px\"></div>";
    server.setResponse("/", page);
    outside::webengine::WebViewConfiguration configuration;
    // Keeps the page's data out of any lasting store, so runs do not affect each other.
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/"), [&](outside::Status status) { loaded = status; });
    // The load goes over a real connection, so the test waits in real time, for up to 30 seconds,
    // instead of running until idle.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(loaded->ok());
    // Asks the page for its state as one string: the marked text and whether the scroll passed
    // 3000, or "none" with the scroll position. A failed or missing answer becomes "(no answer)",
    // which matches none of the expected strings.
    const auto shown = [&] {
        std::optional<outside::Result<outside::Value>> value;
        view->evaluateJavaScript("(() => { const h = CSS.highlights.get('lumora-app-highlight'); return h ? [...h][0].toString() + '|' + (scrollY > 3000) : 'none|' + scrollY; })()",
                                 std::nullopt, outside::webengine::ContentWorld::pageWorld(), [&](auto r) { value = std::move(r); });
        // Uses EXPECT because the lambda returns a value, and GoogleTest's ASSERT macros work only
        // in functions returning void.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return value.has_value(); }, 30s));
        return value && value->ok() && (*value)->asString() ? *(*value)->asString() : std::string("(no answer)");
    };

    auto controller = KRTSystemNoteTakingController::make();
    ASSERT_TRUE(controller);
    auto plain = activity(server.url("/"));
    // The link context is present but empty, so there is no highlight to apply; the page must stay
    // unmarked and at scroll position 0.
    plain->linkContextInfo = outside::Value::Dictionary{};
    controller->applyHighlightInUserActivity(plain, view);
    EXPECT_EQ(shown(), "none|0");

    auto fromNote = activity(server.url("/"));
    // The marked text comes first, then the words before and after it on the page: "Here is the
    // passage worth keeping."
    const auto highlight = outside::webengine::AppHighlight{"passage worth", "Here is the", "keeping."}.data();
    fromNote->linkContextInfo = outside::Value::Dictionary{{KRTLinkContextDataKey, outside::Value(highlight)}};
    controller->applyHighlightInUserActivity(fromNote, view);
    std::string seen;
    // Marking and scrolling take effect some time after the call, so the page is asked repeatedly
    // until its answer changes. The last answer is kept in seen, so the check below judges the one
    // that ended the wait.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return (seen = shown()) != "none|0"; }, 30s));
    EXPECT_EQ(seen, "passage worth|true");
    view->close();
}

}  // namespace
