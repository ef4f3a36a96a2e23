// The credential picker pane of the authorization sheet: the request's login choices in a
// table with one kept selected, a header above it (icon, title, the selected choice's
// message), the confirm button sub-pane in the footer, and the continue and other-options buttons of
// the navigation bar. The view model (`HZAuthorizationUIContext`) decides what is shown; the
// pane turns those decisions into views and sends every outcome to its delegate.
//
// Main queue only. The sync-status notification may arrive on any thread; the reload it asks
// for is sent on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keystile/RequestPanes/HZCredentialListViewController.h"
#include "Lockwell/BrowserPanels/VXPasskeyAccountRegistrationContentView.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"
#include "Outside/UI/Layout.h"
#include "Outside/UI/State.h"
#include "Outside/VendorAccounts/SignInAuthorizationProvider.h"

namespace outside {
struct Notification;
}

class HZNavigationController;
class HZPasskeyCredentialRequestParameters;
struct VXCredentialPickerViewControllerTesting;

class VXCredentialPickerViewControllerBase : public HZCredentialRequestPaneViewController {
public:
    explicit VXCredentialPickerViewControllerBase(bool requiresTableView) : HZCredentialRequestPaneViewController(requiresTableView) {}
};

// Choices that a credential provider extension serves (a password or passkey it holds, a
// passkey it is to save, the extension's own list) run through the authorization library's
// extension hosts (`_HZCredentialAuthenticationViewController`, `_HZCredentialListViewController`),
// which the pane keeps and whose delegate it is; the host's credential is converted, checked
// and ends the request. Choices without a usable extension go to the agent through the delegate.
class VXCredentialPickerViewController : public VXCredentialPickerViewControllerBase,
                                         public _HZCredentialAuthenticationViewControllerDelegate,
                                         public _HZCredentialListViewControllerDelegate,
                                         public outside::vendoraccounts::SignInAuthorizationPresentationProvider,
                                         public HZCredentialRequestSubPaneConfirmButtonDelegate {
public:
    using SignInAuthorizationProvider = outside::vendoraccounts::SignInAuthorizationProvider;
    using SignInAuthorizationViewControllerPtr = outside::vendoraccounts::SignInAuthorizationViewControllerPtr;
    using ExtensionPtr = outside::desktop::ExtensionPtr;
    static constexpr double platterRowHeight = 26;
    // The platform's use-default-spacing value.
    static constexpr double useDefaultSpacing = 3.40282347e+38;
    static constexpr const char* continueButtonAccessibilityIdentifier = "CredentialPickerContinueButton";
    static constexpr const char* singleProviderTableAccessibilityIdentifier = "SingleCredentialProviderTable";
    static constexpr const char* settingsURLForVaultringSync =
        "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra";

    // Nothing when no view model can be built for the context.
    // `activity` is the request's, which the confirm sub-pane writes its reports in.
    static std::shared_ptr<VXCredentialPickerViewController> make(JWXAuthorizationPresentationContext presentationContext, bool shouldExpandOtherLoginChoices,
                                                                  std::optional<HZAuthorizationUIContext::ConfigurationOverrides> overrides = std::nullopt,
                                                                  std::optional<outside::log::Activity> activity = std::nullopt);
    // For a view model made elsewhere (tests set its fields).
    static std::shared_ptr<VXCredentialPickerViewController> make(HZAuthorizationUIContext uiContext,
                                                                  std::optional<outside::log::Activity> activity = std::nullopt);
    ~VXCredentialPickerViewController() override;

    const JWXAuthorizationPresentationContext& presentationContext() const { return uiContext_.presentationContext; }
    // The view model; what the registration form asks for the main button.
    virtual const HZAuthorizationUIContext& uiContext() const { return uiContext_; }
    const std::shared_ptr<HZCredentialRequestConfirmButtonSubPane>& confirmButtonSubpane() const { return confirmButtonSubpane_; }
    const std::vector<JWXLoginChoicePtr>& loginChoicesToShow() const { return loginChoicesToShow_; }
    bool isVaultringSyncEnabled() const { return isVaultringSyncEnabled_; }
    // The vendor account service's provider for the request's vendor sign-in, whose
    // presentation provider the pane is; none without such a request or without a service name.
    const std::shared_ptr<SignInAuthorizationProvider>& signInAuthorizationProvider() const { return signInAuthorizationProvider_; }
    bool hasSignInAuthorizationProvider() const { return signInAuthorizationProvider_ != nullptr; }
    // A new provider for the context's vendor sign-in request (none without the request or the
    // service name): the app's name, team and bundle identifiers (empty when missing) and the request.
    static std::shared_ptr<SignInAuthorizationProvider> makeSignInAuthorizationProvider(const JWXAuthorizationPresentationContext& context);

    // The window-system identifier of the window the pane's view is in; the host that shows
    // the panel's window sets it.
    std::optional<std::string> windowIdentifier;

    // The sign-in provider's presentations: its views as sheets of the pane (the last one
    // shown on top) and its alert, drawn by the pane's view (observed).
    std::optional<std::string> presentationAnchor() override { return windowIdentifier; }
    void authenticationProviderShowViewController(SignInAuthorizationProvider& provider, SignInAuthorizationViewControllerPtr viewController) override;
    void authenticationProviderHideViewController(SignInAuthorizationProvider& provider, SignInAuthorizationViewControllerPtr viewController) override;
    void authenticationProviderPresentAlert(SignInAuthorizationProvider& provider, const outside::Value::Dictionary& alert,
                                            std::function<void()> primaryAction, std::function<void()> alternateAction) override;
    mutable outside::Observable<std::vector<SignInAuthorizationViewControllerPtr>> presentedViewControllers;
    // The provider's alert: its texts, the caution icon and two buttons; answered with the
    // response (1000 the first button).
    struct ProviderAlert {
        std::string messageText, informativeText, icon, firstButtonTitle, secondButtonTitle;
        std::function<void(std::int64_t response)> respond;
        bool operator==(const ProviderAlert& other) const {
            return messageText == other.messageText && informativeText == other.informativeText && icon == other.icon &&
                   firstButtonTitle == other.firstButtonTitle && secondButtonTitle == other.secondButtonTitle;
        }
    };
    static constexpr std::int64_t alertFirstButtonReturn = 1000;
    // The toolkit's standard caution icon.
    static constexpr const char* cautionIcon = "exclamationmark.triangle.fill";
    // The alert comes 1.1 seconds after the provider asks for it.
    static constexpr int providerAlertDelayMilliseconds = 1100;
    mutable outside::Observable<std::optional<ProviderAlert>> presentedProviderAlert;
    void endProviderAlert(std::int64_t response);
    // The pane's view with the provider's sheet and alert over it.
    outside::ui::Element withSignInPresentations(outside::ui::Context& cx, outside::ui::Element pane) const;

    void setNavigationController(std::shared_ptr<HZNavigationController> navigationController) { navigationController_ = std::move(navigationController); }
    const std::shared_ptr<HZNavigationController>& navigationController() const { return navigationController_; }

    // Observed by the header and the cells; setting it re-applies the main button.
    mutable outside::Observable<std::int64_t> selectedLoginChoiceIndex{0};
    virtual JWXLoginChoicePtr selectedLoginChoice() const;
    void selectLoginChoiceAtIndex(std::int64_t index);
    // The table's selection moved to `selectedRow`; an empty selection keeps the current choice.
    void tableViewSelectionDidChange(std::optional<std::int64_t> selectedRow) override;

    // Copies the view model's choices, lets the base load (its table is made for them), then
    // adds the header, the footer's confirm sub-pane and the bar button items.
    void loadView() override;
    void viewDidAppear();
    void refreshConfirmButton();
    void configureConfirmButton(const HZAuthorizationUIContext::MainButton& mainButton);
    // Applies a main button the view model gave (the registration form asks for it after a
    // change of the state the button follows).
    virtual void applyMainButton(const HZAuthorizationUIContext::MainButton& mainButton) { configureConfirmButton(mainButton); }

    // Table.
    std::int64_t numberOfTableRows() const override;
    double tableViewHeightOfRow(std::int64_t row) const override;
    std::int64_t tableViewNumberOfRowsInSection(const HZCredentialRequestTableView& tableView, std::int64_t section) const override;
    std::optional<outside::ui::Element> tableViewViewForTableColumn(const HZCredentialRequestTableView& tableView, const std::string& column,
                                                                   std::int64_t row) const override;
    // The row view the table draws a row in: a new transparent one for every row.
    std::optional<outside::ui::Element> tableViewRowViewForRow(std::int64_t row) const override;
    // The base's column with the base's table (drawn with this pane's row heights and
    // identifier), and no footer while it is hidden.
    outside::ui::Element body(outside::ui::Context& cx) const override;
    bool isFooterHidden() const { return isFooterHidden_.get(); }
    std::optional<std::string> tableAccessibilityIdentifier() const { return tableAccessibilityIdentifier_; }
    bool hasClearTableBackground() const { return tableView() && tableView()->backgroundColor == outside::ui::Color::clear(); }

    // Navigation bar.
    const std::shared_ptr<HZBarButtonItem>& continueBarButtonItem();
    const std::shared_ptr<HZBarButtonItem>& otherOptionsBarButtonItem() const { return otherOptionsBarButtonItem_; }
    static std::optional<std::string> otherOptionsTitle(HZAuthorizationUIContext::OtherOptionsText text);

    // Actions.
    void userTappedContinueButton() override;
    void useCABLEButtonPressed();
    void expandLoginChoicesButtonPressed();
    void manualPasswordEntryButtonPressed();
    void vaultringSyncStatusMayHaveChangedWithNotification(const outside::Notification& notification);
    // An external passkey of a registration request is saved in its provider without asking.
    // The authorization panel calls it directly: a C++ class has no object runtime to
    // publish it in.
    void performConditionalRegistrationIfPossible();

    // The confirm sub-pane's outcomes: the pane is its delegate. A proof from the sub-pane
    // reaches the pane's own steps in the agent's form (`localAuthenticationContext`).
    HZCredentialRequestAuthenticationSheetDetails authenticationSheetDetailsForConfirmButtonSubPane(HZCredentialRequestConfirmButtonSubPane&) override;
    bool validateReadyForAuthorization(HZCredentialRequestConfirmButtonSubPane&) override { return !loginChoicesToShow_.empty(); }
    void performAuthorization(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) override;
    void confirmButtonSubPaneDidEnterProcessingState(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) override;
    void confirmButtonSubPaneDidFailBiometry(HZCredentialRequestConfirmButtonSubPane&, bool allowingPasscodeFallback) override;
    void performPasswordAuthentication(HZCredentialRequestConfirmButtonSubPane&) override;
    void confirmButtonSubPaneDidEnterProcessingState(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext);
    void performAuthorizationWithAuthenticatedContext(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext);
    // The vendor sign-in authorized with the account password; a user-cancel leaves the pane.
    void performPasswordAuthentication();
    // What the local authentication sheet shows for the selected choice; empty for a choice it
    // does not name. Mechanism 1: a paired device or the account password; 2: the password.
    struct AuthenticationSheetDetails {
        std::optional<std::int64_t> preferredMechanism;
        std::string authenticationTitle, authenticationMessage, callerName, callerIconPath, submitButtonTitle, companionPrompt;
        bool operator==(const AuthenticationSheetDetails&) const = default;
    };
    // `userFullName` is the process's user (the vendor account's for its sign-in).
    AuthenticationSheetDetails authenticationSheetDetails(const std::string& userFullName) const;
    // The service name of the local authentication prompt, and the companion device's prompt.
    std::string localizedCallerNameForGlintstrip() override;
    // The percent-encoded path of the requesting app (by the request's bundle identifier);
    // empty when the workspace finds none.
    std::string callerIconPathForRequestingApp() const;
    std::string localizedAuthWatchPrompt() const;
    std::string localizedAuthWatchPrompt() override { return std::as_const(*this).localizedAuthWatchPrompt(); }
    // The sheet's texts as the confirm sub-pane takes them, for the process's user; no
    // mechanism for a choice the sheet does not name.
    HZCredentialRequestAuthenticationSheetDetails confirmButtonSheetDetails() const;
    // The agent's form of a proof of the user's presence from the sub-pane (its sheet or its
    // biometric prompt); none without a proof.
    static std::shared_ptr<JWXLocalAuthenticationContext> localAuthenticationContext(
        const HZCredentialRequestSubPaneConfirmButtonDelegate::AuthenticatedContext& context);
    // Opens a settings URL that parses with the shared workspace; none: nothing opens.
    std::function<void(const std::string&)> openSettingsURL = &openURLWithWorkspace;
    static void openURLWithWorkspace(const std::string& url);

    // The pane's header column, hosted in the header stack: the header and, for passkey account
    // creation, the form, below a padding of its own that follows the measured message. Coming
    // on screen it measures the message; on screen before the pane had its size, it measures
    // again once the pane has one.
    struct CredentialPickerHeaderView {
        HZAuthorizationUIContext uiContext;
        // The pane, held plainly and not observed: the pane owns the controller hosting this.
        std::weak_ptr<VXCredentialPickerViewController> credentialPickerViewController;
        // The first value of the view's state "extraTopPadding".
        double extraTopPadding = 0;

        bool operator==(const CredentialPickerHeaderView& other) const;
        outside::ui::Element body(outside::ui::Context& cx) const;
        // Measures the first shown choice's message in the pane's size less the side margins
        // into `padding`; no change without a message, a size or a renderer to measure it.
        void updateExtraTopPadding(const outside::ui::State<double>& padding) const;
    };
    // The pane's layout margins: the room left and right of the header's message.
    static constexpr double sideMargin = 20;
    // The padding above the header for a message measured `height` points high.
    static double extraTopPaddingForMessageHeight(double height);
    // The pane's size as last laid out (none until the renderer reports it).
    outside::ui::LayoutSize viewSize() const { return viewSize_.get(); }
    void viewSizeDidChange(outside::ui::LayoutSize size);
    // A view controller that hosts declarative content: its view is `rootView` on its
    // background.
    struct HostingController : HZViewController {
        explicit HostingController(outside::ui::Element content) : rootView(std::move(content)) {}
        outside::ui::Element rootView;
        bool translatesAutoresizingMaskIntoConstraints = true;
        outside::ui::Color backgroundColor = outside::ui::Color::clear();
        outside::ui::Element view() const { return rootView.background(outside::ui::ZStack({}).style("fill", backgroundColor)); }
        outside::ui::Element body(outside::ui::Context&) const override { return view(); }
    };
    // The pane's child controllers (the header's host).
    const std::vector<std::shared_ptr<HZViewController>>& childViewControllers() const { return childViewControllers_; }
    JWXLoginChoicePtr passkeyAccountRegistrationLoginChoice() const;

    void failRequest();

    // Provider extensions: the hosts the pane keeps (at most one of each; a new one replaces
    // the one before).
    const std::shared_ptr<_HZCredentialAuthenticationViewController>& credentialAuthenticationViewController() const {
        return credentialAuthenticationViewController_;
    }
    const std::shared_ptr<_HZCredentialListViewController>& credentialListViewController() const { return credentialListViewController_; }
    // The host whose interface the pane shows as a sheet (drawn by the pane's view); none when
    // none is shown.
    std::shared_ptr<_HZExtensionViewController> presentedExtensionViewController() const { return presentedExtensionViewController_.get(); }

    // As the authentication host's delegate.
    void presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController& viewController) override;
    void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController& viewController,
                                                                      std::shared_ptr<const HZPasswordCredential> credential,
                                                                      std::optional<outside::Error> error, std::function<void()> completion) override;
    void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialAuthenticationViewController& viewController,
                                                                                      std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                                      std::optional<outside::Error> error,
                                                                                      std::function<void()> completion) override;
    void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController& viewController, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
        std::optional<outside::Error> error, std::function<void()> completion) override;
    // As the list host's delegate.
    void credentialListViewControllerDidPrepareInterface(_HZCredentialListViewController& viewController) override;
    void credentialListViewControllerDidFinishWithCredential(_HZCredentialListViewController& viewController,
                                                             std::shared_ptr<const HZPasswordCredential> credential, std::function<void()> completion) override;
    void credentialListViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialListViewController& viewController,
                                                                             std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                             std::function<void()> completion) override;

protected:
    VXCredentialPickerViewController(HZAuthorizationUIContext uiContext, std::optional<outside::log::Activity> activity);

private:
    friend struct VXCredentialPickerViewControllerTesting;
    std::shared_ptr<VXCredentialPickerViewController> sharedPicker() {
        return std::static_pointer_cast<VXCredentialPickerViewController>(shared_from_this());
    }
    void dispatchSelectedLoginChoice(const JWXLoginChoicePtr& choice);
    void userTappedContinueButtonForSecurityKey(const JWXLoginChoicePtr& choice);
    void userTappedContinueButtonForCredentialProvider(const JWXLoginChoicePtr& choice);
    void userTappedContinueButtonForExternalPassword(const JWXLoginChoicePtr& choice);
    void userTappedContinueButtonForExternalPasskey(const JWXLoginChoicePtr& choice, bool forConditionalRegistration);
    void userTappedContinueButtonForPasskeyAccountRegistration(const JWXLoginChoicePtr& choice);
    // Asks the agent for the choice; its answer ends the request.
    void requestCredentialFromAgent(const JWXLoginChoicePtr& choice);
    void startAuthenticationHost(std::shared_ptr<_HZCredentialAuthenticationViewController> viewController);
    void presentCredentialList(std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters, outside::desktop::ExtensionPtr extension);
    // The hosts' options: this system's, or the extension machinery a test planted.
    _HZCredentialAuthenticationViewController::Options authenticationHostOptions() const;
    _HZExtensionViewController::Machinery listHostMachinery() const;
    // Ends the request with an extension's checked passkey, or with `error` when it fails its check.
    void finishWithExtensionPasskey(std::shared_ptr<const JWXCredentialProtocol> converted, const outside::Status& validity,
                                    std::optional<outside::Error> error);
    void dismissPresentedExtensionViewController(const _HZExtensionViewController& viewController);
    // The extension's interface as a sheet over the pane, while one is presented.
    outside::ui::Element withExtensionPresentation(outside::ui::Context& cx, outside::ui::Element pane) const;
    void requestCredential(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                           HZCredentialRequestPaneViewControllerDelegate::CredentialCompletion completion);
    // Ends the sub-pane's processing state with the agent's answer, and the request through the
    // pane while it exists.
    static void finishProcessing(const std::weak_ptr<VXCredentialPickerViewController>& pane,
                                 const std::shared_ptr<HZCredentialRequestConfirmButtonSubPane>& subpane,
                                 std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error);
    void dismissWith(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error);
    void setFirstRightBarButtonItemEnabled(bool enabled);

    HZAuthorizationUIContext uiContext_;
    // Shown in the footer, with the pane as its delegate.
    std::shared_ptr<HZCredentialRequestConfirmButtonSubPane> confirmButtonSubpane_;
    std::shared_ptr<SignInAuthorizationProvider> signInAuthorizationProvider_;
    std::vector<JWXLoginChoicePtr> loginChoicesToShow_;
    bool isVaultringSyncEnabled_ = false;
    std::shared_ptr<HZBarButtonItem> continueBarButtonItem_;
    std::shared_ptr<HZBarButtonItem> otherOptionsBarButtonItem_;
    std::shared_ptr<HZNavigationController> navigationController_;
    std::optional<std::string> tableAccessibilityIdentifier_;
    mutable outside::Observable<bool> isFooterHidden_{false};
    outside::Observable<outside::ui::LayoutSize> viewSize_{outside::ui::LayoutSize{}};
    std::vector<std::shared_ptr<HZViewController>> childViewControllers_;
    std::shared_ptr<_HZCredentialAuthenticationViewController> credentialAuthenticationViewController_;
    std::shared_ptr<_HZCredentialListViewController> credentialListViewController_;
    mutable outside::Observable<std::shared_ptr<_HZExtensionViewController>> presentedExtensionViewController_{nullptr};
    // Only tests set it (through VXCredentialPickerViewControllerTesting): the machinery the
    // hosts run their requests on in place of the process's extension request host.
    std::optional<_HZExtensionViewController::Machinery> extensionMachineryForTesting_;
    outside::Subscription selectionObservation_;
    outside::Subscription syncObservation_;
};

// The header above the choices: the view model's icon (with the presenting app's icon as a
// badge on a lock or biometrics icon of an app's request), title and the selected choice's
// message. Re-drawn when the selection changes.
struct VXCredentialPickerHeaderContentValues {
    std::optional<HZTarnIcon> icon;
    std::optional<VXTarnBadge> badge;
    std::optional<std::string> title;
    std::optional<std::string> message;
    double bottomPadding = 0;
    bool operator==(const VXCredentialPickerHeaderContentValues&) const = default;
};
// What the header draws, from plain values: the icon, its badge, the texts and the space below.
struct VXCredentialPickerHeaderContentView {
    std::optional<HZAuthorizationUIContext::IconType> icon;
    HZDisplayableService service;
    HZAppIcon appIconForPresentingApp;
    HZAuthorizationUIContext::Title title;
    HZAuthorizationUIContext::Message message;
    std::int64_t numberOfLoginChoices = 0;
    bool onlyHasOtherAccountsLoginChoices = false;
    std::shared_ptr<outside::vendoraccounts::SignInAuthorizationProvider> signInAuthorizationProvider;
    bool shouldSuppressBadge = false;

    // None for no icon and for the fingerprint biometrics icon.
    std::optional<HZTarnIcon> headerIcon() const;
    // The presenting app's icon on a biometrics or lock icon of an app's request.
    std::optional<VXTarnBadge> badge() const;
    std::optional<std::string> titleText() const { return title.text(); }
    // A vendor sign-in message is the provider's pane title (none without a provider).
    std::optional<std::string> messageText() const;
    double bottomPadding() const;
    VXCredentialPickerHeaderContentValues values() const;
    bool operator==(const VXCredentialPickerHeaderContentView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXCredentialPickerHeaderView {
    HZAuthorizationUIContext uiContext;
    // Made for a request that carries a vendor sign-in request.
    std::shared_ptr<outside::vendoraccounts::SignInAuthorizationProvider> signInAuthorizationProvider;
    std::shared_ptr<VXCredentialPickerViewController> credentialPickerViewController;

    VXCredentialPickerHeaderView(HZAuthorizationUIContext uiContext, std::shared_ptr<VXCredentialPickerViewController> credentialPickerViewController);
    // The content for the pane's selection `selectedIndex`.
    VXCredentialPickerHeaderContentView contentView(std::int64_t selectedIndex) const;
    // What the header shows for a selection (with the view model's icon and provider count, or
    // those given).
    static VXCredentialPickerHeaderContentValues contentValues(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex);
    static VXCredentialPickerHeaderContentValues contentValues(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex,
                                                               const std::optional<HZAuthorizationUIContext::IconType>& icon,
                                                               bool hasMultipleCredentialProvidersEnabled);
    bool operator==(const VXCredentialPickerHeaderView& other) const {
        return signInAuthorizationProvider == other.signInAuthorizationProvider && credentialPickerViewController == other.credentialPickerViewController;
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The row view of the picker's table: it draws no background of its own, so the rows show
// what lies behind the table; it holds the row's view.
struct VXTransparentTableRowView {
    outside::ui::Element content;
    // The row's view is drawn anew with the row.
    bool operator==(const VXTransparentTableRowView&) const { return false; }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The radio button at the start of a row: on exactly when its row is the pane's selection; a
// click selects the row.
struct VXRadioButton {
    class VXRadioButtonTarget {
    public:
        VXRadioButtonTarget(std::shared_ptr<VXCredentialPickerViewController> credentialPickerViewController, std::int64_t index)
            : credentialPickerViewController(std::move(credentialPickerViewController)), index(index) {}
        // The control's action: selects the target's row in the pane.
        void buttonPressed();
        std::shared_ptr<VXCredentialPickerViewController> credentialPickerViewController;
        std::int64_t index = 0;
    };
    std::shared_ptr<VXRadioButtonTarget> target;
    explicit VXRadioButton(std::shared_ptr<VXRadioButtonTarget> target) : target(std::move(target)) {}
    bool operator==(const VXRadioButton& other) const {
        return target && other.target && target->credentialPickerViewController == other.target->credentialPickerViewController &&
               target->index == other.target->index;
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// One row of the picker: a radio button bound to the pane's selection, the choice's icon, its
// title and subtitle.
struct VXLoginChoiceCell {
    HZAuthorizationUIContext uiContext;
    JWXLoginChoicePtr loginChoice;
    // Only for a vendor sign-in row of a request with a service name and a sign-in request.
    std::shared_ptr<outside::vendoraccounts::SignInAuthorizationProvider> authorizationProvider;
    std::int64_t index = 0;
    std::shared_ptr<VXCredentialPickerViewController> credentialPickerViewController;
    struct Texts {
        std::string title;
        std::optional<std::string> subtitle;
        bool operator==(const Texts&) const = default;
    };
    static constexpr double cellIconSize = 30;
    // The column the radio button stands in.
    static constexpr double radioButtonWidth = 10;
    // The row's title and subtitle; none for a choice the row cannot name. A vendor sign-in
    // row has the provider's row data (none without a provider).
    static std::optional<Texts> rowTexts(const JWXLoginChoice& choice, bool shouldUseFallbackPasskeyUI,
                                         const outside::vendoraccounts::SignInAuthorizationProvider* authorizationProvider = nullptr);
    // The provider's row data for a vendor sign-in choice: for the service's login choice it
    // carries, else the default.
    static outside::vendoraccounts::LoginRowData signInRowData(const JWXLoginChoice& choice,
                                                               const outside::vendoraccounts::SignInAuthorizationProvider& authorizationProvider);
    // The row's texts, empty when it has none.
    static Texts texts(const JWXLoginChoice& choice);
    // The row's symbol; none for the vendor's sign-in and provider rows.
    static std::optional<std::string> rowSymbol(const JWXLoginChoice& choice);
    // The row's icon: an app's icon (drawn at the cell size), else `symbol`; none when the
    // row shows no icon. With several providers enabled a password or passkey shows its
    // provider's icon, unless the header shows that same icon. A vendor sign-in row shows the
    // provider's row data's image as delivered (`providerImage`).
    struct Icon {
        std::optional<HZAppIcon> appIcon;
        std::optional<std::string> symbol;
        std::optional<std::string> providerImage = std::nullopt;
        bool operator==(const Icon&) const = default;
    };
    static std::optional<Icon> rowIcon(const JWXLoginChoice& choice, bool hasMultipleCredentialProvidersEnabled,
                                       const std::optional<HZAuthorizationUIContext::IconType>& headerIcon,
                                       const outside::vendoraccounts::SignInAuthorizationProvider* authorizationProvider = nullptr);
    bool operator==(const VXLoginChoiceCell& other) const {
        return loginChoice == other.loginChoice && authorizationProvider == other.authorizationProvider && index == other.index &&
               credentialPickerViewController == other.credentialPickerViewController;
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The single passkey of a request drawn as one platter: "Save In" or "Passkey From", the
// provider's icon and its name.
struct VXSingleLoginChoicePlatter {
    enum class LoginChoiceType { registration, assertion };
    std::string providerName;
    // The provider app's icon at the cell size, else the password manager's; none when neither
    // can be drawn.
    std::optional<outside::ui::Element> providerIcon;
    LoginChoiceType loginChoiceType = LoginChoiceType::assertion;

    explicit VXSingleLoginChoicePlatter(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice);
    // The icon is made from the provider, which the name and kind stand for.
    bool operator==(const VXSingleLoginChoicePlatter& other) const {
        return providerName == other.providerName && loginChoiceType == other.loginChoiceType &&
               providerIcon.has_value() == other.providerIcon.has_value();
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};
