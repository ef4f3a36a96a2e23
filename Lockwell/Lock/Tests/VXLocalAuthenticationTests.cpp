/*
 * Drives the local authentication calls against a scripted authenticator, so that no real prompt
 * or password is involved. The first tests pass a presenter and get the sheet in hand; the later
 * ones use the forms without a presenter, whose prompt opens as a window on a recording window
 * server. In both, a call is started, the scheduler is drained to bring up the prompt, the prompt
 * is answered, and a second drain delivers the completion. The authenticator factory and the
 * window server are process-wide, so the fixtures install them before each test and put them back
 * afterwards.
 */
#include <gtest/gtest.h>

#include "Lockwell/Lock/VXLocalAuthentication.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTAuthenticationPolicy.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ViewController.h"

namespace {

using namespace outside::auth;
using Sheet = std::shared_ptr<AuthenticationSheetController>;

struct LocalAuthenticationTest : ::testing::Test {
    void SetUp() override {
        // Every authenticator the code under test asks for is this one instance, so a test can set
        // its availability beforehand and look at the passwords it received afterwards.
        LocalAuthenticator::setDefaultFactory([this] { return authenticator; });
    }
    // The factory captures the fixture and must not stay installed once the fixture is gone.
    void TearDown() override { LocalAuthenticator::setDefaultFactory(nullptr); }

    // Runs one call of either form; `answer` acts on the shown sheet.
    struct Outcome {
        bool finished = false;
        // Empty both after success and before any completion, so it means something only together
        // with finished.
        std::optional<outside::Error> error;
        Sheet shown;
    };
    // With an empty answer the sheet, if one appears, is left alone. Both callbacks write to a
    // local by reference, so the call has to complete before the second drain ends.
    Outcome call(const std::function<void(VXLocalAuthentication::Presenter, VXLocalAuthentication::Completion)>& start,
                 const std::function<void(const Sheet&)>& answer) {
        Outcome out;
        // A null sheet is skipped, so out.shown keeps the sheet that was presented.
        start([&out](Sheet sheet) { if (sheet) out.shown = sheet; },
              [&out](std::optional<outside::Error> error) {
                  EXPECT_FALSE(out.finished) << "the completion comes once";
                  out.finished = true;
                  out.error = std::move(error);
              });
        // The first drain lets the sheet appear, the one after the answer lets the completion
        // come. Answering without the first would find no sheet.
        scheduler.runUntilIdle();
        if (out.shown && answer) answer(out.shown);
        scheduler.runUntilIdle();
        return out;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
};

TEST_F(LocalAuthenticationTest, ThePromptSaysTheReasonAndTheServicesAnswerIsPassedOn) {
    // Wraps a reason into the shape call() takes; the reason is kept by value, so the returned
    // function does not depend on the argument's lifetime.
    auto byReason = [](std::optional<std::string> reason) {
        return [reason](VXLocalAuthentication::Presenter p, VXLocalAuthentication::Completion c) {
            VXLocalAuthentication::vx_authenticate(reason, std::move(p), std::move(c));
        };
    };
    auto right = [this](const Sheet& s) { s->submitPassword(authenticator->correctPassword); };
    auto cancel = [](const Sheet& s) { s->cancel(); };

    auto granted = call(byReason("Show the password of ann.example"), right);
    ASSERT_TRUE(granted.shown);
    EXPECT_EQ(granted.shown->message, "Show the password of ann.example");
    EXPECT_TRUE(granted.finished);
    EXPECT_FALSE(granted.error);

    auto withoutReason = call(byReason(std::nullopt), right);
    ASSERT_TRUE(withoutReason.shown) << "a missing reason still asks";
    EXPECT_EQ(withoutReason.shown->message, "");
    EXPECT_FALSE(withoutReason.error);

    auto cancelled = call(byReason("Export"), cancel);
    ASSERT_TRUE(cancelled.error);
    // A cancel reaches the caller as an error with the service's own domain and code, not as a
    // missing completion.
    EXPECT_TRUE(cancelled.error->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::UserCancel)));

    outside::Value::Dictionary options{{VXLocalAuthentication::kOptionLocalizedReason, outside::Value("Unlock")},
                                       {VXLocalAuthentication::kOptionLocalizedTitle, outside::Value("Tallykeep")}};
    // Capturing options by reference is fine here because call() does not return before both
    // drains are done.
    auto byOptions = call([&](auto p, auto c) { VXLocalAuthentication::vx_authenticate(options, std::move(p), std::move(c)); }, right);
    ASSERT_TRUE(byOptions.shown);
    EXPECT_EQ(byOptions.shown->message, "Unlock");
    EXPECT_EQ(byOptions.shown->title, "Tallykeep");
    EXPECT_FALSE(byOptions.error);

    // The same by the service's numbered options.
    const VXLocalAuthentication::NumberedOptions numbered{{2, "export the selected items"}, {1021, "Tallykeep"}, {1042, "/opt/Tallykeep"}, {7, "x"}};
    // From the map above, 2 supplies the message, 1021 the title and 1042 the icon path. The entry
    // under 7 matches none of the fields checked, and the call still succeeds with it present.
    auto byNumbers = call([&](auto p, auto c) { VXLocalAuthentication::authenticateUser(numbered, std::move(p), std::move(c)); }, right);
    ASSERT_TRUE(byNumbers.shown);
    EXPECT_EQ(byNumbers.shown->message, "export the selected items");
    EXPECT_EQ(byNumbers.shown->title, "Tallykeep");
    EXPECT_EQ(byNumbers.shown->callerIconPath, "/opt/Tallykeep");
    EXPECT_FALSE(byNumbers.error);
}

TEST_F(LocalAuthenticationTest, WithoutAPasswordBothFormsPassAtOnceAndOtherRefusalsAreThrown) {
    struct Case {
        const char* name;
        std::optional<ErrorCode> whyUnavailable;  // none: the prompt can be shown
        bool prompts;
        std::optional<ErrorCode> thrown;
    };
    // Both rows have no prompt to show but end differently: with PasscodeNotSet the call completes
    // without an error, while SystemError is handed to the completion unchanged.
    for (const Case& c : {Case{"no password", ErrorCode::PasscodeNotSet, false, std::nullopt},
                          Case{"system refuses", ErrorCode::SystemError, false, ErrorCode::SystemError}}) {
        SCOPED_TRACE(c.name);
        authenticator->available = !c.whyUnavailable;
        if (c.whyUnavailable) authenticator->whyUnavailable = outside::Error(std::string(kErrorDomain), static_cast<std::int64_t>(*c.whyUnavailable));
        // Form 0 passes a reason, form 1 an empty options dictionary; both must give the same
        // outcome, and the form number is printed when a check fails.
        for (int form = 0; form < 2; ++form) {
            auto out = call(
                [form](auto p, auto c) {
                    if (form == 0) VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Why"), std::move(p), std::move(c));
                    else VXLocalAuthentication::vx_authenticate(outside::Value::Dictionary{}, std::move(p), std::move(c));
                },
                nullptr);
            EXPECT_EQ(static_cast<bool>(out.shown), c.prompts) << form;
            // Checked apart from the error, because a call that never completed would also show no
            // error.
            EXPECT_TRUE(out.finished) << form;
            EXPECT_EQ(out.error.has_value(), c.thrown.has_value()) << form;
            if (out.error && c.thrown) EXPECT_TRUE(out.error->is(kErrorDomain, static_cast<std::int64_t>(*c.thrown))) << form;
        }
    }
    // Neither row got as far as submitting a password.
    EXPECT_TRUE(authenticator->passwords.empty());
}

// The process's window server while a test runs: it records the windows the service makes.
struct PromptWindows final : outside::ui::WindowServer {
    // Shows nothing on screen: it notes that it was shown or closed and keeps its content, which
    // the tests then operate through an Inspector.
    struct Window final : outside::ui::StandaloneWindow {
        std::string title;
        outside::ui::WindowStyle style;
        std::optional<outside::ui::Element> content;
        bool shown = false, closed = false;
        void setContentViewController(outside::ui::Element element) override { content = std::move(element); }
        void center() override {}
        void makeKeyAndOrderFront() override { shown = true; }
        void close() override { closed = true; }
    };
    std::shared_ptr<outside::ui::StandaloneWindow> makeWindow(const outside::ui::WindowStyle& style, std::string title) override {
        auto window = std::make_shared<Window>();
        window->title = std::move(title);
        window->style = style;
        // The list shares ownership with the service, so a test can still look at a window after
        // the service has closed and released it.
        windows.push_back(window);
        return window;
    }
    void runModalAlert(outside::ui::AlertMessage) override {}
    std::vector<std::shared_ptr<Window>> windows;
};

// Adds the window server to the authenticator set up by the base fixture; both SetUp and TearDown
// must call the base versions, since overriding replaces them.
struct ServicePromptTest : LocalAuthenticationTest {
    void SetUp() override {
        LocalAuthenticationTest::SetUp();
        // Installing returns the server that was there before; it is kept for TearDown.
        previous = outside::ui::WindowServer::setShared(windows);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: first the window server, then the authenticator
        // factory.
        outside::ui::WindowServer::setShared(previous);
        LocalAuthenticationTest::TearDown();
    }
    // Starts one call of a form without a presenter, into `outcome`; the window it opens, if
    // any, is the last one made.
    void start(const std::function<void(VXLocalAuthentication::Completion)>& form) {
        // The result goes to a member, not to a local, because the prompt is answered only after
        // start() has returned. A test that makes several calls must reset outcome before each, or
        // the check for a single completion fails.
        form([this](std::optional<outside::Error> error) {
            EXPECT_FALSE(outcome.finished) << "the completion comes once";
            outcome.finished = true;
            outcome.error = std::move(error);
        });
        scheduler.runUntilIdle();
    }
    Outcome outcome;
    std::shared_ptr<PromptWindows> windows = std::make_shared<PromptWindows>();
    std::shared_ptr<outside::ui::WindowServer> previous;
};

// The forms the hosts call show the service's own prompt, a window of its own, and close it
// once the user has answered.
TEST_F(ServicePromptTest, TheServicesOwnWindowAsksWithTheReasonAndClosesOnceAnswered) {
    struct Case {
        const char* name;
        std::function<void(VXLocalAuthentication::Completion)> form;
        std::string message;
        bool cancels;
    };
    outside::Value::Dictionary options{{VXLocalAuthentication::kOptionLocalizedReason, outside::Value("Unlock")},
                                       {VXLocalAuthentication::kOptionLocalizedTitle, outside::Value("Tallykeep")}};
    const Case cases[] = {
        {"a reason", [](auto c) { VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Show the password of ann.example"), std::move(c)); },
         "Show the password of ann.example", false},
        {"no reason: the options form with none", [](auto c) { VXLocalAuthentication::vx_authenticate(std::optional<std::string>(), std::move(c)); }, "", false},
        {"options", [&options](auto c) { VXLocalAuthentication::vx_authenticate(options, std::move(c)); }, "Unlock", false},
        {"a cancelled prompt", [](auto c) { VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Export"), std::move(c)); }, "Export", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome = {};
        // Windows of earlier rows stay in the list, so the count is taken before the call and
        // compared with one more after it.
        const auto made = windows->windows.size();
        start(c.form);
        ASSERT_EQ(windows->windows.size(), made + 1) << "one prompt window per call";
        auto window = windows->windows.back();
        ASSERT_TRUE(window->shown);
        EXPECT_EQ(window->style.level, outside::ui::WindowStyle::Level::floating);
        ASSERT_TRUE(window->content);
        // The drain inside start() has already run, so a completion that did not wait for the user
        // would show up here.
        EXPECT_FALSE(outcome.finished) << "the call waits for the answer";
        outside::ui::Inspector prompt(*window->content);
        // The row without a reason has an empty message, so there is no text to look for.
        if (!c.message.empty()) EXPECT_TRUE(prompt.byText(c.message).exists());
        if (c.cancels) {
            ASSERT_TRUE(prompt.byId("HZLocalAuthenticationSheet.cancel").press());
        } else {
            // The password is typed before continue is pressed, each step found by its element id;
            // renaming an id in the sheet breaks this test.
            ASSERT_TRUE(prompt.byId("HZLocalAuthenticationSheet.password").type(authenticator->correctPassword));
            ASSERT_TRUE(prompt.byId("HZLocalAuthenticationSheet.continue").press());
        }
        scheduler.runUntilIdle();
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(window->closed);
        // Only the cancelled row may carry an error, yet the window must be closed in every row.
        EXPECT_EQ(outcome.error.has_value(), c.cancels);
        if (outcome.error) EXPECT_TRUE(outcome.error->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::UserCancel)));
    }
    // Each row opens exactly one window and the list starts empty, so index 2 is the third row,
    // "options". A row inserted before it would shift this index.
    EXPECT_EQ(windows->windows[2]->title, "Tallykeep") << "the options' title names the window";
}

TEST_F(ServicePromptTest, WithoutAPasswordBothFormsPassAtOnceWithoutAWindow) {
    // Both lines are needed: the first makes the prompt unavailable, the second gives the reason,
    // and it is the reason that lets the call pass.
    authenticator->available = false;
    authenticator->whyUnavailable = outside::Error(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::PasscodeNotSet));
    for (int form = 0; form < 2; ++form) {
        outcome = {};
        start([form](auto c) {
            if (form == 0) VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Why"), std::move(c));
            else VXLocalAuthentication::vx_authenticate(outside::Value::Dictionary{}, std::move(c));
        });
        EXPECT_TRUE(outcome.finished) << form;
        // No error is how a pass is reported; with finished true it tells a pass from a call still
        // waiting.
        EXPECT_FALSE(outcome.error) << form;
    }
    EXPECT_TRUE(windows->windows.empty()) << "no prompt";
}

TEST_F(ServicePromptTest, WithoutAWindowServerThereIsNoPromptAndTheCallFails) {
    // TearDown still restores the server saved in SetUp, so this removal ends with the test.
    outside::ui::WindowServer::setShared(nullptr);
    start([](auto c) { VXLocalAuthentication::vx_authenticate(std::optional<std::string>("Why"), std::move(c)); });
    EXPECT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.error);
    // Having nowhere to show the prompt is a failure, not a pass, unlike the case of no password
    // being set. The completion comes within the drain in start(), with no answer needed.
    EXPECT_TRUE(outcome.error->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::SystemError)));
}

TEST(AuthenticationPolicyForPasswordManager, AlwaysThePasswordAndWhatElseIsOffered) {
    // With nothing else offered, 0 gives the password alone; biometry and watch together give
    // those two plus the password, so the password is in the result without being passed in.
    EXPECT_EQ(KRTAuthenticationPolicyForPasswordManager(0), unsigned(MechanismPassword));
    EXPECT_EQ(KRTAuthenticationPolicyForPasswordManager(MechanismBiometry | MechanismWatch), unsigned(MechanismPassword | MechanismBiometry | MechanismWatch));
}

}  // namespace
