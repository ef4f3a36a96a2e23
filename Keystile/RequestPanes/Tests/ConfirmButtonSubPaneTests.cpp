// The confirm button sub-pane: what it shows for a login choice on devices with and without
// biometrics, the outcomes of the biometric prompt, the processing state with its minimum
// wait, the timed alerts, the main icon, and the password sheet checked by the local
// authenticator.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

namespace confirm_button_sub_pane {

using namespace std::chrono_literals;
using SubPane = HZCredentialRequestConfirmButtonSubPane;
using Options = JWXCredentialRequestTestOptions;
using outside::auth::AuthenticatedContext;
using Kind = JWXLoginChoiceKind;

// Writes down each delegate call as a short string, in call order, so a test can compare the whole
// conversation with one vector. A context is tested for truth only: an empty one is recorded as
// "without proof", which would make the expected strings fail. Tests change `ready` and `details`
// between presses, and the pane picks up the new values at the next press.
struct Owner : HZCredentialRequestSubPaneConfirmButtonDelegate {
    std::vector<std::string> heard;
    // The texts come back on the password sheet: "Sign In" as its title, the sentence after it as
    // its message and "Example" as its caller name. With these details the sheet asks for the
    // password mechanism alone.
    HZCredentialRequestAuthenticationSheetDetails details{2, "Sign In", "Use your password to sign in.", "Example", "", "Submit", ""};
    bool ready = true;
    HZCredentialRequestAuthenticationSheetDetails authenticationSheetDetailsForConfirmButtonSubPane(SubPane&) override { return details; }
    bool validateReadyForAuthorization(SubPane&) override {
        // The question is recorded before the answer is given, so a refused press leaves "ready?"
        // behind as well. A press that goes through to a correct password reads "ready?",
        // "authorize".
        heard.push_back("ready?");
        return ready;
    }
    void performAuthorization(SubPane&, AuthenticatedContext context) override { heard.push_back(context ? "authorize" : "authorize without proof"); }
    void confirmButtonSubPaneDidEnterProcessingState(SubPane&, AuthenticatedContext context) override {
        heard.push_back(context ? "processing" : "processing without proof");
    }
    void confirmButtonSubPaneDidFailBiometry(SubPane&, bool fallback) override { heard.push_back(fallback ? "failed, fallback" : "failed"); }
    void performPasswordAuthentication(SubPane&) override { heard.push_back("password"); }
    void userTappedContinueButton() override { heard.push_back("continue"); }
};

// Knows one password.
struct OnePassword final : outside::auth::LocalAuthenticator {
    bool canEvaluateOwnerAuthentication(outside::Error*) const override { return true; }
    // Masks the request with the password bit: a request that includes it gets just that bit back,
    // and one that lacks it gets 0, meaning that nothing can be used.
    unsigned availableMechanisms(unsigned requested) const override { return requested & outside::auth::MechanismPassword; }
    std::string userFullName() const override { return "Ann"; }
    void authenticate(std::string password, Completion completion, outside::dispatch::QueuePtr queue) override {
        // The comparison is made here, so the queued block carries only the verdict and not the
        // password. The completion runs from a queue, the main one when none is given, and not
        // inside this call; a test must run the scheduler before it looks at the outcome.
        const bool right = password == "correct horse";
        (queue ? queue : outside::dispatch::Queue::main())->async([right, completion] {
            if (right) {
                completion(true, std::nullopt);
            } else {
                // A failure carries the authenticator's own error domain and code. The code is a
                // scoped enum, which does not convert by itself, hence the cast to the integer
                // that the error holds.
                completion(false, outside::Error(std::string(outside::auth::kErrorDomain),
                                                 static_cast<std::int64_t>(outside::auth::ErrorCode::AuthenticationFailed)));
            }
        });
    }
};

// `registration` matters only for a platform public key choice, where it separates saving a
// passkey from using one. For the other kinds it is ignored and a plain choice of that kind is
// made.
JWXLoginChoicePtr choice(Kind kind, bool registration = false) {
    if (kind == Kind::PlatformPublicKeyCredential) {
        JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
        fields.isRegistrationRequest = registration;
        return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(fields);
    }
    return std::make_shared<JWXLoginChoice>(kind);
}

// The authenticator factory and the log sink are global, so the fixture installs them for one test
// and takes them away after it. GoogleTest builds a new fixture for each test, so log records and
// the owner's notes start empty each time, though not for each case of a loop inside one test.
class ConfirmButtonSubPaneTest : public ::testing::Test {
protected:
    ConfirmButtonSubPaneTest() {
        outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<OnePassword>(); });
        // The sink holds `this` and appends to `logged_`. The destructor's body removes it before
        // the members are destroyed; left installed, a later record would write into a dead
        // vector.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged_.push_back(r.message); });
    }
    ~ConfirmButtonSubPaneTest() override {
        outside::log::setSinkForTesting(nullptr);
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    }
    // A sub-pane on a device with `biometry`; biometrics are offered when the test options say.
    std::shared_ptr<SubPane> make(HZBiometryType biometry, std::optional<std::int64_t> optionsBiometry,
                                  std::optional<Options::LocalAuthenticationResult> result = std::nullopt) {
        auto options = std::make_shared<Options>();
        // This is what the test options offer, as opposed to the sensor the device reports through
        // `deviceBiometryType`. Both have to allow biometrics for a login choice to get the
        // prompt: a fingerprint device with 0 here shows the button, and so does a device without
        // a sensor with 1.
        options->biometryType = optionsBiometry;
        options->localAuthenticationResult = result;
        auto pane = SubPane::make(outside::log::Activity("confirm"), outside::Data{7}, options);
        // The sensor and the delegate are put in place before the button is set up, so the set-up
        // already works with the test's device and owner.
        pane->deviceBiometryType = [biometry] { return biometry; };
        pane->delegate = owner_;
        pane->setUpButtonWithTitle(std::nullopt);
        return pane;
    }
    // Matches a whole message. Messages that end in a variable error text are compared by their
    // beginning instead, in the tests themselves.
    bool logged(const std::string& message) const { return std::find(logged_.begin(), logged_.end(), message) != logged_.end(); }

    // Work put on the queues waits here until a test calls `runUntilIdle` or `advance`. That lets
    // a test look at the state before an answer arrives, and step over waits without real time
    // passing.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
    std::vector<std::string> logged_;
};

TEST_F(ConfirmButtonSubPaneTest, ALoginChoiceShowsTheBiometricPromptOnAFingerprintDeviceElseTheButtonAsTheFlagSays) {
    // Each row gives the sensor, what the options offer, the choice and the enabled flag, then the
    // expected layout and caption. The password choice appears three times: with sensor and offer
    // it gets the prompt, and with either one missing it gets the button. Rows that expect the
    // button leave the caption empty because it is not compared.
    struct Case {
        const char* name;
        HZBiometryType device;
        std::optional<std::int64_t> biometrics;
        JWXLoginChoicePtr choice;
        bool enabled;
        HZAuthenticationViewVisibility visibility;
        std::string caption;
    } cases[] = {
        {"passkey", HZBiometryType::touch, 1, choice(Kind::PlatformPublicKeyCredential), false, HZAuthenticationViewVisibilityUsePasskey,
         "Fingerprint to Use Passkey"},
        {"new passkey", HZBiometryType::touch, 1, choice(Kind::PlatformPublicKeyCredential, true), false,
         HZAuthenticationViewVisibilitySavePasskey, "Fingerprint to Save Passkey"},
        {"password", HZBiometryType::touch, 1, choice(Kind::Password), true, HZAuthenticationViewVisibilityUsePassword,
         "Fingerprint to Use Password"},
        {"other", HZBiometryType::touch, 1, choice(Kind::SecurityKeyPublicKeyCredential), false, HZAuthenticationViewVisibilityContinue,
         "Continue with Fingerprint"},
        {"no biometrics offered", HZBiometryType::touch, 0, choice(Kind::Password), false, HZAuthenticationViewVisibilityContinueButton, ""},
        {"no sensor", HZBiometryType::none, 1, choice(Kind::Password), true, HZAuthenticationViewVisibilityContinueButton, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pane = make(c.device, c.biometrics);
        pane->setAuthorizationCapabilityEnabled(c.enabled, c.choice);
        EXPECT_EQ(pane->selectedLoginChoice(), c.choice);
        EXPECT_EQ(pane->lastAuthenticationViewVisibility(), c.visibility);
        // The flag passed in is checked only where the button is shown. The two button rows pass
        // false and true, so both values are seen to reach the button.
        if (c.visibility == HZAuthenticationViewVisibilityContinueButton) {
            EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::buttonContainer});
            EXPECT_EQ(pane->authorizationCapabilityEnabled(), c.enabled);
            EXPECT_FALSE(pane->biometricsView());
        } else {
            EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::biometricsContainer});
            ASSERT_TRUE(pane->biometricsView());
            EXPECT_EQ(pane->biometricLabelText(), c.caption);
            // The prompt and its caption stand in their own column; the fingerprint's caption
            // shows at once.
            ASSERT_TRUE(pane->biometricsContainerView());
            EXPECT_EQ(pane->biometricsContainerView()->spacing, 12);
            EXPECT_EQ(pane->biometricsContainerView()->arrangedSubviews().size(), 2u);
            ASSERT_TRUE(pane->biometricLabel());
            EXPECT_FALSE(pane->biometricLabel()->fadesTextChanges.get());
            // Asking again enables the mechanism of the view that is there; this desktop's
            // stand-in has no sensor and refuses, which is only logged.
            const auto view = pane->biometricsView();
            pane->setAuthorizationCapabilityEnabled(true, c.choice);
            scheduler_.runUntilIdle();
            // The same view object must still be there: a second request reuses the prompt and
            // does not build a new one. No mechanism ends up enabled because the request was
            // refused.
            EXPECT_EQ(pane->biometricsView(), view);
            EXPECT_EQ(view->enabledMechanisms(), 0u);
            // Stops the test before `back()` is called on an empty vector, which would be
            // undefined behaviour.
            ASSERT_FALSE(logged_.empty());
            // `rfind` with position 0 can match only at the start, so a result of 0 means "begins
            // with". The error text after the prefix is left open.
            EXPECT_EQ(logged_.back().rfind("Error enabling biometrics in credential picker: ", 0), 0u) << logged_.back();
        }
    }
    // Face recognition names itself alone, whatever the choice.
    auto face = make(HZBiometryType::face, 2);
    face->showAuthenticationMechanismForExternalPasswordCredential();
    EXPECT_EQ(face->biometricLabelText(), "Face Recognition");
    EXPECT_TRUE(face->biometricLabel()->fadesTextChanges.get()) << "the face recognition caption fades in";
    // A biometric layout on a device without biometrics shows the empty prompt and says so.
    auto none = make(HZBiometryType::none, 1);
    // Asked for directly, the prompt is laid out even without a sensor. Going through
    // `setAuthorizationCapabilityEnabled` on the same device would have led to the button, as the
    // "no sensor" row shows.
    none->showAuthenticationMechanismForExternalPasswordCredential();
    EXPECT_TRUE(none->biometricsView());
    EXPECT_TRUE(logged("Asked to show biometric view without any biometrics available."));
}

// The prompt takes a paired watch too only while the system's feature flag says so, read at
// each enabling.
TEST_F(ConfirmButtonSubPaneTest, ThePromptEnablesTheWatchMechanismsOnlyWhileTheFeatureFlagIsOn) {
    // Points the home directory at a temporary one so that the flag is written there and not in
    // the user's own settings. It has to exist before the defaults domain is opened. On the way
    // out the destructor's body lifts the override first, and the directory member is destroyed
    // after that.
    struct Home {
        outside::testing::TemporaryDirectory directory;
        Home() { outside::xdg::setHomeOverrideForTesting(directory.path()); }
        ~Home() { outside::xdg::setHomeOverrideForTesting(std::nullopt); }
    } home;
    auto flags = outside::Defaults::forDomain("com.zantic.FeatureFlags");
    ASSERT_TRUE(flags);
    const std::string key = std::string(SubPane::watchFeatureDomain) + "/" + std::string(SubPane::watchFeature);
    EXPECT_EQ(key, "AccountAuthentication/WatchProxAuth");
    auto pane = make(HZBiometryType::touch, 1);
    pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    const auto view = pane->biometricsView();
    ASSERT_TRUE(view);
    // The flag goes off, on and off again against one pane, so a value remembered from the first
    // reading would fail the second or third step. 28 is 4 + 24: turning the flag on adds bits to
    // the request and keeps the one that was there.
    for (const auto& [flag, set] : {std::pair{false, 4u}, std::pair{true, 28u}, std::pair{false, 4u}}) {
        SCOPED_TRACE(flag);
        (*flags)->setBool(flag, key);
        // Writing the flag may be the process's first system-wide notice, whose one-time note
        // about the session bus then lands among this step's records: look for the pane's own.
        logged_.clear();
        pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
        scheduler_.runUntilIdle();
        // This is what was asked for, recorded even though the request is refused. What was
        // granted cannot tell the steps apart here.
        EXPECT_EQ(view->lastRequestedMechanisms(), set);
        EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(),
                                [](const std::string& m) { return m.rfind("Error enabling biometrics in credential picker: ", 0) == 0; }));
    }
    (*flags)->removeObject(key);
}

TEST_F(ConfirmButtonSubPaneTest, TheButtonContainerIsWidenedByTheTitleMarginWithPaddingElseHeldToTheButton) {
    for (const bool padding : {true, false}) {
        SCOPED_TRACE(padding);
        // The fourth argument decides the padding. The pane is made directly because the fixture's
        // `make` does not pass it on.
        auto pane = SubPane::make(outside::log::Activity("confirm"), outside::Data{7}, std::make_shared<Options>(), padding);
        pane->setUpButtonWithTitle(std::nullopt);
        EXPECT_EQ(pane->addsButtonPadding(), padding);
        EXPECT_EQ(pane->authorizationButton()->controlSize, HZCredentialRequestButton::extraLargeControlSize);
        outside::ui::Inspector shown(pane->view());
        // The spinner comes second because nothing in the loop takes it away again. The same width
        // rules are checked with the button showing and with the spinner in its place.
        for (const bool spinning : {false, true}) {
            SCOPED_TRACE(spinning);
            if (spinning) {
                pane->showActivityIndicator();
                // The inspector shows the view as it was last built, so it has to be refreshed
                // before the spinner's effect can be seen.
                shown.update();
            }
            auto container = shown.byId("HZCredentialRequestConfirmButtonSubPane.buttonContainer");
            ASSERT_TRUE(container);
            const auto* insets = container->modifier(outside::ui::ModKind::padding);
            if (padding) {
                ASSERT_NE(insets, nullptr);
                // 36 on each of two sides makes the container's extra width of 72, and nothing is
                // added on the other two.
                EXPECT_EQ(insets->as<outside::ui::EdgeInsets>(), (outside::ui::EdgeInsets{0, 36, 0, 36}));
                // A null pointer means the style is not set. The extra parentheses are needed
                // because the preprocessor would otherwise take the comma in `std::pair<bool,
                // bool>` as the end of a macro argument.
                EXPECT_EQ((container.style("fixedSize").get<std::pair<bool, bool>>()), nullptr);
            } else {
                EXPECT_EQ(insets, nullptr);
                using Fixed = std::pair<bool, bool>;
                const auto* fixed = container.style("fixedSize").get<Fixed>();
                ASSERT_NE(fixed, nullptr);
                EXPECT_EQ(*fixed, std::make_pair(true, false));
            }
        }
    }
}

// Made with the activity alone, the sub-pane has no token and no test options and pads its
// button; its column keeps its height, and the button is the continue button's height.
TEST_F(ConfirmButtonSubPaneTest, TheMainStackKeepsItsHeightAndHoldsTheButtonAtItsHeight) {
    auto pane = SubPane::make(outside::log::Activity("confirm"));
    ASSERT_TRUE(pane->authorizationActivity());
    EXPECT_TRUE(pane->auditTokenData().empty());
    EXPECT_FALSE(pane->testOptions());
    EXPECT_TRUE(pane->addsButtonPadding());
    const auto& stack = pane->mainStackView();
    // From here on the stack's and container's own settings are checked first, and then the same
    // values in the drawn view: the resistance of 1000 on the column and the height of 36 on the
    // button. A value that is stored but not carried into the drawing fails the second half.
    EXPECT_FALSE(stack->translatesAutoresizingMaskIntoConstraints);
    EXPECT_EQ(stack->spacing, 0);
    EXPECT_EQ(stack->alignment, HZCredentialRequestStackView::Alignment::centerX);
    EXPECT_EQ(stack->distribution, HZCredentialRequestStackView::Distribution::fill);
    EXPECT_EQ(stack->verticalCompressionResistance, 1000);
    const auto& container = pane->authorizationButtonContainerView();
    EXPECT_FALSE(container->translatesAutoresizingMaskIntoConstraints);
    EXPECT_EQ(container->extraWidth, 72);
    EXPECT_EQ(container->buttonHeight, 36);

    outside::ui::Inspector shown(pane->view());
    // Despite its name, this identifier belongs to the main stack and not to the button, which is
    // found by its kind further down.
    const auto column = shown.byId("HZAuthorizationControllerContinueButton");
    ASSERT_TRUE(column);
    const auto* resists = column.style("verticalCompressionResistancePriority").get<double>();
    ASSERT_NE(resists, nullptr);
    EXPECT_EQ(*resists, 1000);
    EXPECT_EQ(pane->authorizationButton()->heightConstraint, 36);
    const auto button = shown.byKind(outside::ui::Kind::button);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->frame());
    EXPECT_EQ(button->frame()->height, 36);
}

TEST_F(ConfirmButtonSubPaneTest, SetUpInAPaneContextTheMainStackIsAsWideAsTheContextsStack) {
    auto pane = SubPane::make(outside::log::Activity("confirm"), outside::Data{7}, std::make_shared<Options>());
    outside::ui::Inspector shown(pane->view());
    pane->setUpButtonWithTitle(std::nullopt);
    shown.update();
    auto mainStack = shown.byId("HZAuthorizationControllerContinueButton");
    ASSERT_TRUE(mainStack);
    // Passes both when the stack has no frame at all and when it has one without a maximum width.
    // The `&&` keeps the missing frame from being read.
    EXPECT_FALSE(mainStack->frame() && mainStack->frame()->maxWidth) << "without a context the stack keeps its own width";

    auto owner = std::make_shared<HZCredentialRequestPaneViewController>(false);
    auto context = std::make_shared<HZCredentialRequestPaneContext>(owner, std::make_shared<HZCredentialRequestStackView>());
    // The same pane is set up a second time, now with a context. This stores the context, sets the
    // title and lifts the stack's width limit to infinity; the stack is looked up again after the
    // update so that the new drawing is what gets read.
    pane->setUpButtonInPaneContext(*context, std::string("Sign In"));
    shown.update();
    mainStack = shown.byId("HZAuthorizationControllerContinueButton");
    ASSERT_TRUE(mainStack);
    ASSERT_TRUE(mainStack->frame());
    EXPECT_EQ(mainStack->frame()->maxWidth, outside::ui::Frame::infinity);
    EXPECT_EQ(pane->paneContext(), context);
    EXPECT_EQ(pane->buttonText(), "Sign In");
}

TEST_F(ConfirmButtonSubPaneTest, ASubPaneThatOutlivesItsPaneNoLongerHasItsContext) {
    auto pane = SubPane::make(outside::log::Activity("confirm"));
    {
        // The block holds the test's only references to the owner and the context. Once it closes,
        // `paneContext` gives null, so the pane must not keep the context alive itself. Showing
        // the button afterwards checks that the pane still lays itself out without one.
        auto owner = std::make_shared<HZCredentialRequestPaneViewController>(false);
        auto context = std::make_shared<HZCredentialRequestPaneContext>(owner, std::make_shared<HZCredentialRequestStackView>());
        context->addSubPane(*pane, 0);
        EXPECT_EQ(pane->paneContext(), context);
    }
    EXPECT_EQ(pane->paneContext(), nullptr);
    pane->showContinueButton();
    EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::buttonContainer});
}

TEST_F(ConfirmButtonSubPaneTest, APrescribedSuccessAnswersEveryBiometricLayoutWithoutAPrompt) {
    auto pane = make(HZBiometryType::touch, 1, Options::LocalAuthenticationResult::success);
    pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    EXPECT_FALSE(pane->biometricsView());
    EXPECT_TRUE(owner_->heard.empty());  // on the main queue
    scheduler_.runUntilIdle();
    // The answer comes with a context, since an empty one would read "processing without proof".
    // No prompt was built, so this success came from the options alone.
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"processing"});
}

TEST_F(ConfirmButtonSubPaneTest, BiometricFailuresFallBackToThePasswordOrGoToTheOwner) {
    // Codes -1 and -8 stay inside the pane, which turns to the password button and tells the owner
    // nothing. Code -2 goes to the owner as a failure with the fallback flag set, and the pane's
    // button is not looked at in that case.
    struct Case {
        std::int64_t code;
        bool fallsBack;
    } cases[] = {{-1, true}, {-8, true}, {-2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The owner is shared by all cases of the loop, so what it heard in the last one is
        // dropped first.
        owner_->heard.clear();
        auto pane = make(HZBiometryType::touch, 1);
        pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
        // The prompt's result is handed to the pane directly, with no context and only an error,
        // so no sensor is needed.
        pane->authenticationResult(std::nullopt, outside::Error(std::string(outside::auth::kBiometricErrorDomain), c.code), nullptr);
        scheduler_.runUntilIdle();
        if (!c.fallsBack) {
            EXPECT_EQ(owner_->heard, std::vector<std::string>{"failed, fallback"});
            continue;
        }
        EXPECT_TRUE(owner_->heard.empty());
        EXPECT_EQ(pane->buttonText(), "Sign in with Password");
        EXPECT_TRUE(pane->authorizationCapabilityEnabled());
        EXPECT_EQ(pane->lastAuthenticationViewVisibility(), HZAuthenticationViewVisibilityContinueButton);
        EXPECT_FALSE(pane->biometricsView());
        pane->authorizationButton()->action();
        EXPECT_TRUE(pane->presentedAuthenticationSheet()) << "the button opens the password sheet";
        // Closes the sheet that the press opened, so no case ends with one still showing.
        pane->presentedAuthenticationSheet()->cancel();
    }
}

// The password sheet: only what the details prefer is asked for, the texts are the owner's,
// a wrong password keeps it open, the right one authorizes with proof, cancelling authorizes
// nothing and is logged.
TEST_F(ConfirmButtonSubPaneTest, ThePasswordSheetChecksTheUsersPasswordBeforeTheOwnerAuthorizes) {
    auto pane = make(HZBiometryType::none, 0);
    EXPECT_TRUE(logged("Biometric authentication not available. Falling back to passcode."));
    EXPECT_EQ(pane->buttonText(), "Continue");
    pane->authorizationButton()->action();
    auto sheet = pane->presentedAuthenticationSheet();
    ASSERT_TRUE(sheet);
    // The owner is asked before the sheet opens, and nothing is authorized by opening it.
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"ready?"});
    EXPECT_EQ(sheet->requestedMechanisms(), static_cast<unsigned>(outside::auth::MechanismPassword));
    EXPECT_EQ(sheet->title, "Sign In");
    EXPECT_EQ(sheet->message, "Use your password to sign in.");
    EXPECT_EQ(sheet->callerName, "Example");

    // The sheet is drawn by the sub-pane's view.
    outside::ui::Inspector shown(pane->view());
    ASSERT_TRUE(shown.sheet());
    EXPECT_TRUE(shown.sheet().byText("Sign In"));

    sheet->submitPassword("wrong");
    scheduler_.runUntilIdle();
    // The wrong password is counted and the same sheet stays up. The owner's notes, compared after
    // the right password, hold just "ready?" and "authorize", so the failed attempt did not reach
    // it.
    EXPECT_EQ(sheet->failedAttempts.get(), 1);
    EXPECT_EQ(pane->presentedAuthenticationSheet(), sheet);
    sheet->submitPassword("correct horse");
    scheduler_.runUntilIdle();
    EXPECT_FALSE(pane->presentedAuthenticationSheet());
    EXPECT_EQ(owner_->heard, (std::vector<std::string>{"ready?", "authorize"}));

    pane->authorizationButton()->action();
    ASSERT_TRUE(pane->presentedAuthenticationSheet());
    pane->presentedAuthenticationSheet()->cancel();
    EXPECT_FALSE(pane->presentedAuthenticationSheet());
    // The last note is the question from this second press, so cancelling told the owner nothing
    // further.
    EXPECT_EQ(owner_->heard.back(), "ready?");
    ASSERT_FALSE(logged_.empty());
    EXPECT_EQ(logged_.back().rfind("Error in authentication sheet: ", 0), 0u) << logged_.back();

    // An owner that is not ready keeps the sheet closed; details that offer nothing fail it.
    owner_->ready = false;
    pane->authorizationButton()->action();
    EXPECT_FALSE(pane->presentedAuthenticationSheet());
    owner_->ready = true;
    // With this value the sheet does not open although the owner is ready. The scheduler is run
    // before the check so that a late call to the owner would be noticed as well.
    owner_->details.preferredMechanism = 9;
    owner_->heard.clear();
    pane->authorizationButton()->action();
    scheduler_.runUntilIdle();
    EXPECT_FALSE(pane->presentedAuthenticationSheet());
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"ready?"});
}

TEST_F(ConfirmButtonSubPaneTest, AfterAFingerprintMatchSigningInStaysAtLeastTheMinimumWait) {
    auto pane = make(HZBiometryType::touch, 1);
    pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    int first = 0, second = 0, finished = 0;
    // The first completion is held back: it has not run once the queues are idle, and it has run
    // 100 ms after finishing was asked for. The second call finds the pane already processing and
    // is answered without waiting.
    pane->processBiometricMatchWithCompletionHandler([&] { ++first; });
    pane->processBiometricMatchWithCompletionHandler([&] { ++second; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(pane->biometricLabelText(), "Signing in");
    {  // The caption changes with a 0.15-second linear fade.
        outside::ui::Inspector shown(pane->view());
        const auto label = shown.byId("HZCredentialRequestConfirmButtonSubPane.label");
        ASSERT_TRUE(label.exists()) << shown.dump();
        EXPECT_EQ(label.style("animation"), outside::ui::AnyTag(std::string("linear:0.15")));
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "a second begin is answered at once";
    EXPECT_TRUE(logged("HZCredentialRequestConfirmButtonSubPane already in processing state, ignoring attempt."));

    pane->finishProcessingWithCompletionHandler([&] { ++finished; });
    // Two things happen at different times after finishing is requested. By 100 ms the caption
    // reads "Done" and the held completion has run, while the finish completion is still waiting;
    // by 900 ms in all it has run and processing has ended.
    scheduler_.advance(100ms);
    EXPECT_EQ(pane->biometricLabelText(), "Done");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(finished, 0) << "not before the minimum wait";
    scheduler_.advance(800ms);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(pane->isProcessing());

    // A second match while processing waits its own full time from then on.
    auto again = make(HZBiometryType::touch, 1);
    again->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    int laterFinished = 0;
    again->processBiometricMatchWithCompletionHandler([] {});
    scheduler_.advance(500ms);
    // The second match comes at 500 ms. At 900 ms, 400 ms after it, the finish completion is still
    // held back, and at 1400 ms it has run. Measured from the first match alone, it would already
    // have run at 900 ms.
    again->processBiometricMatchWithCompletionHandler([] {});
    again->finishProcessingWithCompletionHandler([&] { ++laterFinished; });
    scheduler_.advance(400ms);
    EXPECT_EQ(laterFinished, 0) << "the first wait is over, the second is not";
    scheduler_.advance(500ms);
    EXPECT_EQ(laterFinished, 1);
    EXPECT_FALSE(again->isProcessing());

    // Finishing without a processing state completes at once and leaves the caption.
    auto idle = make(HZBiometryType::touch, 1);
    idle->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    idle->finishProcessingWithCompletionHandler([&] { ++finished; });
    scheduler_.runUntilIdle();
    // The counter still stands at 1 from the first pane, so 2 means one more call.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(idle->biometricLabelText(), "Fingerprint to Use Password");
}

TEST_F(ConfirmButtonSubPaneTest, AlertsLastTheirTimeAndEndOnTheEnabledButton) {
    struct Case {
        const char* name;
        // True ends the alert on a button titled "Sign in with Password" that starts password
        // authentication. False brings back the title set before the alert, "Carry On", and the
        // plain continue action.
        bool continueWithPassword;
        std::string title;
        std::string heard;
    } cases[] = {{"with password", true, "Sign in with Password", "password"}, {"without", false, "Carry On", "continue"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner_->heard.clear();
        auto pane = make(HZBiometryType::none, 0);
        // Gives the button a title of its own beforehand, so the case without the password can
        // show that the alert restores it and does not fall back to "Continue".
        pane->showContinueButtonWithTitle("Carry On");
        pane->showAlertContinuingWithPassword(c.continueWithPassword);
        scheduler_.runUntilIdle();
        EXPECT_EQ(pane->arrangedKinds(), (std::vector<SubPane::Arranged>{SubPane::Arranged::spacer, SubPane::Arranged::alertIcon, SubPane::Arranged::label}));
        EXPECT_EQ(pane->biometricLabelText(), "Sign Up Not Completed");
        EXPECT_TRUE(pane->biometricLabel()->fadesTextChanges.get()) << "the alert's message fades in";
        {  // The red symbol at its medium scale.
            outside::ui::Inspector shown(pane->view());
            const auto icon = shown.byId("HZCredentialRequestConfirmButtonSubPane.alert");
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon.style("imageScale"), outside::ui::AnyTag(std::string("medium")));
        }
        EXPECT_FALSE(pane->authorizationCapabilityEnabled());
        // The button is still disabled at 1600 ms and enabled at 1800 ms, so the alert ends
        // somewhere between the two. A change to its length has to stay in that range or move
        // these steps.
        scheduler_.advance(1600ms);
        EXPECT_FALSE(pane->authorizationCapabilityEnabled());
        scheduler_.advance(200ms);
        EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::buttonContainer});
        EXPECT_TRUE(pane->authorizationCapabilityEnabled());
        EXPECT_EQ(pane->buttonText(), c.title);
        pane->authorizationButton()->action();
        EXPECT_EQ(owner_->heard, std::vector<std::string>{c.heard});
    }
    auto pane = make(HZBiometryType::none, 0);
    // An alert with the caller's own text, shown without naming what follows it. It disables the
    // button in the same way and gives it back within the same 1800 ms.
    pane->biometricAuthenticationFailureWithAlertString("Try again");
    EXPECT_EQ(pane->biometricLabelText(), "Try again");
    EXPECT_FALSE(pane->authorizationCapabilityEnabled());
    scheduler_.advance(1800ms);
    EXPECT_TRUE(pane->authorizationCapabilityEnabled());
}

TEST_F(ConfirmButtonSubPaneTest, TheMainIconOfOneChoiceReplacesEverythingAndTheSpinnerTheButton) {
    auto pane = make(HZBiometryType::touch, 1);
    pane->setAuthorizationCapabilityEnabled(true, choice(Kind::Password));
    ASSERT_TRUE(pane->biometricsView());
    pane->setMainIconForLoginChoice(choice(Kind::Password));
    EXPECT_EQ(pane->lastAuthenticationViewVisibility(), HZAuthenticationViewVisibilityMainIcon);
    EXPECT_FALSE(pane->biometricsView());
    EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::iconStack});
    outside::ui::Inspector shown(pane->view());
    EXPECT_TRUE(shown.byText("Password"));
    // The icon's column is made once and kept.
    const auto iconStack = pane->iconStack();
    ASSERT_TRUE(iconStack);
    EXPECT_EQ(iconStack->arrangedSubviews().size(), 2u);
    pane->setMainIconForLoginChoice(choice(Kind::PlatformPublicKeyCredential));
    EXPECT_EQ(pane->iconStack(), iconStack);
    pane->setMainIconForLoginChoice(choice(Kind::OtherAccounts));
    // This kind of choice has no main icon, so the stack is left empty; neither the former icon
    // nor the button takes its place.
    EXPECT_TRUE(pane->arrangedKinds().empty());

    pane->showContinueButton();
    pane->showActivityIndicator();
    EXPECT_TRUE(pane->isShowingActivityIndicator());
    EXPECT_TRUE(pane->authorizationButton()->isHidden.get());
    shown.update();
    EXPECT_TRUE(shown.byId("HZCredentialRequestConfirmButtonSubPane.activity"));
    // Calling the action directly goes past the hidden state: the spinner hides the button but
    // leaves its action in place. The owner hears "continue" because `showContinueButton` came
    // last.
    pane->authorizationButton()->action();
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"continue"});
}

TEST_F(ConfirmButtonSubPaneTest, TheActivityIndicatorGoesOnSpinningWhenTheMainStackIsRebuilt) {
    auto pane = make(HZBiometryType::none, 0);
    pane->setUpButtonWithTitle(std::nullopt);
    pane->showContinueButton();
    // Switched on once, before the loop, and not again. The three rebuilds run one after another
    // on the same pane, so the spinner has to outlast each of them, and one that loses it fails
    // the later rounds too.
    pane->showActivityIndicator();
    outside::ui::Inspector shown(pane->view());
    // Every way back to the button rebuilds the main stack around the same container.
    const std::vector<std::pair<const char*, std::function<void()>>> rebuilds = {
        {"continue", [&] { pane->showContinueButtonWithTitle("Continue"); }},
        {"password", [&] { pane->showContinueWithPasswordButtonWithTitle("Sign in with Password"); }},
        {"capability", [&] { pane->setAuthorizationCapabilityEnabled(false, choice(Kind::Password)); }},
    };
    for (const auto& [name, rebuild] : rebuilds) {
        SCOPED_TRACE(name);
        rebuild();
        shown.update();
        EXPECT_EQ(pane->arrangedKinds(), std::vector<SubPane::Arranged>{SubPane::Arranged::buttonContainer});
        EXPECT_TRUE(pane->isShowingActivityIndicator());
        EXPECT_TRUE(pane->authorizationButton()->isHidden.get());
        EXPECT_TRUE(shown.byId("HZCredentialRequestConfirmButtonSubPane.activity"));
    }
}

}  // namespace confirm_button_sub_pane
