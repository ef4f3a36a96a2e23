/*
 * Drives the customization window's bridge, the controller behind it and the feedback reports,
 * using a real extensions database in a temporary folder. Recorders take the place of the feedback
 * service, the funnel logger and the sync notice, so a test acts through a bridge or the
 * controller and then reads what was recorded. Work that the controller puts off runs when a test
 * turns the scheduler, which is why many checks come after runUntil or runUntilIdle. The window
 * tests share one fixture whose services are installed globally and must be taken out again after
 * each test. The feedback report tests at the end need no window and build their own Feedback.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Value.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/VimbleExtensionsController/Tests/ControllerTestPeer.h"
#include "Panemoor/VimbleExtensionsController/Tests/FunnelRecordingLogger.h"
#include "Panemoor/VimbleExtensionsController/Tests/PresentingWindows.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

namespace customization_window_tests {

namespace pw = presenting_windows;
namespace ui = outside::ui;

namespace fs = std::filesystem;
namespace Window = KRTVimbleExtensionsCustomizationWindow;
using Controller = KRTVimbleExtensionsController;
using Peer = KRTVimbleExtensionsControllerTestPeer;
using Feedback = KRTVimbleExtensionFeedbackController;
using outside::dispatch::TestScheduler;

// A controller delegate with a single profile. Both authorization requests are answered yes before
// the call returns, so no test has to wait on a prompt.
struct OneProfile : KRTVimbleExtensionsControllerDelegate {
    std::shared_ptr<KRTWebExtensionsController> profile;
    explicit OneProfile(const fs::path& folder) {
        // The folder is set through a free function, not passed to the controller, so it has to be
        // in place before the controller is made on the next line.
        lumora_setBrowserSettingsDirectoryURL(folder);
        auto made = KRTWebExtensionsController::make<TestHostController<>>(defaultProfileServerID(), nullptr);
        // The extensions loaded here are bare folders with a manifest and carry no signature.
        made->allowUnsigned = true;
        profile = made;
    }
    std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(Controller&) override { return {profile}; }
    void didRequestAuthorizationForExtensionCreation(Controller&, std::function<void(bool)> done) override { done(true); }
    void didRequestAuthorizationForExtensionRefinement(Controller&, std::function<void(bool)> done) override { done(true); }
};

// The feedback service's stand-in: what it was asked to show.
struct Reports : Feedback::Service {
    struct Filed {
        Feedback::Kind kind;
        Feedback::Report report;
        // Three states matter: empty when no choice about the account goes with the report,
        // otherwise the choice itself, true or false.
        std::optional<bool> associate;
        Feedback::PresentingViewController over;
    };
    std::vector<Filed> filed;
    void report(Feedback::Kind kind, const Feedback::Report& report, std::optional<bool> associate, Feedback& controller) override {
        // The presenting view controller is read during the call because one Feedback serves many
        // reports, and a later report may be shown over something else.
        filed.push_back({kind, report, associate, controller.viewControllerForPresentation()});
    }
};

// Holds the database, the controller under test, the profile and the recorders. SetUp leaves the
// controller without an extension or a page; a test stages one with makeExtension and the peer, or
// gets the whole arrangement from loadedExtension.
class CustomizationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FunnelRecordingLogger::install(funnels);
        database = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store");
        controller = Controller::make(database);
        feedback = std::make_unique<Feedback>(database);
        // The maker hands out the fixture's own recorder, so the tests can read what was filed
        // through the same pointer.
        feedback->setServiceMaker([this] { return reports; });
        services.databaseDidChange = [this] { ++syncTold; };
        services.feedbackController = feedback.get();
        // Installed last, once the callback and the feedback pointer have been filled in.
        Window::setServicesForTesting(services);
    }
    void TearDown() override {
        // The services hold a callback on this fixture and a raw pointer to its feedback
        // controller. TearDown runs before the members are destroyed, so both are withdrawn while
        // they are still valid.
        Window::setServicesForTesting(std::nullopt);
        FunnelRecordingLogger::uninstall();
    }

    // Makes an extension and its folder on disk but adds it to neither the database nor a profile.
    // Each call gives a new UUID over the same "Tint" folder, so a second call rewrites the first
    // one's manifest.
    KRTVimbleExtensionPtr makeExtension() {
        const auto folder = database->directoryURL() / "Tint";
        fs::create_directories(folder);
        // The stream is a temporary, closed at the end of the statement, so the manifest is
        // complete on disk before anything tries to load it.
        std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})";
        return std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Tint", "Tints pages.", "",
                                                    "paintbrush", KRTVimbleExtension::Color::green, "tint pages", folder);
    }
    // A saved extension, loaded into the window's profile.
    KRTVimbleExtensionPtr loadedExtension() {
        // The record is saved first, then the controller gets its delegate, profile, page and
        // staged extension, and last comes the load, which needs a profile to load into.
        auto extension = makeExtension();
        database->addExtension(extension);
        controller->setDelegate(profiles);
        controller->configure(nullptr, profiles->profile);
        page.place(*controller, pw::Page::inWindow);
        Peer::setVimbleExtension(*controller, extension);
        bool done = false;
        controller->loadExtension(extension, false, true, [&] { done = true; });
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one. A load that times out is reported, yet the test goes on.
        EXPECT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(10)));
        return extension;
    }

    // Declared first, so it is destroyed after the controller and database whose work it runs.
    TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database;
    std::shared_ptr<Controller> controller;
    // Its initializer reads dir, so it must stay declared below it.
    std::shared_ptr<OneProfile> profiles = std::make_shared<OneProfile>(dir.path() / "profile");
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::unique_ptr<Feedback> feedback;
    Window::Services services;
    pw::PageFixture page;
    // Counts the calls to databaseDidChange.
    int syncTold = 0;
    std::vector<outside::Value::Dictionary> funnels;
};

// A fresh controller has nothing staged, and a null controller is accepted as well; both give a
// null bridge instead of a crash.
TEST_F(CustomizationWindowTest, WithoutAnExtensionThereIsNoWindow) {
    EXPECT_EQ(Window::makeBridge(controller), nullptr);
    EXPECT_EQ(Window::makeBridge(nullptr), nullptr);
}

// The browser opens the window for the platform extension object its profile lists: the store's
// record of it is staged, and its web extension data gives the website rows and whether it
// already overrides the new tab page.
TEST_F(CustomizationWindowTest, TheWindowOpensForThePlatformObjectTheProfileLists) {
    auto extension = loadedExtension();
    // The page has to exist alongside the manifest below, whose newtab entry names it.
    std::ofstream(extension->baseURL() / "new.html") << "<p>new</p>";
    std::ofstream(extension->baseURL() / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0",
        "host_permissions": ["https://news.example/*"], "chrome_url_overrides": {"newtab": "new.html"}})";
    bool done = false;
    controller->loadExtension(extension, true, false, [&] { done = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(10)));
    const auto listed = profiles->profile->extensionWithBundleIdentifier(extension->nsExtensionIdentifier());
    ASSERT_TRUE(listed);

    // A second controller on the same database starts with nothing staged, so what is checked
    // below can only have come from the show call.
    auto opener = Controller::make(database);
    opener->showExtensionCustomizationView(listed, nullptr, profiles->profile, std::nullopt, std::nullopt, false);
    // This compares pointers: the staged extension is the very object the database holds, not an
    // equal copy.
    EXPECT_EQ(opener->vimbleExtension(), extension) << "the store's record is staged";
    EXPECT_TRUE(opener->hasShownNewTabOverridePrompt()) << "it already overrides the new tab page";
    ASSERT_EQ(opener->permissionsStorage()->domainPermissions().size(), 1u);
    EXPECT_EQ(opener->permissionsStorage()->domainPermissions()[0].displayName, "news.example");
}

TEST_F(CustomizationWindowTest, ReloadingAfterAnEditWritesTheDatabaseAndTellsTheSyncAgent) {
    auto extension = loadedExtension();
    auto bridge = Window::makeBridge(controller);
    ASSERT_TRUE(bridge);
    extension->setName("Shade");
    bool returned = false;
    bridge->reloadExtensionBlock.get()([&] { returned = true; });
    // Checked before the scheduler is turned, so the completion must have run inside the block's
    // own call.
    EXPECT_TRUE(returned) << "the view is not kept waiting for the reload";
    ASSERT_TRUE(scheduler.runUntil([&] { return syncTold == 1; }, std::chrono::seconds(10)));

    // A new database controller on the same folder reads what was written. The live one shares the
    // extension object with this test and would show "Shade" even if nothing had been saved.
    KRTVimbleExtensionsDatabaseController reread(database->directoryURL());
    ASSERT_EQ(reread.extensions().size(), 1u);
    EXPECT_EQ(reread.extensions()[0]->name(), "Shade");
    // Reloaded in place: the person's enabled state is left as it was.
    // Saved, it is loaded under its generated identity only.
    EXPECT_TRUE(profiles->profile->extensionWithBundleIdentifier(extension->nsExtensionIdentifier()));
    // One folder can be known by two identities. Finding this one too would mean that the
    // extension is loaded twice.
    EXPECT_FALSE(profiles->profile->extensionWithBundleIdentifier(KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL())->identifier()));
}

// Repeats the reload through the bridge the controller builds for itself instead of the one from
// Window::makeBridge. It waits for the file on disk, not for the sync notice.
TEST_F(CustomizationWindowTest, TheControllersOwnBridgeReloadsAnEditTheSameWay) {
    auto extension = loadedExtension();
    auto bridge = Peer::makeCustomizationBridge(*controller);
    extension->setName("Shade");
    bool returned = false;
    bridge->reloadExtensionBlock.get()([&] { returned = true; });
    EXPECT_TRUE(returned);
    // Opens the database afresh on each call, so every poll sees the current state of the disk.
    // The list is returned by value and outlives the temporary controller.
    auto reread = [&] { return KRTVimbleExtensionsDatabaseController(database->directoryURL()).extensions(); };
    ASSERT_TRUE(scheduler.runUntil([&] { return reread().size() == 1 && reread()[0]->name() == "Shade"; }, std::chrono::seconds(10)))
        << "the edit is written to the database";
    // Saved, it is loaded under its generated identity only.
    EXPECT_TRUE(profiles->profile->extensionWithBundleIdentifier(extension->nsExtensionIdentifier()));
    EXPECT_FALSE(profiles->profile->extensionWithBundleIdentifier(KRTExtensionsController::unpackedExtensionAtURL(extension->baseURL())->identifier()));
}

// The reload is requested and the controller released before the scheduler gets a turn, while the
// bridge is still held. The extension was never added to the database, so an empty database shows
// that the late reload wrote nothing. The null completion must be tolerated too.
TEST_F(CustomizationWindowTest, AReloadOnceTheControllerHasGoneTouchesNothing) {
    auto extension = makeExtension();
    Peer::setVimbleExtension(*controller, extension);
    auto bridge = Window::makeBridge(controller);
    bridge->reloadExtensionBlock.get()(nullptr);
    controller.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(syncTold, 0);
    EXPECT_TRUE(database->extensions().empty());
}

TEST_F(CustomizationWindowTest, FeedbackReportsTheExtensionOverTheWindowWithTheAccountOnlyForAConcern) {
    loadedExtension();
    auto bridge = Window::makeBridge(controller);
    // 0, 1 and 2 map to like, dislike and concern, and 7 maps to nothing. Each round opens a sheet
    // first, and all four are ended although only three reports are filed, so an unknown option
    // still closes the sheet.
    for (std::int64_t option : {0, 1, 2, 7}) {
        page.viewController->window->beginSheet(ui::Element());
        bridge->reportFeedbackBlock.get()(option);
        scheduler.runUntilIdle();
    }
    ASSERT_EQ(reports->filed.size(), 3u) << "an unknown option is dropped";
    EXPECT_EQ(reports->filed[0].kind, Feedback::Kind::like);
    EXPECT_EQ(reports->filed[1].kind, Feedback::Kind::dislike);
    EXPECT_EQ(reports->filed[2].kind, Feedback::Kind::concern);
    EXPECT_FALSE(reports->filed[0].associate);
    EXPECT_FALSE(reports->filed[1].associate);
    // Compared with a filled optional because a present false and an empty one differ here: a
    // concern carries the account choice, while the two reports above carry none.
    EXPECT_EQ(reports->filed[2].associate, std::optional<bool>(false));
    EXPECT_EQ(reports->filed[2].over, page.viewController);
    EXPECT_EQ(page.viewController->window->sheetsEnded, 4);
    const auto& report = reports->filed[2].report;
    // The variant comparison also checks the kind of payload: the prompt travels as text, the
    // generated extension as the path of its folder.
    EXPECT_EQ(report.originalContent.payload, (std::variant<std::string, fs::path>(std::string("tint pages"))));
    EXPECT_EQ(report.generatedContent.payload, (std::variant<std::string, fs::path>(controller->vimbleExtension()->baseURL())));
    EXPECT_EQ(report.generatedContent.fileName, "generated_extension.txt");
    EXPECT_TRUE(report.extraContent.empty()) << "a web view without a page";
}

TEST_F(CustomizationWindowTest, FeedbackWithoutTheWindowOrForAnExtensionNotLoadedShowsNothing) {
    auto unloaded = makeExtension();
    Peer::setVimbleExtension(*controller, unloaded);
    controller->reportExtensionFeedback(2, unloaded);
    auto extension = loadedExtension();
    // Option 2 files a concern when the window is there, so an empty list shows that each of these
    // placements stops the report.
    for (auto where : {pw::Page::none, pw::Page::withoutViewController, pw::Page::notInWindow}) {
        page.place(*controller, where);
        controller->reportExtensionFeedback(2, extension);
    }
    EXPECT_TRUE(reports->filed.empty());
}

TEST_F(CustomizationWindowTest, AWebViewThatIsGoneOrShowsNoPageGivesNoAddress) {
    EXPECT_EQ(Window::webViewURL(*controller), std::nullopt) << "no web view";
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    controller->configure(view, profiles->profile);
    EXPECT_EQ(Window::webViewURL(*controller), std::nullopt) << "a web view without a page";
    view->close();
    // The test drops its own reference after the controller was configured with the view, so the
    // lookup must cope with a view that no longer exists.
    view.reset();
    EXPECT_EQ(Window::webViewURL(*controller), std::nullopt) << "the web view has gone";
}

TEST_F(CustomizationWindowTest, APersonClosingTheWindowAbandonsTheCreationUnlessItIsBeingTried) {
    // Opens a funnel, without which a dismissal would have nothing to report.
    controller->ensureCreationFunnelTracker();
    KRTVimbleExtensionsControllerTestPeer::windowDismissed(*controller, Controller::Bridge::DismissReason::programmaticTransition);
    // The programmatic dismissal comes first and must leave the funnel open, so that the person's
    // dismissal below is the one that reports it.
    EXPECT_TRUE(funnels.empty());
    KRTVimbleExtensionsControllerTestPeer::windowDismissed(*controller, Controller::Bridge::DismissReason::userInitiated);
    ASSERT_EQ(funnels.size(), 1u);
    EXPECT_EQ(*funnels[0].at("outcome").asInt64(), 1);
}

// The customization view is presented as the creation view is: a sheet on the page's window,
// whose dismissal by the person abandons a creation that is not being tried (without touching
// whether the store had results) and ends the sheets, else a window of its own that only closes.
TEST_F(CustomizationWindowTest, TheViewIsASheetOnThePagesWindowElseAWindowOfItsOwn) {
    pw::InstalledWindows windows;
    controller->showExtensionCustomizationView(true, false, std::nullopt, std::nullopt);
    EXPECT_TRUE(windows.windows->made.empty()) << "without an extension nothing is shown";
    loadedExtension();
    // The flag says whether a sheet is expected: only a page that is in a window can carry one,
    // and the other two fall back to a separate window.
    const pw::Placement cases[] = {{pw::Page::inWindow, true}, {pw::Page::notInWindow, false}, {pw::Page::none, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        funnels.clear();
        page.presentAnew(*controller, c.page, *windows.windows);
        // Set to true beforehand so that the check after the dismissal can tell an untouched value
        // from one that was reset.
        KRTVimbleExtensionsControllerTestPeer::creationFunnelTracker(*controller)->hadWareyardResults = true;
        controller->showExtensionCustomizationView(false, true, "make it blue", std::nullopt);
        auto& sheets = page.viewController->window->sheets;
        const auto content = page.shownView(*windows.windows, c.sheet);
        ASSERT_TRUE(content);
        std::optional<ui::Inspector> view(std::in_place, *content);
        auto shown = view->byType<KRTVimbleExtensionsCustomizationView>();
        ASSERT_TRUE(shown);
        // Another sheet over the page's window (the feedback form's, say) goes with it.
        if (c.sheet) page.viewController->window->beginSheet(ui::Element());
        // The view's Cancel reaches the controller through the bridge in its environment.
        bool cancelled = false;
        // Presses the first Cancel in the toolbar and no other, since a second press would dismiss
        // again.
        for (const auto& item : shown.toolbar())
            if (auto button = item.byText("Cancel"); button && !cancelled) cancelled = button.press();
        ASSERT_TRUE(cancelled);
        scheduler.runUntilIdle();
        if (c.sheet) {
            EXPECT_TRUE(sheets.empty()) << "every sheet was ended";
            ASSERT_EQ(funnels.size(), 1u);
            EXPECT_EQ(*funnels[0].at("outcome").asInt64(), 1);
            EXPECT_EQ(funnels[0].at("hadWareyardResults").asBool(), true) << "not touched";
        } else {
            EXPECT_TRUE(windows.windows->made[0]->closed);
            EXPECT_TRUE(funnels.empty());
            // Closing the separate window reported nothing, so this round's funnel is reported by
            // hand. The clear at the top of the loop keeps that record out of the next round's
            // count.
            controller->reportCreationFunnel(1, 1);
        }
    }
}

// Both http and https addresses add one extra item; a file address, about:blank and no page at all
// add none. The other parts of the report are the same in every case.
TEST(VimbleExtensionFeedbackReports, OnlyAWebPageAddsTheWebsiteItem) {
    struct Case {
        std::optional<std::string> page;
        std::size_t extra;
    } cases[] = {{"https://news.example/today", 1}, {"http://news.example/", 1}, {"file:///tmp/page.html", 0}, {"about:blank", 0}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        auto report = Feedback::makeFailedCreationReport("Paint it red", "The model service could not be reached", c.page);
        EXPECT_EQ(report.extraContent.size(), c.extra) << c.page.value_or("none");
        EXPECT_EQ(report.generatedContent.displayName, "Error Details");
        EXPECT_EQ(report.originalContent.fileName, "extension_prompt.txt");
        ASSERT_EQ(report.prefillQuestions.size(), 4u);
        EXPECT_EQ(report.prefillQuestions[1].second, std::vector<std::string>{"domain51"});
        // The item carries the full address, path included, not just the host. The guard also
        // protects the dereference, as every case with an extra item has a page.
        if (c.extra) EXPECT_EQ(std::get<std::string>(report.extraContent[0].payload), *c.page);
    }
}

// The service is made once, on the first report, and reused for the second, while the presenting
// object is taken anew from each call. Two plain shared integers are enough to tell the calls
// apart.
TEST(VimbleExtensionFeedbackReports, EachReportIsShownOverTheWindowOfItsOwnCall) {
    Feedback feedback;
    auto reports = std::make_shared<Reports>();
    int made = 0;
    feedback.setServiceMaker([&] {
        ++made;
        return reports;
    });
    EXPECT_FALSE(feedback.hasService()) << "made on the first report, not before";
    auto first = std::make_shared<int>(1), second = std::make_shared<int>(2);
    feedback.userDidReportFailingPrompt("a", "b", std::nullopt, true, first);
    feedback.userDidReportFailingPrompt("a", "b", std::nullopt, false, second);
    ASSERT_EQ(reports->filed.size(), 2u);
    EXPECT_EQ(reports->filed[0].over, first);
    EXPECT_EQ(reports->filed[1].over, second);
    EXPECT_EQ(reports->filed[0].associate, std::optional<bool>(true));
    EXPECT_EQ(made, 1);
}

TEST(VimbleExtensionFeedbackReports, TheDesktopServiceKeepsAFailedCreationAndWithoutAServiceTheLogSaysSo) {
    outside::testing::TemporaryDirectory dir;
    std::vector<std::string> lines;
    // Keeps error records alone, so messages at other levels do not disturb the count of one
    // below.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.level == outside::log::Level::Error) lines.push_back(record.message);
    });
    Feedback feedback;
    feedback.userDidReportFailingPrompt("Paint it red", "The model service could not be reached", std::nullopt, false, nullptr);
    // The sink refers to the local list, so it is removed before the test can end, and errors from
    // the second half are not collected.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not kept"), std::string::npos);

    // The same Feedback is used again: having failed for want of a service, it must still take up
    // a maker set later.
    feedback.setServiceMaker(Feedback::serviceKeptIn(dir / "Feedback"));
    feedback.userDidReportFailingPrompt("Paint it red", "The model service could not be reached", "https://news.example/", true, nullptr);
    // Opening the iterator throws if the folder is missing, so the report itself must have created
    // it.
    std::vector<fs::path> kept(fs::directory_iterator(dir / "Feedback"), fs::directory_iterator());
    ASSERT_EQ(kept.size(), 1u);
    auto bytes = outside::readFile(kept[0], 1 << 20);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // The quotation marks around concern are part of the text searched for, so the word has to
    // stand as a quoted value and not merely occur in a sentence.
    for (const char* expected : {"Paint it red", "The model service could not be reached", "https://news.example/", "\"concern\"", "domain51"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace customization_window_tests
