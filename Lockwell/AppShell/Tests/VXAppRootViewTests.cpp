/*
 * Renders the app's root view in a test host and checks how the window reacts to its models. The
 * fixture puts mock stores, a recording workspace, a notification center kept in memory and a
 * counting review controller in place through a dependency proxy scope, then makes the root model
 * the view is built on. A test changes a model or a store, calls update() so the view is evaluated
 * again, and reads the sheet or the model back; work put on the queue needs
 * scheduler.runUntilIdle() first. Tests of one window's content use an Inspector, while those
 * about focus, links or handed-over activities use an AppHost with one model per window.
 */
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsView.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// The desktop's notifications as far as the window needs them: what was posted, and the user
// opening the last one.
class NotificationsOpened : public outside::notifications::UserNotificationCenter {
public:
    void post(outside::notifications::UserNotification notification, std::function<void(outside::Status)> completion) override {
        // Stored before the completion runs, so a completion that looks at posted already finds
        // the notification.
        posted.push_back(std::move(notification));
        // The answer comes inside the call, not from the queue. A caller may also pass no
        // completion.
        if (completion) completion(outside::Status());
    }
    void setResponseHandler(ResponseHandler newHandler) override { handler = std::move(newHandler); }
    // Needs at least one posted notification and a handler already set: back() of an empty vector
    // is undefined, and calling an empty handler throws.
    void openLast() { handler(posted.back().identifier, outside::notifications::UserNotificationResponse::DefaultAction); }
    std::vector<outside::notifications::UserNotification> posted;
    ResponseHandler handler;
};

// A review controller that counts the app's returns to the front.
struct CountingReview : VXWareyardReviewController {
    // Goes through the constructor with a null argument because
    // VXWareyardReviewController::make(nullptr) gives back null, which would leave nothing to
    // count with.
    CountingReview() : VXWareyardReviewController(nullptr) {}
    void didEnterForeground() override { ++foregrounds; }
    int foregrounds = 0;
};

// Members are declared in the order they depend on each other, and C++ builds them in that order
// whatever the initializer list says. scope is built from directory, notifications, review and
// browsers, so it must stay below them; root comes last so that VXAppRootModel::make() runs with
// the overrides in place. Destruction is the reverse: the root model goes first, then the
// overrides, then the objects they point at, and the scheduler last.
class AppRootViewTest : public ::testing::Test {
protected:
    AppRootViewTest()
        : environment(0),
          scope(environment.storesProxy()
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                    .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())
                    .overriding(VXDependencyKeyPaths::appDefaults,
                                std::shared_ptr<outside::Defaults>(*outside::Defaults::makeUnshared("test.approotview", directory.path())))
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>()))
                    .overriding(VXDependencyKeyPaths::credentialExporter, VXCredentialExporter::make())
                    .overriding(VXDependencyKeyPaths::notificationManager, notifications)
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>(review))
                    .overriding(VXDependencyKeyPaths::knownWebBrowserManager, browsers)) {
        environment.accountStore()->hasLoadedAccounts.set(true);
        outside::desktop::Workspace::setShared(workspace);
        // Only the first of the two known browsers is installed, so the extensions page starts
        // with the Firefox store alone; a test adds the second one later.
        workspace->installed = {"org.example.Browser"};
        // Tests start from a window without a sheet; an onboarding sheet would stand where they
        // look for another one.
        root->isShowingOnboardingSheet.set(false);
    }
    ~AppRootViewTest() override {
        // Queued work may still refer to the members, so it runs in the destructor's body, before
        // the first of them is destroyed.
        scheduler.runUntilIdle();
        // The shared workspace is process-wide, so it is cleared to keep this test's recorder out
        // of the next test.
        outside::desktop::Workspace::setShared(nullptr);
    }

    std::unique_ptr<Inspector> show() {
        return std::make_unique<Inspector>(VXAppRootView{root}, EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
    }

    // The app with a main window group whose windows show these root models, one per window
    // in order (the first window opens with the app).
    std::unique_ptr<AppHost> appShowing(std::vector<std::shared_ptr<VXAppRootModel>> models) {
        // The counter lives on the heap because the window factory is a const lambda that may be
        // copied; the copies must share one position. With {root, second}, the first window takes
        // root and the second takes second. A further window would make at() throw, so a test has
        // to pass a model for each window it may cause to open.
        auto made = std::make_shared<std::size_t>(0);
        return std::make_unique<AppHost>(
            "Tallykeep",
            std::vector<Scene>{Scene::WindowGroup("Tallykeep", "main", [models, made] { return Element(VXAppRootView{models.at((*made)++)}); })},
            Element(), EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<NotificationsOpened> center = std::make_shared<NotificationsOpened>();
    std::shared_ptr<CountingReview> review = std::make_shared<CountingReview>();
    // Built over center, so what this manager posts ends up in center->posted, and openLast()
    // sends the user's response back through the handler set there.
    std::shared_ptr<KRTTallykeepNotificationManager> outsideNotifications = KRTTallykeepNotificationManager::make(center);
    LockwellMockEnvironment environment;
    std::shared_ptr<VXNotificationManager> notifications =
        VXNotificationManager::make(outsideNotifications, environment.accountStore()->savedAccountStore());
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    // Which stores the extensions page offers follows from these addresses, filtered by the bundle
    // identifiers in workspace->installed: org.example.Browser brings the Firefox store,
    // org.example.Other the Chrome one.
    std::shared_ptr<KRTKnownWebBrowserManager> browsers = std::make_shared<KRTKnownWebBrowserManager>(
        std::vector<KRTKnownWebBrowser>{{"org.example.Browser", "Example", {"https://addons.mozilla.org/"}},
                                        {"org.example.Other", "Other", {"https://chromewebstore.google.com/"}}},
        std::nullopt);
    VXDependencyStoreProxy::Scope scope;
    std::shared_ptr<VXAppRootModel> root = VXAppRootModel::make();
};

TEST_F(AppRootViewTest, TheExtensionsPageShowsWhileTheModelHoldsOneAndClosingItDropsTheModel) {
    auto ui = show();
    EXPECT_FALSE(ui->sheet());
    // The property holds a callable, not a flag. It has to be filled before the loop, which
    // fetches it with get() and then calls the result.
    ASSERT_TRUE(root->navigationModel()->showInstallBrowserExtensionsView.get());

    // Closed by its own "Done" and by the window alike.
    for (bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "Done" : "window");
        root->navigationModel()->showInstallBrowserExtensionsView.get()();
        // The call only changes the model; the sheet appears when the view is evaluated again.
        ui->update();
        ASSERT_TRUE(ui->sheet());
        EXPECT_TRUE(ui->sheet().byType<VXInstallBrowserExtensionsView>());
        EXPECT_TRUE(ui->sheet().byText("Available from Firefox Browser Add-ons"));
        EXPECT_FALSE(ui->sheet().byText("Available from Chrome Web Store"));
        if (byDone) {
            ASSERT_TRUE(ui->sheet().byId("InstallBrowserExtensionsDone").press());
        } else {
            ASSERT_TRUE(ui->sheet().dismiss());
        }
        ui->update();
        // Both ways of closing must clear the model. If it stayed set, the sheet would still be
        // wanted at the next update.
        EXPECT_FALSE(root->activeInstallBrowserExtensionsModel.get());
        EXPECT_FALSE(ui->sheet());
    }

    // A browser installed since the last page shows on the next one.
    workspace->installed.insert("org.example.Other");
    // The installed browsers are looked up again when the page is opened, not kept from the
    // earlier page.
    root->navigationModel()->showInstallBrowserExtensionsView.get()();
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byText("Available from Chrome Web Store"));
}

TEST_F(AppRootViewTest, ASheetOfTheWindowIsKnownToItsCommandsAndFindsTheSearch) {
    auto ui = show();
    // isSheetPresented follows what the view presents: nobody sets it here, yet it turns true
    // after the update that shows the sheet and false after the one that removes it.
    EXPECT_FALSE(root->navigationModel()->isSheetPresented.get());
    root->navigationModel()->showInstallBrowserExtensionsView.get()();
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(root->navigationModel()->isSheetPresented.get()) << "the Edit and View commands see the sheet";
    // Compares addresses, not contents: the sheet has to reach the very search model the window
    // uses, and an equal copy would not do.
    EXPECT_EQ(ui->sheet()->env.get(VXSearchModelEnvironmentKey).get(), &root->navigationModel()->searchModel());
    ASSERT_TRUE(ui->sheet().dismiss());
    ui->update();
    EXPECT_FALSE(ui->sheet());
    EXPECT_FALSE(root->navigationModel()->isSheetPresented.get());
}

TEST_F(AppRootViewTest, AnOpenedLinkSkipsAWindowShowingASheet) {
    const std::string link = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    // Two rounds over the same two windows. Without a sheet the focused window 1 takes the link
    // and window 0 stays untouched; with a sheet in window 1 the link goes to window 0 instead.
    // Exactly one model has a picker in either round.
    for (const bool sheetInFocusedWindow : {false, true}) {
        SCOPED_TRACE(sheetInFocusedWindow ? "the focused window shows a sheet" : "no sheet");
        // Made afresh in each round, so a picker opened in the first round can't be taken for one
        // of the second.
        auto other = VXAppRootModel::make();
        other->isShowingOnboardingSheet.set(false);
        auto focused = VXAppRootModel::make();
        focused->isShowingOnboardingSheet.set(false);
        auto host = appShowing({other, focused});
        AppHost& app = *host;
        app.openWindow("main");
        // The window opened last has the focus. The rest of the test relies on index 1 being the
        // model named focused.
        ASSERT_EQ(app.focusedWindow(), std::optional<std::size_t>(1));
        if (sheetInFocusedWindow) {
            focused->navigationModel()->showInstallBrowserExtensionsView.get()();
            app.window(1).update();
            ASSERT_TRUE(app.window(1).sheet());
        }
        ASSERT_TRUE(app.openURL(link));
        // The window that took the link asks for the account its code goes to.
        EXPECT_EQ(focused->inboundOTPAuthModel->pickerModel.get().has_value(), !sheetInFocusedWindow);
        EXPECT_EQ(other->inboundOTPAuthModel->pickerModel.get().has_value(), sheetInFocusedWindow);
        // Work the link has queued runs while this round's windows and models still exist.
        scheduler.runUntilIdle();
    }
}

TEST_F(AppRootViewTest, TheBulkOperationProgressShowsOverTheWindowWhileTheStoreRunsOne) {
    auto ui = show();
    std::vector<VXAccount> accounts;
    for (int i = 0; i < 4; ++i) accounts.push_back(LockwellMockEnvironment::makeMockAccount(i, "example.com", std::nullopt));
    auto recovering = std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted, accounts,
                                                                [](const auto&) {});
    environment.accountStore()->inProgressBulkOperation.set(recovering);
    ui->update();
    ASSERT_TRUE(ui->sheet());
    EXPECT_TRUE(ui->sheet().byType<VXBulkOperationProgressView>());
    EXPECT_TRUE(ui->sheet().byText("Recovering…"));
    // One processed account out of four reads "2 of 4": the number shown is one more than the
    // accounts already processed.
    recovering->appendProcessed(accounts[0]);
    ui->update();
    EXPECT_TRUE(ui->sheet().byText("2 of 4"));
    // A null operation is how the store says that none is running, and it takes the sheet down
    // without the user closing it.
    environment.accountStore()->inProgressBulkOperation.set(nullptr);
    ui->update();
    EXPECT_FALSE(ui->sheet());
}

// The window follows the notifications the user opens: each change of what the manager asks
// for is acted on once, in the window, and nothing once the window is gone.
TEST_F(AppRootViewTest, AnOpenedNotificationNavigatesTheWindow) {
    const VXAccount bob = LockwellMockEnvironment::makeMockAccount(1, "bob.example", std::nullopt);
    environment.accountStore()->accounts.set({bob});
    auto ui = show();
    auto sources = root->navigationModel()->sourceListModel();
    sources->selectedSource.set(VXAppSourceListModel::Source::passkeys());
    // Writing false must not navigate. The selection is put on passkeys beforehand so that an
    // unwanted move would show.
    notifications->shouldNavigateToSecurityRecommendations.set(false);
    ui->update();
    EXPECT_EQ(sources->selectedSource.get(), VXAppSourceListModel::Source::passkeys()) << "nothing asked for yet";

    // The user opens an automatic-upgrades notification.
    outsideNotifications->postNotification(10, "Tallykeep", "Passwords can be upgraded", {});
    // The response travels from the center through the outside manager to the notification
    // manager, whose change the view then acts on. That takes both a run of the queue and an
    // update before the selection can be read.
    center->openLast();
    scheduler.runUntilIdle();
    ui->update();
    EXPECT_EQ(sources->selectedSource.get(), VXAppSourceListModel::Source::securityRecommendations());

    // Moved away by hand, so that the next navigation is a visible change and not a leftover of
    // the last one.
    sources->selectedSource.set(VXAppSourceListModel::Source::passkeys());
    notifications->notifiedAccount.set(bob);
    ui->update();
    EXPECT_EQ(sources->selectedSource.get(), VXAppSourceListModel::Source::allVorerodid());
    scheduler.runUntilIdle();

    // The same account again, while the manager still holds it, changes nothing.
    sources->selectedSource.set(VXAppSourceListModel::Source::passkeys());
    notifications->notifiedAccount.set(bob);
    ui->update();
    EXPECT_EQ(sources->selectedSource.get(), VXAppSourceListModel::Source::passkeys());

    // Once the window is gone, notifications act on nothing.
    ui.reset();
    // Cleared first because setting bob over bob would be no change, and the check would then pass
    // even with the window still listening. Going from nothing to bob is the change that moved the
    // selection earlier.
    notifications->notifiedAccount.set(std::nullopt);
    notifications->notifiedAccount.set(bob);
    EXPECT_EQ(sources->selectedSource.get(), VXAppSourceListModel::Source::passkeys());
}

// A web page handed over from elsewhere reaches the window's root model as its link would; an
// activity of another type is not the window's.
TEST_F(AppRootViewTest, AContinuedWebPageOpensInTheWindowThatTakesIt) {
    const std::string link = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    // The host offers an untaken activity to a new window as well, so the factory needs a second
    // model; with root alone, opening that window would throw.
    auto spare = VXAppRootModel::make();
    spare->isShowingOnboardingSheet.set(false);
    auto host = appShowing({root, spare});
    AppHost& app = *host;
    outside::desktop::UserActivity page{outside::desktop::browsingWebActivityType, outside::URL::parse(link), "", {}, {}, {}, {}};
    ASSERT_TRUE(app.continueUserActivity(page));
    EXPECT_TRUE(root->inboundOTPAuthModel->pickerModel.get()) << "the link's account picker";
    // An activity no window takes is offered to a new window too, which does not take it either.
    outside::desktop::UserActivity other{"org.example.other", outside::URL::parse(link), "", {}, {}, {}, {}};
    // Carries the same link as the page before, so only the activity type can be the reason for
    // refusing it.
    EXPECT_FALSE(app.continueUserActivity(other));
    EXPECT_FALSE(spare->inboundOTPAuthModel->pickerModel.get());
    scheduler.runUntilIdle();
}

// Each time the window's scene becomes active (and when it first appears) the review prompt
// hears that the app came to the front.
TEST_F(AppRootViewTest, TheReviewPromptHearsOfEachReturnToTheFront) {
    auto second = VXAppRootModel::make();
    second->isShowingOnboardingSheet.set(false);
    auto host = appShowing({root, second});
    AppHost& app = *host;
    // The count is raised while the view is updated, so windows are updated before each reading.
    // The sequence is 1 for the first window's appearance, 2 when the second appears active, and 3
    // when focus returns to the first. Going inactive adds nothing.
    app.window(0).update();
    EXPECT_EQ(review->foregrounds, 1) << "the first appearance";
    app.openWindow("main");
    app.window(0).update();
    app.window(1).update();
    EXPECT_EQ(app.window(0).root()->env.get(env::scenePhase), ScenePhase::inactive);
    EXPECT_EQ(review->foregrounds, 2) << "the second window's first appearance; the first went inactive";
    app.focusWindow(0);
    app.window(0).update();
    app.window(1).update();
    EXPECT_EQ(review->foregrounds, 3) << "the first window is active again";
    scheduler.runUntilIdle();
}

TEST_F(AppRootViewTest, TheAccountIconControllerIsMadeBeforeTheWindowsOtherTasks) {
    int made = 0;
    VXDependencyStore::Makers makers;
    makers.accountIconController = [&made](std::function<bool()>) {
        // Null is enough here: the test is about when the maker is called, not about the
        // controller.
        ++made;
        return std::shared_ptr<_HZPasswordManagerIconController>();
    };
    // The window's stores as before, but the icon controller made by the store on first read.
    VXDependencyStoreProxy proxy(VXDependencyStoreProxy::current());
    // An override would answer the read before the store is asked, and the maker would never run.
    // Only this entry goes; the copy keeps the rest of the fixture's overrides.
    proxy.overriddenMembers.erase(std::string(VXDependencyKeyPaths::accountIconController.name));
    VXDependencyStoreProxy::Scope withoutController{std::move(proxy)};
    lockwell::testing::ReplacedDependencyStore makingController{std::make_shared<VXDependencyStore>(std::move(makers))};
    // A task of ordinary priority that starts in the same update as the root view's, from a
    // view laid out before it.
    std::optional<int> madeWhenOtherTaskRan;
    // The text comes first in the group, so with equal priorities its task would run first and
    // record 0. Recording 1 shows that the root view's task overtook it. ui is declared last and
    // so goes before the counters its task refers to.
    Inspector ui(Group({Text("before").task([&](TaskHandle) { madeWhenOtherTaskRan = made; }), Element(VXAppRootView{root})}),
                 EnvironmentValues().with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(UserInterfaceSizeClass::regular)));
    scheduler.runUntilIdle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(madeWhenOtherTaskRan, std::optional<int>(1));
}

}  // namespace
