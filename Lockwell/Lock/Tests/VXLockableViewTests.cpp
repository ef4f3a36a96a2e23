/*
 * Renders lockable views in an in-memory inspector and drives them by typing, pressing buttons and
 * posting window notifications, then checks what is visible. The fixture's views resolve one lock
 * policy enforcer through the dependency store, so a lock or unlock made in one view or directly
 * on the enforcer reaches the others. Passwords go to a scripted authenticator that records each
 * attempt and accepts "correct horse". Work runs on a test scheduler, so a test first drains the
 * scheduler and then updates the inspector before it reads the new screen.
 */
#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Lock/VXLockedView.h"
#include "Lockwell/Lock/VXLockedViewController.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Each test gets its own enforcer, which starts locked because the scripted authenticator can
// evaluate by default. Tests that need the content on screen must unlock first.
class LockScreenTest : public ::testing::Test {
protected:
    // The enforcer must exist before the scope that publishes it, and the scope before any view is
    // built, or a view would resolve some other enforcer and the expectations on this one would
    // say nothing about the screen.
    void SetUp() override {
        outside::auth::LocalAuthenticator::setDefaultFactory([this] { return authenticator; });
        enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator);
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
    }
    // The override goes before the fixture's members do, and the factory is cleared because its
    // lambda captures this fixture; left in place it would point at a destroyed object in the next
    // test.
    void TearDown() override {
        scope.reset();
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    }

    // The content is a single text, so a test can tell locked from unlocked by searching for that
    // string. Without an onCancel argument, cancelling does nothing.
    VXLockableView lockable(std::string content, std::function<void()> onCancel = [] {}) {
        VXLockableView view;
        view.unlockedContent = Text(std::move(content));
        view.onCancel = std::move(onCancel);
        return view;
    }

    // Needs a lock screen under root. A failed ASSERT here leaves only this helper, not the
    // calling test, so the caller's later expectations still run.
    void typeAndUnlock(Inspector& ui, NodeRef root, const std::string& password) {
        ASSERT_TRUE(root.byId("lockedPassword").type(password));
        ASSERT_TRUE(root.byId("lockedUnlock").press());
        scheduler.runUntilIdle();
        ui.update();
    }

    // Declared first, so it is constructed before the authenticator and enforcer and destroyed
    // after them.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};

// A lockable view with a sheet attached outside it, as a settings window attaches its own.
struct SheetBesideTheLock {
    VXLockableView lockable;
    // Shared because body() is const and the view is handed over by value: the count has to live
    // outside the view for the test to read it.
    std::shared_ptr<int> dismissals;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        return Element(lockable).sheet(shown.binding(), [] { return Element(Text("Excluded websites")); },
                                       [dismissals = dismissals] { ++*dismissals; });
    }
};

}  // namespace

TEST_F(LockScreenTest, ContentShowsOnlyAfterASuccessfulAuthentication) {
    Inspector ui(lockable("Secret list"));
    EXPECT_FALSE(ui.byText("Secret list"));
    EXPECT_EQ(ui.byId("lockedTitle").text(), "Tallykeep Is Locked");

    typeAndUnlock(ui, ui.root(), "wrong");
    EXPECT_TRUE(enforcer->isLocked.get());
    EXPECT_FALSE(ui.byText("Secret list"));
    EXPECT_TRUE(ui.byId("lockedFeedback"));
    EXPECT_EQ(ui.byId("lockedPassword").fieldValue(), "");  // a failed password does not linger

    typeAndUnlock(ui, ui.root(), "correct horse");
    EXPECT_FALSE(enforcer->isLocked.get());
    EXPECT_TRUE(ui.byText("Secret list"));
    EXPECT_EQ(authenticator->passwords, (std::vector<std::string>{"wrong", "correct horse"}));
}

// The lock screen is handed the navigation style of the window it covers.
TEST_F(LockScreenTest, TheLockScreenGetsTheWindowsNavigationStyle) {
    for (auto style : {VXAccountsNavigationStyle::app, VXAccountsNavigationStyle::passwordOptions}) {
        Inspector ui(Element(lockable("Secret list")).environment(accountsNavigationStyle, style));
        // shared() keeps the node alive while its element and view are inspected below.
        auto locked = ui.byType<VXLockedView>().shared();
        ASSERT_TRUE(locked && locked->element && locked->element->view);
        // The static_cast checks nothing at run time. It is valid because byType picked a
        // VXLockedView node and the line above ruled out null at each step.
        EXPECT_EQ(static_cast<const ViewBoxOf<VXLockedView>&>(*locked->element->view).view().accountsNavigationStyle, style);
    }
}

TEST_F(LockScreenTest, CancelReachesTheCallerAndKeepsTheContentHidden) {
    int cancels = 0;
    Inspector ui(lockable("Secret list", [&] { ++cancels; }));
    ASSERT_TRUE(ui.byId("lockedPassword").type("half typed"));
    ASSERT_TRUE(ui.byId("lockedCancel").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(enforcer->isLocked.get());
    EXPECT_FALSE(ui.byText("Secret list"));
    // The half typed text was never submitted: cancelling makes no authentication attempt, not
    // even a failed one.
    EXPECT_TRUE(authenticator->passwords.empty());
}

TEST_F(LockScreenTest, UnlockingOneWindowShowsEveryLockableViewAndLockingHidesThem) {
    Inspector first(lockable("First window"));
    Inspector second(lockable("Second window"));
    typeAndUnlock(first, first.root(), "correct horse");
    // No input goes to the second inspector. Redrawing it is enough, because its view reads the
    // same enforcer that the first one unlocked.
    second.update();
    EXPECT_TRUE(first.byText("First window"));
    EXPECT_TRUE(second.byText("Second window"));

    enforcer->lock();
    first.update();
    second.update();
    EXPECT_FALSE(first.byText("First window"));
    EXPECT_FALSE(second.byText("Second window"));
}

TEST_F(LockScreenTest, AToolbarSubmitReachesItsOwnPromptOnly) {
    auto withSubmit = [this](std::string name) {
        VXLockableView view = lockable(name);
        // The name is captured by value, since this callback is run after withSubmit has returned.
        view.lockedToolbarContent = [name](std::function<void()> submit) {
            return std::vector<Element>{Button("Submit " + name, submit)};
        };
        return view;
    };
    Inspector ui(VStack({withSubmit("A"), withSubmit("B")}));
    auto prompts = ui.root().allByKind(outside::ui::Kind::secureField);
    ASSERT_EQ(prompts.size(), 2u);
    // Only A's field is filled. Pressing B then sends "" and the lock holds; pressing A sends
    // "correct horse" and opens it. If submit were shared between prompts, the first press would
    // already unlock.
    ASSERT_TRUE(prompts[0].type("correct horse"));
    ASSERT_TRUE(ui.byText("Submit B").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(authenticator->passwords, std::vector<std::string>{""});  // B's own, empty field
    EXPECT_TRUE(enforcer->isLocked.get());
    ASSERT_TRUE(ui.byText("Submit A").press());
    scheduler.runUntilIdle();
    EXPECT_FALSE(enforcer->isLocked.get());
}

TEST_F(LockScreenTest, ThePromptWaitsForTheFirstLockStateAndFollowsItsOwnWindow) {
    auto controller = VXLockedViewController::make(authenticator, enforcer);
    // Only the addresses matter: two distinct objects stand for two windows, and their equal
    // values play no part.
    const int mine = 0, other = 0;
    // A newly made enforcer has already completed its first request, so the flag is put back to
    // false to replay the time before the state is known.
    enforcer->didCompleteInitialLockStateRequest.set(false);
    controller->viewDidAppear();
    controller->windowDidBecomeKey(&mine, &mine);
    EXPECT_FALSE(controller->isPasswordFieldFocused.get());

    enforcer->didCompleteInitialLockStateRequest.set(true);
    // The first argument is the window that became key, the second the controller's own. The field
    // stays unfocused here although the state is now known, so both conditions are needed.
    controller->windowDidBecomeKey(&other, &mine);
    EXPECT_FALSE(controller->isPasswordFieldFocused.get());
    controller->windowDidBecomeKey(&mine, &mine);
    EXPECT_TRUE(controller->isPasswordFieldFocused.get());
}

TEST_F(LockScreenTest, SubtitleFollowsTheMechanismsOnOffer) {
    auto controller = VXLockedViewController::make(authenticator, enforcer);
    EXPECT_EQ(controller->localizedSubTitleForMechanisms(2 | 4), "Use the fingerprint sensor or enter your password to continue.");
    EXPECT_EQ(controller->localizedSubTitleForMechanisms(2 | 8), "Use your watch or enter your password to continue.");
    EXPECT_EQ(controller->subtitle(), "Enter the password for the user “Ada Lovelace” to unlock.");  // password only here
    EXPECT_FALSE(controller->offersBiometricSensor());
}

TEST_F(LockScreenTest, TheSensorsPromptShowsOnlyWhereAFingerprintSensorIsOffered) {
    {
        // The inner block destroys this inspector before the mechanisms change, so the second one
        // builds its lock screen afresh.
        Inspector ui(lockable("Secret list"));
        EXPECT_FALSE(ui.byId("lockedSensorPrompt"));
    }
    // Or-ing adds the sensor and keeps what was offered before, which is why the subtitle still
    // mentions the password.
    authenticator->mechanisms |= outside::auth::MechanismBiometry;
    Inspector ui(lockable("Secret list"));
    EXPECT_EQ(ui.byId("lockedSensorPrompt").text(), "Use the fingerprint sensor to unlock Tallykeep.");
    EXPECT_EQ(ui.byId("lockedSubtitle").text(), "Use the fingerprint sensor or enter your password to continue.");
    EXPECT_TRUE(ui.byId("lockedIcon"));
}

TEST_F(LockScreenTest, TheLockBadgeSitsPastTheIconsCorner) {
    Inspector ui(lockable("Secret list"));
    NodeRef badge = ui.byId("lockedBadge");
    ASSERT_TRUE(badge) << ui.dump();
    EXPECT_EQ(badge.symbol(), "lock.fill");
    EXPECT_EQ(badge.style("offset"), AnyTag(ViewOffset{9, 4}));
    NodeRef stack = ui.byKind(Kind::zstack);
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack.byId("lockedIcon"));
}

TEST_F(LockScreenTest, AWindowBecomingKeyFocusesTheLockScreenInThatWindowOnly) {
    enforcer->didCompleteInitialLockStateRequest.set(true);
    AppHost host("Locked", {Scene::WindowGroupForValue("Item", "item", [this](const std::string& value) -> Element { return lockable(value); })});
    host.openWindow("item", "second");  // beside the window the app opens at start
    ASSERT_EQ(host.windowCount(), 2u);
    // Gives null when the window has no password field or the field has no focus modifier.
    // focused() reads null as false, so the loop below asserts the binding itself before relying
    // on a false result.
    auto focusBinding = [&](std::size_t index) -> const Binding<bool>* {
        auto field = host.window(index).byId("lockedPassword");
        const Modifier* m = field ? field->modifier(ModKind::focused) : nullptr;
        return m ? &m->as<Binding<bool>>() : nullptr;
    };
    auto focused = [&](std::size_t index) {
        const Binding<bool>* binding = focusBinding(index);
        return binding && binding->get();
    };
    // Posts with the same window pointer the view finds in its environment, as that identity tells
    // the prompts apart. Both windows are updated so that focus wrongly taken by the other one
    // would show.
    auto becomeKey = [&](std::size_t index) {
        const void* window = host.window(index).root()->env.get(env::window);
        ASSERT_NE(window, nullptr);
        outside::NotificationCenter::defaultCenter().post(WindowDidBecomeKeyNotification, window);
        host.window(0).update();
        host.window(1).update();
    };
    // The user moves the focus away in both windows.
    for (std::size_t i = 0; i < 2; ++i) {
        const Binding<bool>* binding = focusBinding(i);
        ASSERT_TRUE(binding);
        // Starting from no focus makes the later true a result of the notification, not a leftover
        // from opening the window.
        binding->set(false);
        host.window(i).update();
        ASSERT_FALSE(focused(i));
    }
    becomeKey(1);
    EXPECT_TRUE(focused(1));
    EXPECT_FALSE(focused(0)) << "another window's prompt is left alone";
    becomeKey(0);
    EXPECT_TRUE(focused(0));
}

TEST_F(LockScreenTest, LockingEndsAnExportAndClosesTheChoosersUnlessTheCallerKeepsThem) {
    for (const bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "teardown suppressed" : "full teardown");
        auto exporter = VXCredentialExporter::make();
        // An export whose picker is up until it is cancelled: the agent (its service scripted
        // here) opens the operation at once and the picker stays over the window.
        outside::testing::TemporaryDirectory serviceDirectory;
        outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
        auto service = outside::testing::ScriptedExportService::start();
        ASSERT_TRUE(service->listening());
        int cancels = 0;
        bool pickerUp = false;
        // The function returned to the presenter is its means of cancelling, so cancels counts how
        // often the export was told to stop.
        JWXAuthorizationRemotePresenter::setExportFlowHost(
            [&cancels, &pickerUp](const JWXPresentationAnchorRef&, const std::string&, JWXAuthorizationRemotePresenter::ExportFlowCompletion) {
                pickerUp = true;
                return std::function<void()>([&cancels] { ++cancels; });
            });
        auto exportManager = HZCredentialExportManager::make([] { return std::optional<std::string>("x11:1"); });
        exportManager->requestExport(std::nullopt, [](auto) {});
        // Waits in real time, for up to 20 seconds, until the picker is up. Locking earlier could
        // find no running export to cancel.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return pickerUp; }, std::chrono::seconds(20)));
        exporter->exportManager.set(exportManager);
        std::function<void(std::optional<std::filesystem::path>)> answer;
        auto trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
        std::vector<std::string> dismissed;
        auto dialogs = std::make_shared<outside::desktop::FileDialogs>();
        // The chooser's answer is kept instead of called, which leaves the dialog open and lets
        // the test answer after the lock has closed it.
        dialogs->chooseFileToOpen = [&](const std::string&, outside::desktop::FileDialogs::Answer chosen) { answer = std::move(chosen); };
        dialogs->closeDialogs = [&](const std::string& window) { dismissed.push_back(window); };
        outside::desktop::FileDialogs::setShared(dialogs);
        // Built on the current store, so the fixture's enforcer override stays in force beneath
        // the two added here. Starting from an empty proxy could lose it.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy(VXDependencyStoreProxy::current())
                                                .overriding(VXDependencyKeyPaths::credentialExporter, exporter)
                                                .overriding(VXDependencyKeyPaths::vorerodidImporterExporter, trampoline));
        enforcer->unlock();
        VXLockableView view = lockable("Secret list");
        view.shouldSuppressContentTeardown = suppressed;
        auto sheetDismissals = std::make_shared<int>(0);
        Inspector ui(SheetBesideTheLock{view, sheetDismissals});
        ASSERT_TRUE(ui.byText("Secret list"));
        ASSERT_TRUE(ui.sheet().byText("Excluded websites"));
        // Empty means the completion has not run, which differs from false, a completed import
        // that failed.
        std::optional<bool> imported;
        trampoline->chooseFileToImportVorerodidFromCSVAnchoredToWindow("main", [&](bool ok) { imported = ok; });
        ASSERT_TRUE(answer);

        enforcer->lock();
        ui.update();
        scheduler.runUntilIdle();
        EXPECT_FALSE(ui.byText("Secret list"));
        EXPECT_EQ(cancels, 1) << "an export never runs on behind the lock";
        // Both hosts are process-wide and their closures refer to locals of this iteration, so
        // they are cleared before those locals go out of scope.
        JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr);
        outside::desktop::FileDialogs::setShared(nullptr);
        if (suppressed) {
            EXPECT_TRUE(dismissed.empty());
            EXPECT_TRUE(ui.sheet().byText("Excluded websites")) << "the caller keeps the window's sheets";
            EXPECT_EQ(*sheetDismissals, 0);
        } else {
            EXPECT_EQ(dismissed, std::vector<std::string>{"main"});
            EXPECT_FALSE(ui.sheet()) << "no sheet of the window stays over the lock screen";
            EXPECT_EQ(*sheetDismissals, 1);
            // What the closed chooser answers afterwards imports nothing.
            answer(std::filesystem::path("/nonexistent/passwords.csv"));
            scheduler.runUntilIdle();
            // An empty optional does not equal false, so this also proves that the completion was
            // called and the importer was not left waiting.
            EXPECT_EQ(imported, false);
        }
    }
}

TEST_F(LockScreenTest, AViewRegistersTheIdentifierItWasGivenElseOneOfItsOwn) {
    const outside::UUID given = outside::UUID::random();
    VXLockableView withID = lockable("Given");
    withID.viewID = given;
    Inspector ui(VStack({withID, lockable("Own")}));
    const auto active = enforcer->activeLockableViewIDs();
    // Two entries, one of them the given identifier, leave the other for the view that was given
    // none.
    ASSERT_EQ(active.size(), 2u);
    EXPECT_TRUE(active.contains(given));
}
