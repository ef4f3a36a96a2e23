// The authorization panel that the browser embeds, in which the user approves a passkey or
// password request of a website or app. It owns a navigation stack of credential request
// panes, decides which pane comes first and which follows each event of the request (PIN
// entry, security key errors, a nearby device, a sign-in-service conflict), and hands every
// credential, error, typed PIN and chosen login choice to its delegate. It keeps no
// credential itself.
//
// Queue contract: the main queue, like every view controller; `updateInterfaceWithLoginChoices`
// may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationPanel.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

class VXCredentialPickerViewController;

class VXAuthorizationViewController : public HZAuthorizationPanel,
                                      public HZCredentialRequestPaneViewControllerDelegate,
                                      public HZPasswordAuthenticationPaneViewControllerDelegate {
public:
    static constexpr double panelWidth = 486;
    static constexpr double maximumPanelHeight = 520;
    static constexpr std::int64_t zanticSignInChosenErrorCode = 1009;
    static constexpr const char* noViewControllerFailureReason = "No view controller specified for request.";

    // Reads and switches Bluetooth; `system()` is the desktop's wireless settings (the
    // Bluetooth daemon's adapters), which the panel makes when it is created. Without a reader
    // Bluetooth counts as on.
    struct WirelessSettings {
        std::function<bool()> isBluetoothEnabled;
        std::function<void()> enableBluetooth;
        static WirelessSettings system();
    };
    // The conflict alert: its texts, the file whose icon it shows (the password manager
    // application, when the workspace knows where it is) and its buttons, answered with the
    // index of the button chosen.
    struct Alert {
        std::string messageText;
        std::string informativeText;
        std::optional<std::filesystem::path> iconFile;
        std::vector<std::string> buttons;
        std::function<void(std::size_t)> respond;
        bool operator==(const Alert& other) const {
            return messageText == other.messageText && informativeText == other.informativeText && iconFile == other.iconFile && buttons == other.buttons;
        }
    };

    static std::shared_ptr<VXAuthorizationViewController> make(JWXAuthorizationPresentationContext presentationContext,
                                                               std::shared_ptr<outside::log::Activity> activity = nullptr);
    explicit VXAuthorizationViewController(JWXAuthorizationPresentationContext presentationContext,
                                           std::shared_ptr<outside::log::Activity> activity = nullptr);

    JWXAuthorizationPresentationContext presentationContext() const;
    const std::shared_ptr<HZNavigationController>& navigationController() const { return navigationController_; }
    const std::shared_ptr<outside::log::Activity>& authorizationActivity() const { return authorizationActivity_; }
    bool isPresentingNewPINEntryView() const { return isPresentingNewPINEntryView_; }
    std::uint64_t pinEntryAttempt() const { return pinEntryAttempt_; }
    const std::shared_ptr<VXCredentialPickerViewController>& conditionalRegistrationViewController() const { return conditionalRegistrationViewController_; }

    WirelessSettings wirelessSettingsController = WirelessSettings::system();
    // Names the panel's window for assistive technologies and tests (its accessibility
    // identifier); the host that shows the panel's window sets it.
    std::function<void(const std::string& identifier)> setWindowAccessibilityIdentifier;
    static constexpr const char* windowAccessibilityIdentifier = "AuthorizationView";
    // Shows the conflict alert as a sheet of the panel's window; none: the alert is kept in
    // `presentedAlert` and the panel's view draws it (mutable: the view observes it).
    std::function<void(const Alert&)> presentAlert;
    mutable outside::Observable<std::optional<Alert>> presentedAlert;
    // The view model's system state for the panes this panel makes; none: read from the system.
    std::optional<HZAuthorizationUIContext::ConfigurationOverrides> uiContextOverrides;
    // Hands each picker the panel makes its platform hooks (prompts, settings).
    std::function<void(VXCredentialPickerViewController&)> configurePicker;

    // Builds the first pane and the stack (once).
    void loadView();
    bool isViewLoaded() const { return navigationController_ != nullptr; }
    void viewDidAppear();
    outside::ui::Element body(outside::ui::Context& cx) const override;

    // HZAuthorizationPanel.
    void updateInterfaceWithLoginChoices(const std::vector<JWXLoginChoicePtr>& loginChoices) override;
    void presentPINEntryInterface() override;
    void presentNewPINEntryInterface() override;
    void pushOrUpdateBasicPaneViewControllerWithError(std::int64_t errorCode, const std::optional<std::string>& overrideUserVisibleErrorMessage) override;
    void pushOrUpdateBasicPaneViewControllerWithError(std::int64_t errorCode) { pushOrUpdateBasicPaneViewControllerWithError(errorCode, std::nullopt); }
    void cableClientWillConnect() override;
    void cableClientWillAuthenticate() override;
    void performConditionalRegistrationIfPossible();

    // Pane callbacks.
    void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController& pane, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                        std::optional<outside::Error> error) override;
    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController& pane, JWXLoginChoicePtr loginChoice,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                    CredentialCompletion completion) override;
    bool requestPaneViewControllerDeliverCredentialToClient(HZCredentialRequestPaneViewController& pane, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                            std::optional<outside::Error> error) override;
    bool requestPaneViewControllerDismiss(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerRequiresPINEntryInterface(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerRequiresNewPINEntryInterface(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerPresentManualPasswordEntryInterface(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerPresentExpandedLoginChoiceInterface(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerNeedsReload(HZCredentialRequestPaneViewController& pane) override;
    void requestPaneViewControllerPresentSecurityKeyView(HZCredentialRequestPaneViewController& pane) override;
    void passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(HZPasswordAuthenticationPaneViewController& pane, const std::string& pin) override;
    // A user name and password typed by hand end the request with that credential.
    void passwordAuthenticationViewControllerCompletedWithManuallyEnteredPasswordCredential(HZPasswordAuthenticationPaneViewController& pane,
                                                                                           std::shared_ptr<const JWXCredentialProtocol> credential);

    // The panel's own cancel action: code 2 of JWXAuthorizationErrorDomain.
    void _cancelButtonSelected();

    std::optional<std::string> _presentationContextControllerTitle() const;
    std::shared_ptr<HZViewController> _initialViewControllerForPresentationContext(const JWXAuthorizationPresentationContext& context, bool expand);
    static bool _shouldPresentCABLEAsInitialViewControllerForRequestTypes(std::uint64_t requestTypes, bool shouldAllowSecurityKeysFromCABLEView);
    // True only for a passkey account registration choice (or a kind of it) whose user already
    // has a sign-in-service account for the service. Reads no state of the panel.
    bool _shouldPresentSignInWithZanticForkingAlertForLoginChoice(const JWXLoginChoiceProtocol& loginChoice) const;

private:
    std::shared_ptr<VXAuthorizationViewController> sharedPanel() {
        return std::static_pointer_cast<VXAuthorizationViewController>(HZViewController::shared_from_this());
    }
    std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate> paneDelegate() { return sharedPanel(); }
    std::shared_ptr<VXCredentialPickerViewController> makePicker(const JWXAuthorizationPresentationContext& context, bool expand);
    void adopt(HZCredentialRequestPaneViewController& pane, bool withTitle);
    void setRightCancel(const std::shared_ptr<HZViewController>& pane);
    void _setCancelButton(const std::shared_ptr<HZViewController>& pane);
    void reportNoViewController();
    // Runs work (its log lines) inside the request's activity.
    void inActivity(const std::function<void()>& work) const;
    void _pushSecurityKeyViewController();
    void _pushSecurityKeyViewControllerWithError(std::int64_t code);
    void _pushSecurityKeyViewController(const std::shared_ptr<HZCredentialRequestPaneViewController>& pane);
    void _pushActivateSecurityKeyAgainViewController();
    void _pushPlatformKeyViewControllerWithSubtitle(std::optional<std::string> subtitle);
    void _presentPINEntryInterface();
    void _presentNewPINEntryInterface();
    void _presentManualPasswordEntryInterface();
    std::shared_ptr<HZCredentialRequestPaneViewController> _cableClientViewControllerWithLoginChoice(const JWXLoginChoicePtr& choice);
    void _pushCABLEClientViewControllerForCABLELoginChoice(const JWXLoginChoicePtr& choice);
    void _showEnableBluetoothViewControllerForCABLEClientWithLoginChoice(const JWXLoginChoicePtr& choice);
    void _startCABLEClientWithLoginChoice(const JWXLoginChoicePtr& choice);
    void _startCABLEClientForSingleLoginChoiceIfNeeded();
    void _enableBluetoothAndShowCABLEClientViewControllerWithLoginChoice(const JWXLoginChoicePtr& choice);
    void _pushRequestPaneViewControllerWithExpandedLoginChoiceList(bool expand);
    void _presentSignInWithZanticForkingAlertIfNeeded();
    void completeWith(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error);
    void askDelegate(JWXLoginChoicePtr choice, std::shared_ptr<JWXLocalAuthenticationContext> context, CredentialCompletion completion);

    mutable std::mutex contextLock_;  // the context's login choices may be replaced from any thread
    JWXAuthorizationPresentationContext presentationContext_;
    std::shared_ptr<HZNavigationController> navigationController_;
    std::shared_ptr<outside::log::Activity> authorizationActivity_;
    std::shared_ptr<VXCredentialPickerViewController> conditionalRegistrationViewController_;
    bool isPresentingNewPINEntryView_ = false;
    std::uint64_t pinEntryAttempt_ = 0;
};
