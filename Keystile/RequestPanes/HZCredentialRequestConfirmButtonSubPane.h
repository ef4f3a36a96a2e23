// The confirm button of a credential request pane: the sub-pane at the bottom of a pane
// through which the user confirms the chosen login choice. In its place it shows one of: the
// continue button, the in-place biometric prompt with a caption, an alert (red icon and
// message, for 1.7 s), or the main icon of a single login choice. It proves the user's
// presence before a credential is used: in place with biometrics, or through the password
// sheet (outside::auth::AuthenticationSheetController, the local PAM check), and tells its
// delegate every outcome.
//
// It learns once, when made, whether it may offer biometric authentication; test options
// that prescribe a successful local authentication stand in for every biometric prompt. The
// rule for both is HZCredentialRequestConfirmButtonTestOptions, which the agent reads too.
// This platform has no biometric sensor, so without test options the sub-pane shows the
// continue button and the password sheet.
//
// Main queue only (the test-option properties may be read from any thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/RequestPanes/HZCredentialRequestAuthenticationSheetDetails.h"
#include "Keystile/RequestPanes/HZCredentialRequestButton.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Log/Log.h"
#include "Outside/LocalAuthentication/AuthenticationSheetController.h"
#include "Outside/LocalAuthentication/EmbeddedBiometricView.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXCredentialRequestTestOptions;
class JWXLocalAuthenticationContext;
class HZCredentialRequestConfirmButtonSubPane;

// What the sub-pane shows in its place.
enum HZAuthenticationViewVisibility : std::int64_t {
    HZAuthenticationViewVisibilityContinueButton = 0,
    HZAuthenticationViewVisibilityUsePasskey = 1,
    HZAuthenticationViewVisibilitySavePasskey = 2,
    HZAuthenticationViewVisibilityUsePassword = 3,
    HZAuthenticationViewVisibilityContinue = 4,
    HZAuthenticationViewVisibilityMainIcon = 5,
};

class HZCredentialRequestSubPaneConfirmButtonDelegate {
public:
    using AuthenticatedContext = std::shared_ptr<outside::auth::AuthenticatedContext>;
    virtual ~HZCredentialRequestSubPaneConfirmButtonDelegate() = default;
    virtual HZCredentialRequestAuthenticationSheetDetails authenticationSheetDetailsForConfirmButtonSubPane(HZCredentialRequestConfirmButtonSubPane&) = 0;
    // Whether authorization may start now; yes unless the owner says otherwise.
    virtual bool validateReadyForAuthorization(HZCredentialRequestConfirmButtonSubPane&) { return true; }
    virtual void performAuthorization(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) = 0;
    virtual void confirmButtonSubPaneDidEnterProcessingState(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) = 0;
    virtual void confirmButtonSubPaneDidFailBiometry(HZCredentialRequestConfirmButtonSubPane&, bool allowingPasscodeFallback) = 0;
    virtual void performPasswordAuthentication(HZCredentialRequestConfirmButtonSubPane&) = 0;
    virtual void userTappedContinueButton() = 0;
    virtual std::string localizedCallerNameForGlintstrip() { return {}; }
    virtual std::string localizedAuthWatchPrompt() { return {}; }
};

class HZCredentialRequestConfirmButtonSubPane : public HZCredentialRequestSubPane,
                                                public outside::auth::EmbeddedBiometricViewDelegate,
                                                public std::enable_shared_from_this<HZCredentialRequestConfirmButtonSubPane> {
public:
    using LocalAuthenticationCompletion = std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>, std::optional<outside::Error>)>;
    // Shows the biometric prompt and reports its outcome once.
    using BiometricPrompt = std::function<void(LocalAuthenticationCompletion)>;
    // What an arranged view of the main stack is.
    enum class Arranged { buttonContainer, spacer, alertIcon, label, biometricsContainer, iconStack };

    // The plain view the button sits in, centred: as high as the button, which is
    // `continueButtonHeight` high, and as wide as it plus `extraWidth` (2 ×
    // `continueButtonTitleMargin` with padding, else none). While the activity indicator
    // spins, it stands in the centre, `activityIndicatorSide` square, and the button is hidden.
    struct ButtonContainerView {
        bool translatesAutoresizingMaskIntoConstraints = false;
        double extraWidth = 0;
        double buttonHeight = 0;
        double activityIndicatorSide = 0;
        outside::Observable<bool> showsActivityIndicator{false};
    };
    // A text label: not bezeled, editable or selectable, on no background of its own. Its
    // text either shows at once or fades in (0.15 s, linear, from empty); the fade stays for
    // later changes of the text.
    struct TextLabel {
        enum class Alignment { natural, center };
        outside::ui::Font font;
        Alignment alignment = Alignment::natural;
        std::optional<outside::ui::Color> textColor;
        bool isBezeled = false;
        bool isEditable = false;
        bool isSelectable = false;
        bool drawsBackground = false;
        double verticalCompressionResistance = 1000;
        // As wide as the main stack.
        bool fillsWidth = false;
        outside::Observable<std::string> stringValue;
        outside::Observable<bool> fadesTextChanges{false};
        void setText(std::string text, bool fade);
    };

    static constexpr double alertDuration = 1.7;
    static constexpr double fingerprintMinimumProcessingTime = 0.8;
    static constexpr unsigned biometricMechanism = outside::auth::MechanismBiometry;
    // With the feature flag below on, the prompt also takes a paired watch (8) and its
    // proximity unlock (16): the set 28.
    static constexpr unsigned biometricMechanismsWithWatch = biometricMechanism | outside::auth::MechanismWatch | 16u;
    static constexpr std::string_view watchFeatureDomain = "AccountAuthentication";
    static constexpr std::string_view watchFeature = "WatchProxAuth";

    // Shared so that the timed steps and the platform's callbacks can find it; with padding.
    // With the activity alone: no audit token and no test options, with padding.
    static std::shared_ptr<HZCredentialRequestConfirmButtonSubPane> make(std::optional<outside::log::Activity> activity);
    static std::shared_ptr<HZCredentialRequestConfirmButtonSubPane> make(std::optional<outside::log::Activity> activity, outside::Data auditTokenData,
                                                                        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                                        bool addButtonPadding = true);
    ~HZCredentialRequestConfirmButtonSubPane() override;

    const outside::Data& auditTokenData() const { return auditTokenData_; }
    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions() const { return testOptions_; }
    bool addsButtonPadding() const { return addButtonPadding_; }
    // The request's activity its reports are written in, if it was given one.
    const std::optional<outside::log::Activity>& authorizationActivity() const { return activity_; }

    // Both read the test options anew at each call.
    bool shouldOverrideLocalAuthenticationForTesting() const;
    bool isBiometricAuthenticationAvailable() const;
    // isBiometricAuthenticationAvailable() as it answered when the sub-pane was made.
    bool canPerformBiometricAuthentication() const { return canPerformBiometricAuthentication_; }

    // The biometric step: when the test options prescribe a success, no prompt is shown and
    // the step finishes at once with a new context and no error; otherwise `prompt` runs
    // (none: the step fails with "No biometric prompt can be shown.").
    void performBiometricAuthentication(const BiometricPrompt& prompt, LocalAuthenticationCompletion completion) const;

    // The device's biometry; the device's answer unless a test says otherwise.
    std::function<HZBiometryType()> deviceBiometryType = &_HZDevice::biometryType;

    std::weak_ptr<HZCredentialRequestSubPaneConfirmButtonDelegate> delegate;
    const std::shared_ptr<HZCredentialRequestButtonContinue>& authorizationButton() const { return authorizationButton_; }
    bool authorizationCapabilityEnabled() const { return authorizationButton_->isEnabled.get(); }
    std::string buttonText() const { return authorizationButton_->buttonText(); }
    void setButtonText(std::string text) { authorizationButton_->setButtonText(std::move(text)); }

    // The sub-pane's view: everything it shows, in a column whose items are centred.
    const std::shared_ptr<HZCredentialRequestStackView>& mainStackView() const { return mainStackView_; }
    const std::shared_ptr<ButtonContainerView>& authorizationButtonContainerView() const { return authorizationButtonContainerView_; }
    // The biometric prompt's column (the prompt and its caption): made on demand, dropped by
    // disableBiometricView().
    const std::shared_ptr<HZCredentialRequestStackView>& biometricsContainerView() const { return biometricsContainerView_; }
    // The caption or alert message last made; nothing before.
    const std::shared_ptr<TextLabel>& biometricLabel() const { return biometricLabel_; }
    // The icon and label of a single login choice: made once, from the first.
    const std::shared_ptr<HZCredentialRequestStackView>& iconStack() const { return iconStack_; }
    // What the main stack's views are, in order.
    std::vector<Arranged> arrangedKinds() const;
    HZAuthenticationViewVisibility lastAuthenticationViewVisibility() const { return lastVisibility_; }
    // The text of biometricLabel() (empty before there is one).
    std::string biometricLabelText() const;
    const std::shared_ptr<outside::auth::EmbeddedBiometricView>& biometricsView() const { return biometricsView_; }
    bool isShowingActivityIndicator() const;
    // The context the sub-pane was added through, while its pane keeps it (the sub-pane may
    // outlive its pane); nothing for a context that no pane shares.
    std::shared_ptr<HZCredentialRequestPaneContext> paneContext() const { return paneContext_.lock(); }
    JWXLoginChoicePtr selectedLoginChoice() const { return selectedLoginChoice_; }
    // The password sheet now shown, if any.
    std::shared_ptr<outside::auth::AuthenticationSheetController> presentedAuthenticationSheet() const;
    // `content` with the password sheet over it while one is shown: for an owner that draws
    // the sheet itself while the sub-pane's own view is not on screen.
    outside::ui::Element withAuthenticationSheet(outside::ui::Context& cx, outside::ui::Element content) const;
    bool isProcessing() const { return processingStateGroup_ || processingStateCompletionHandler_; }

    void addToStackView(const std::shared_ptr<HZCredentialRequestStackView>& stack, double spacing, HZCredentialRequestPaneContext& context) override;

    void setUpButtonInPaneContext(HZCredentialRequestPaneContext& context, std::optional<std::string> buttonTitle = std::nullopt);
    void setUpButtonWithTitle(std::optional<std::string> buttonTitle);

    void setAuthorizationCapabilityEnabled(bool enabled, const JWXLoginChoicePtr& loginChoice);
    void showContinueButton();
    void showContinueButtonWithTitle(std::string title);
    void showContinueWithPasswordButtonWithTitle(std::string title);
    void showAuthenticationMechanismForExternalPasswordCredential();
    void showAlertContinuingWithPassword(bool continueWithPassword);
    void biometricAuthenticationFailureWithAlertString(std::string alert);
    void disableBiometricView();
    void showActivityIndicator();
    void setMainIconForLoginChoice(const JWXLoginChoicePtr& loginChoice);

    // The password sheet (Continue without biometrics); completes with success and its proof.
    void performPasscodeOrPasswordValidation(std::function<void(bool success, HZCredentialRequestSubPaneConfirmButtonDelegate::AuthenticatedContext)> completion);

    void finishProcessingWithCompletionHandler(std::function<void()> completion);
    void invalidateProcessingState();

    // The embedded biometric view's delegate.
    void authenticationResult(std::optional<std::int64_t> result, std::optional<outside::Error> error,
                              std::shared_ptr<outside::auth::AuthenticatedContext> context) override;
    void processBiometricMatchWithCompletionHandler(std::function<void()> completion) override;
    void biometricNoMatch() override;
    std::string localizedCallerName() override;
    std::string localizedAuthWatchPrompt() override;
    std::string callerIconBundlePath() override;
    // The biometric view's layer, which holds its shake.
    const std::shared_ptr<HZViewLayer>& biometricsViewLayer() const;

    // The caption of a biometric layout on a fingerprint device ("" outside 1 to 4).
    static std::string captionForVisibility(std::int64_t visibility);

    struct Model;

private:
    void switchToBiometricsView(HZAuthenticationViewVisibility visibility, bool enabled, bool showAlert, const std::string& alert);
    void enableBiometricMechanism();
    void beginProcessing(std::function<void()> completion);
    void addMinimumWait(double seconds);
    void selectBiometric();
    void selectPasscodeOrPassword();
    void switchToPasswordButton();
    // An action that calls the owner, if the sub-pane and its owner are still there.
    std::function<void()> tellOwner(std::function<void(HZCredentialRequestSubPaneConfirmButtonDelegate&, HZCredentialRequestConfirmButtonSubPane&)> call);
    // Writes a report inside the request's activity. With an error, its logged description
    // fills the format's placeholder ("(null)" for none).
    void log(outside::log::Level level, std::string_view format, const std::optional<outside::Error>* error = nullptr) const;
    std::shared_ptr<HZCredentialRequestSubPaneConfirmButtonDelegate> owner() const { return delegate.lock(); }
    void appendToMainStack(Arranged kind, outside::ui::Element view);
    // Makes a new label for the caption or alert message and keeps it as biometricLabel_.
    outside::ui::Element makeBiometricLabel(std::string text, bool fade);

    // Made only shared (make()): its layouts, timed steps and the biometric view find it
    // through shared_from_this().
    HZCredentialRequestConfirmButtonSubPane(outside::Data auditTokenData, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                            bool addButtonPadding, std::optional<outside::log::Activity> activity);
    HZCredentialRequestConfirmButtonSubPane(std::shared_ptr<Model> model, outside::Data auditTokenData,
                                            std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, bool addButtonPadding,
                                            std::optional<outside::log::Activity> activity);

    std::shared_ptr<Model> model_;
    const outside::Data auditTokenData_;
    const std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions_;
    const bool addButtonPadding_;
    const bool canPerformBiometricAuthentication_;
    const std::optional<outside::log::Activity> activity_;
    std::shared_ptr<HZCredentialRequestButtonContinue> authorizationButton_;
    HZAuthenticationViewVisibility lastVisibility_ = HZAuthenticationViewVisibilityContinueButton;
    std::shared_ptr<outside::auth::EmbeddedBiometricView> biometricsView_;
    std::shared_ptr<HZCredentialRequestStackView> mainStackView_;
    std::vector<std::pair<HZCredentialRequestStackView::ViewID, Arranged>> mainStackKinds_;
    std::shared_ptr<ButtonContainerView> authorizationButtonContainerView_;
    std::shared_ptr<HZCredentialRequestStackView> biometricsContainerView_;
    std::shared_ptr<TextLabel> biometricLabel_;
    std::shared_ptr<HZCredentialRequestStackView> iconStack_;
    std::weak_ptr<HZCredentialRequestPaneContext> paneContext_;
    JWXLoginChoicePtr selectedLoginChoice_;
    std::function<void()> processingStateCompletionHandler_;
    // Counts the minimum waits of the processing state still running.
    std::shared_ptr<outside::dispatch::Group> processingStateGroup_;
};
