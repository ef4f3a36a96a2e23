/*
 * Drives a pane that lists a request's login choices, keeps one of them selected and turns a
 * confirmation into a credential or an error for the pane's delegate. The selection index is the
 * shared state: radio buttons, header and main button follow it, and observers re-apply what
 * depends on it. A confirmation comes from the navigation bar or the confirm button's sub-pane,
 * goes to the delegate or the vendor's sign-in provider, and its answer usually returns through a
 * task on the main queue. Panes have to come from make, which wires the callbacks that need a
 * shared owner, and loadView has to run before body draws anything. The rest builds the header,
 * the table's cells and the platter for a single passkey, with texts and icons picked by the kind
 * of choice.
 */
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"

#include <algorithm>
#include <cmath>

#include "Keystile/RequestPanes/HZTarnIcon.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"
#include "Keystile/RequestPanes/HZSettingsHelper.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProviderExtensionLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"
#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/Observe.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

using namespace outside::ui;
using MainButton = HZAuthorizationUIContext::MainButton;
using ButtonAction = MainButton::ButtonAction;

namespace {

// Puts the code into the authorization domain, the form isAuthorizationError recognises, so errors
// raised by the pane and errors handed to it can be tested in the same way.
outside::Error authorizationError(JWXAuthorizationErrorCode code) {
    return outside::Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(code));
}

// "More from <name>…".
std::string moreFrom(const std::string& name) {
    // The name goes in after the lookup, because the English text with its placeholder is the key.
    // With "Tallykeep" the result is "More from Tallykeep…"; a translation that has no placeholder
    // is returned as it is, without the name.
    auto text = KRTLookUpLocalizedString("More from %@…");
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// Domain and code must both match, since two domains can use the same number for different errors.
// No error at all is simply no match, so a completion's optional can be passed in unchecked.
bool isAuthorizationError(const std::optional<outside::Error>& error, JWXAuthorizationErrorCode code) {
    return error && error->domain == JWXAuthorizationErrorDomain && error->code == static_cast<std::int64_t>(code);
}

}  // namespace

// A missing context stays null on its way through, so the receiver can still tell a request
// without local authentication from one that had it.
std::shared_ptr<JWXLocalAuthenticationContext> VXCredentialPickerViewController::localAuthenticationContext(
    const HZCredentialRequestSubPaneConfirmButtonDelegate::AuthenticatedContext& context) {
    // The sub-pane's proof says which mechanisms were satisfied and carries no secret; the
    // agent gets the same opaque, empty token, never the typed password.
    if (!context) return nullptr;
    return std::make_shared<JWXLocalAuthenticationContext>(outside::Data{});
}

// Recomputed from the current selection on each call, so the sheet names the choice that is
// selected when it is asked for, not the one that was selected when the pane was made.
HZCredentialRequestAuthenticationSheetDetails VXCredentialPickerViewController::confirmButtonSheetDetails() const {
    const auto details = authenticationSheetDetails(outside::auth::LocalAuthenticator::makeDefault()->userFullName());
    // No preferred mechanism: a value the sheet reads as offering none.
    return HZCredentialRequestAuthenticationSheetDetails{details.preferredMechanism.value_or(-1), details.authenticationTitle,
                                                         details.authenticationMessage, details.callerName, details.callerIconPath,
                                                         details.submitButtonTitle, details.companionPrompt};
}

// Creation.

std::shared_ptr<VXCredentialPickerViewController> VXCredentialPickerViewController::make(
    JWXAuthorizationPresentationContext presentationContext, bool shouldExpandOtherLoginChoices,
    std::optional<HZAuthorizationUIContext::ConfigurationOverrides> overrides, std::optional<outside::log::Activity> activity) {
    // Both the presentation context and the overrides are moved in here, so the arguments are
    // spent even when no UI context comes back and the result is null.
    auto uiContext = HZAuthorizationUIContext::make(std::move(presentationContext), shouldExpandOtherLoginChoices, std::move(overrides));
    if (!uiContext) return nullptr;
    return make(std::move(*uiContext), std::move(activity));
}

// Second step of construction. The observers and the two delegates need a shared pointer to the
// pane, and none exists while the constructor is still running. The closures hold the pane weakly
// because the pane stores the observations itself; a strong pointer in them would keep it alive
// for good.
std::shared_ptr<VXCredentialPickerViewController> VXCredentialPickerViewController::make(HZAuthorizationUIContext uiContext,
                                                                                       std::optional<outside::log::Activity> activity) {
    std::shared_ptr<VXCredentialPickerViewController> pane(new VXCredentialPickerViewController(std::move(uiContext), std::move(activity)));
    std::weak_ptr<VXCredentialPickerViewController> weak = pane;
    // Every change of the selection (the table, a cell's radio button) re-applies the main button.
    pane->selectionObservation_ = pane->selectedLoginChoiceIndex.observeChanges([weak] {
        if (auto self = weak.lock()) self->refreshConfirmButton();
    });
    pane->syncObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTVaultringSyncStatusMayHaveChangedNotification, nullptr, nullptr, [weak](const outside::Notification& notification) {
            if (auto self = weak.lock()) self->vaultringSyncStatusMayHaveChangedWithNotification(notification);
        });
    // The constructor leaves the provider null unless the request carries both a vendor sign-in
    // request and a service name, hence the test.
    if (pane->signInAuthorizationProvider_) pane->signInAuthorizationProvider_->presentationProvider = pane;
    pane->confirmButtonSubpane_->delegate = std::static_pointer_cast<HZCredentialRequestSubPaneConfirmButtonDelegate>(pane);
    return pane;
}

// The sub-pane is made from the member uiContext_, not from the parameter, which has been moved
// from by then. Members are initialised in the order in which the class declares them, so
// uiContext_ has to be declared before confirmButtonSubpane_.
VXCredentialPickerViewController::VXCredentialPickerViewController(HZAuthorizationUIContext uiContext, std::optional<outside::log::Activity> activity)
    : VXCredentialPickerViewControllerBase(true),
      uiContext_(std::move(uiContext)),
      confirmButtonSubpane_(HZCredentialRequestConfirmButtonSubPane::make(std::move(activity), uiContext_.presentationContext.auditTokenData,
                                                                           uiContext_.presentationContext.testOptions, false)) {
    // A vendor sign-in request needs the service's name to be served; without one the pane is
    // built without a provider and the choice fails with code 1 when confirmed.
    signInAuthorizationProvider_ = makeSignInAuthorizationProvider(presentationContext());
    // The baseline for the sync notification: a reload is requested only while the monitor's state
    // differs from this value.
    isVaultringSyncEnabled_ = KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled();
    if (const auto header = uiContext_.header()) title = header->title.text();
}

VXCredentialPickerViewController::~VXCredentialPickerViewController() = default;

// Needs the sign-in request and the service name; the team and bundle identifiers may be missing
// and become empty strings. The pane uses it once for its own provider and again whenever a vendor
// row is built, so that a row does not share the pane's instance.
std::shared_ptr<VXCredentialPickerViewController::SignInAuthorizationProvider> VXCredentialPickerViewController::makeSignInAuthorizationProvider(
    const JWXAuthorizationPresentationContext& context) {
    if (!context.zanticIDAuthorizationRequest || !context.serviceName) return nullptr;
    return SignInAuthorizationProvider::make(*context.serviceName, context.teamIdentifier.value_or(std::string()),
                                             context.bundleIdentifier.value_or(std::string()), *context.zanticIDAuthorizationRequest);
}

// Before loadView has filled the list, the request's first choice stands in, so a main button can
// be worked out early. Later the stored index is clamped into the list: with three rows, 5 gives
// row 2 and -1 gives row 0. With no choices at all the result is null, which callers have to
// expect.
JWXLoginChoicePtr VXCredentialPickerViewController::selectedLoginChoice() const {
    if (!loginChoicesToShow_.empty()) {
        // std::clamp requires a lower bound that is not above the upper one. The test for an empty
        // list guarantees that, since size minus one would be -1 without it.
        const auto index = std::clamp<std::int64_t>(selectedLoginChoiceIndex.get(), 0, static_cast<std::int64_t>(loginChoicesToShow_.size()) - 1);
        return loginChoicesToShow_[static_cast<std::size_t>(index)];
    }
    const auto& choices = presentationContext().loginChoices;
    return choices.empty() ? nullptr : choices.front();
}

void VXCredentialPickerViewController::tableViewSelectionDidChange(std::optional<std::int64_t> selectedRow) {
    if (selectedRow) selectLoginChoiceAtIndex(*selectedRow);
}

// Setting the index is all that a new selection needs. The observation made in make refreshes the
// main button, while the header, the cells and the radio buttons observe the same value and redraw
// themselves.
void VXCredentialPickerViewController::selectLoginChoiceAtIndex(std::int64_t index) {
    // An empty selection (or a row that is gone) keeps the current choice selected.
    if (index < 0 || index >= static_cast<std::int64_t>(loginChoicesToShow_.size())) return;
    selectedLoginChoiceIndex.set(index);
}

// View life cycle.

void VXCredentialPickerViewController::loadView() {
    // A second pass would add another header, spacer and sub-pane to the stacks and another
    // hosting controller to the children, so a loaded view is left alone.
    if (isViewLoaded()) return;
    // Has to be filled before selectedLoginChoice is used further down, because that method reads
    // this list. The table keeps to this copy from here on; code that asks uiContext_ for its
    // choices gets a fresh answer instead.
    loginChoicesToShow_ = uiContext_.loginChoicesToShow();
    VXCredentialPickerViewControllerBase::loadView();

    // One choice or none, without the platter: the table shows through to the pane.
    if (!uiContext_.shouldShowPlatterForSingleRow() && loginChoicesToShow_.size() <= 1 && tableView())
        tableView()->backgroundColor = Color::clear();

    // The header view and the bar button's action are both stored under the pane and outlive this
    // call. A strong pointer in either of them would close a cycle and the pane would never be
    // destroyed.
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    // The header is hosted by a child controller of the pane: its view is laid out by
    // constraints, on a clear background, in the header column.
    auto hosting = std::make_shared<HostingController>(Element(CredentialPickerHeaderView{uiContext_, weak, 0}));
    hosting->translatesAutoresizingMaskIntoConstraints = false;
    hosting->backgroundColor = Color::clear();
    // The stack below receives just the view, so this list is what keeps the hosting controller
    // itself owned by the pane.
    childViewControllers_.push_back(hosting);
    paneHeaderStackView()->addArrangedSubview(hosting->view());

    // With no main button for the selected choice, nothing is put into the footer stack here.
    if (const auto mainButton = uiContext_.mainButton(selectedLoginChoice().get())) {
        const auto spacer = paneFooterStackView()->addArrangedSubview(EmptyView());
        // The empty view draws nothing; it is there to carry the gap of 24 between the top of the
        // footer and the button that follows.
        paneFooterStackView()->setCustomSpacing(24, spacer);
        // The platter layout and the combined public key registration put no space after the
        // button. For other requests the value is useDefaultSpacing, a marker and not a distance,
        // which the next statement has to replace with the stack's own spacing before it can be
        // used.
        const double spacingAfter = uiContext_.shouldShowPlatterForSingleRow()                        ? 0
                                    : presentationContext().isCombinedPublicKeyCredentialRegistrationRequest ? 0
                                                                                                          : useDefaultSpacing;
        footerPaneContext()->addSubPane(*confirmButtonSubpane_, spacingAfter == useDefaultSpacing ? paneFooterStackView()->spacing : spacingAfter);
        // Gives the buttons their first title, state and visibility. The selection observer acts
        // on changes, so without this call they would stay unset until another row is picked or
        // the pane appears.
        configureConfirmButton(*mainButton);
    }

    const auto otherOptions = uiContext_.otherOptionsText();
    if (const auto optionsTitle = otherOptionsTitle(otherOptions)) {
        using Text = HZAuthorizationUIContext::OtherOptionsText;
        // Settled once, when the item is made, and captured by value: the two caBLE texts start
        // the request for another device, while the other titles lead to the expanded list of
        // choices.
        const bool cable = otherOptions == Text::caBLEAssertion || otherOptions == Text::caBLERegistration;
        otherOptionsBarButtonItem_ = std::make_shared<HZBarButtonItem>(*optionsTitle, 0, [weak, cable] {
            auto self = weak.lock();
            if (!self) return;
            if (cable) self->useCABLEButtonPressed();
            else self->expandLoginChoicesButtonPressed();
        });
        otherOptionsBarButtonItem_->button()->isHidden.set(otherOptions == Text::none);
    }
    const auto& item = hz_navigationItem();
    item->leftBarButtonItems = {cancelBarButtonItem()};
    item->rightBarButtonItems.clear();
    // The order counts, because setFirstRightBarButtonItemEnabled acts on whatever stands at the
    // front. That is the item for other options when there is one, and the continue item
    // otherwise.
    if (otherOptionsBarButtonItem_) item->rightBarButtonItems.push_back(otherOptionsBarButtonItem_);
    item->rightBarButtonItems.push_back(continueBarButtonItem());
}

void VXCredentialPickerViewController::viewDidAppear() {
    refreshConfirmButton();
    // With two or more rows the identifier is not touched here, and body falls back to
    // "HZCredentialRequestPane.table" as long as none is set.
    if (loginChoicesToShow_.size() <= 1) tableAccessibilityIdentifier_ = singleProviderTableAccessibilityIdentifier;
}

// Run on each change of the selection and when the pane appears. If the choice has no main button,
// the buttons keep their last title and state instead of being cleared.
void VXCredentialPickerViewController::refreshConfirmButton() {
    if (const auto mainButton = uiContext_.mainButton(selectedLoginChoice().get())) configureConfirmButton(*mainButton);
}

// Applies one main button to two places, the sub-pane in the footer and the continue item in the
// navigation bar. The kind of action decides what is visible: biometric authentication shows the
// footer and hides continue, zanticIDPassword does the reverse, and the remaining actions keep
// continue and add the footer just for a single choice. Enabled state goes to both places in any
// case.
void VXCredentialPickerViewController::configureConfirmButton(const MainButton& mainButton) {
    const auto choice = selectedLoginChoice();
    const auto count = uiContext_.loginChoicesToShow().size();
    bool hideContinue = false;
    bool hideFooter = false;
    switch (mainButton.action.kind) {
    case ButtonAction::Case::biometricAuthentication:
        if (footerPaneContext()) confirmButtonSubpane_->setUpButtonInPaneContext(*footerPaneContext(), mainButton.text.text());
        if (choice) confirmButtonSubpane_->setAuthorizationCapabilityEnabled(true, choice);
        hideContinue = true;
        break;
    case ButtonAction::Case::zanticIDPassword: hideFooter = true; break;
    default:
        // The large icon stands for one particular choice, so it needs exactly one. A count of 1
        // sets the icon and keeps the footer; a count of 0 or 3 sets none and hides the footer.
        if (count == 1 && choice) confirmButtonSubpane_->setMainIconForLoginChoice(choice);
        hideFooter = count != 1;
        break;
    }
    confirmButtonSubpane_->authorizationButton()->isEnabled.set(mainButton.isEnabled);
    const auto& continueItem = continueBarButtonItem();
    continueItem->setTitle(mainButton.text.text());
    continueItem->setEnabled(mainButton.isEnabled);
    // The continue item is created hidden, so this line is also what makes it appear for the first
    // time.
    continueItem->button()->isHidden.set(hideContinue);
    isFooterHidden_.set(hideFooter);
    // The biometric view belongs to the sub-pane in the footer, so it is switched off together
    // with a footer that is no longer drawn.
    if (hideFooter) confirmButtonSubpane_->disableBiometricView();
}

// Table.

std::int64_t VXCredentialPickerViewController::numberOfTableRows() const {
    const auto shown = uiContext_.loginChoicesToShow();
    if (!uiContext_.shouldShowPlatterForSingleRow() && shown.size() <= 1 && !uiContext_.onlyHasOtherAccountsLoginChoices()) return 0;
    return static_cast<std::int64_t>(loginChoicesToShow_.size());
}

// The row number is not needed: the platter is a mode of the whole pane, so rows never differ in
// height within one table.
double VXCredentialPickerViewController::tableViewHeightOfRow(std::int64_t) const {
    return uiContext_.shouldShowPlatterForSingleRow() ? platterRowHeight : tableRowHeight;
}

std::int64_t VXCredentialPickerViewController::tableViewNumberOfRowsInSection(const HZCredentialRequestTableView&, std::int64_t) const {
    return numberOfTableRows();
}

// Builds either the platter or an ordinary cell for a row. A row outside the list gives no view,
// which tableViewRowViewForRow turns into an empty one.
std::optional<Element> VXCredentialPickerViewController::tableViewViewForTableColumn(const HZCredentialRequestTableView&, const std::string&,
                                                                                    std::int64_t row) const {
    if (row < 0 || row >= static_cast<std::int64_t>(loginChoicesToShow_.size())) return std::nullopt;
    // The cell's radio button changes the selection and therefore needs a pane that is not const,
    // whereas the table's callbacks are const. shared_from_this requires that the pane already
    // belongs to a shared_ptr, which make sees to.
    auto self = std::const_pointer_cast<VXCredentialPickerViewController>(
        std::static_pointer_cast<const VXCredentialPickerViewController>(shared_from_this()));
    // The platter shows a single choice, so the front of the list is inspected whatever the row
    // number is; the range check above has already ruled out an empty list. Passkeys are the one
    // kind with a platter, and other choices fall through to the ordinary cell.
    if (const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(loginChoicesToShow_.front().get());
        passkey && uiContext_.shouldShowPlatterForSingleRow())
        return Element(VXSingleLoginChoicePlatter(*passkey)).frame(std::nullopt, platterRowHeight);
    const auto& choice = loginChoicesToShow_[static_cast<std::size_t>(row)];
    // A vendor sign-in row gets a provider of its own for its row data.
    auto provider = choice && choice->loginChoiceKind() == JWXLoginChoiceKind::ZanticID ? makeSignInAuthorizationProvider(presentationContext()) : nullptr;
    return Element(VXLoginChoiceCell{uiContext_, choice, std::move(provider), row, self});
}

// A missing table or a row outside the list still produces a row, with nothing in it, so the
// caller gets a view either way.
std::optional<Element> VXCredentialPickerViewController::tableViewRowViewForRow(std::int64_t row) const {
    auto view = tableView() ? tableViewViewForTableColumn(*tableView(), tableColumnIdentifier, row) : std::nullopt;
    return Element(VXTransparentTableRowView{view.value_or(Element(EmptyView()))});
}

Element VXTransparentTableRowView::body(Context&) const {
    // No background of its own: the list's row draws clear behind the row's view.
    return content.listRowBackground(ListRowBackground{Color::clear()}).accessibilityIdentifier("VXTransparentTableRowView");
}

// Stacks header, table and footer in one column and then wraps the presentations around it from
// the inside out: the password sheet if the footer is hidden, the extension's presentation, and
// last the sign-in sheet and alert. Before loadView there are no stacks to draw, so the result is
// empty.
Element VXCredentialPickerViewController::body(Context& cx) const {
    if (!isViewLoaded()) return EmptyView();
    const bool footerHidden = observe(cx, isFooterHidden_);
    // The value is not used. Reading it through observe subscribes this body to the selection, so
    // the column is built again when another choice is picked.
    observe(cx, selectedLoginChoiceIndex);
    std::vector<Element> column{Element(HZCredentialRequestStack{paneHeaderStackView()}).accessibilityIdentifier("HZCredentialRequestPane.header")};
    if (numberOfTableRows() > 0) column.push_back(tableBody(tableAccessibilityIdentifier_.value_or("HZCredentialRequestPane.table")));
    if (!footerHidden) column.push_back(Element(HZCredentialRequestStack{paneFooterStackView()}).accessibilityIdentifier("HZCredentialRequestPane.footer"));
    // The system spacing below the pane's content.
    Element pane = VStack(std::move(column), 0, HorizontalAlignment::leading).padding(EdgeInsets{0, 0, 8, 0});
    // The sub-pane draws its password sheet itself; with the footer hidden the pane does.
    if (footerHidden) pane = confirmButtonSubpane_->withAuthenticationSheet(cx, std::move(pane));
    // The pane's size, as the renderer reports it, is what the header's message is measured in.
    std::weak_ptr<const VXCredentialPickerViewController> weak =
        std::static_pointer_cast<const VXCredentialPickerViewController>(shared_from_this());
    pane = pane.background(GeometryReader([weak](GeometryProxy proxy) {
        // Stored by a later task and not during layout: the header observes this size, so setting
        // it at once would change state while the views that depend on it are still being built.
        // The reader sits in the background, where it takes on the pane's size without influencing
        // it.
        outside::dispatch::Queue::main()->async([weak, proxy] {
            if (auto self = std::const_pointer_cast<VXCredentialPickerViewController>(weak.lock())) self->viewSizeDidChange({proxy.width, proxy.height});
        });
        return Element(EmptyView());
    }));
    return withSignInPresentations(cx, withExtensionPresentation(cx, std::move(pane)));
}

namespace {

// The sign-in provider's view: the app and account the user signs in with, and the answer.
Element signInView(const outside::vendoraccounts::SignInAuthorizationViewControllerPtr& viewController) {
    using Answer = outside::vendoraccounts::SignInSheetAnswer;
    const auto& request = viewController->request();
    // The account always gets a line of its own, its full name or, if that is missing, its
    // altDSID. The mail address below is left out when the account has none.
    std::vector<Element> column{Text(request.application.localizedName).font(Font{Font::Style::headline}),
                                Text(request.account.fullName.value_or(request.account.altDSID))};
    if (request.account.primaryEmail) column.push_back(Text(*request.account.primaryEmail).foregroundStyle(Color::secondary()));
    // The buttons do no more than answer. The sheet goes away when the provider has its view
    // controller removed from presentedViewControllers.
    column.push_back(HStack({Button(KRTLookUpLocalizedString("Cancel"), [viewController] { viewController->answer(Answer{Answer::Kind::cancel, std::nullopt}); }),
                             Button(KRTLookUpLocalizedString("Continue"), [viewController] { viewController->answer(Answer{Answer::Kind::signIn, std::nullopt}); })
                                 .keyboardShortcut(KeyboardShortcut::defaultAction())},
                            8));
    return VStack(std::move(column), 8).padding(EdgeInsets::all(20)).accessibilityIdentifier("SignInAuthorizationView");
}

}  // namespace

Element VXCredentialPickerViewController::withSignInPresentations(Context& cx, Element pane) const {
    // The provider's last view is the sheet on top; closing it answers as a cancel.
    const auto shown = observe(cx, presentedViewControllers);
    if (!shown.empty()) {
        // Just the last view is on screen. When it is removed, the one before it, if any, becomes
        // the last and is shown in its place.
        const auto top = shown.back();
        // Reads as true for as long as a view is in the list; the list decides what is shown, not
        // this binding. A write of false means the sheet was closed from outside its buttons and
        // is passed on as an answer, after which the provider still has to hide the view.
        Binding<bool> isPresented([] { return true; }, [top](bool on) {
            if (!on) top->answer(outside::vendoraccounts::SignInSheetAnswer{});
        });
        pane = pane.sheet(isPresented, [top] { return signInView(top); });
    }
    const auto alert = observe(cx, presentedProviderAlert);
    if (!alert) return pane;
    std::weak_ptr<const VXCredentialPickerViewController> weak = std::static_pointer_cast<const VXCredentialPickerViewController>(shared_from_this());
    const auto end = [weak](std::int64_t response) {
        if (auto self = weak.lock()) std::const_pointer_cast<VXCredentialPickerViewController>(self)->endProviderAlert(response);
    };
    // The first button reports alertFirstButtonReturn and the second the number after it. The
    // closure stored in the alert relies on that difference to pick the primary or the alternate
    // action.
    std::vector<Element> actions{Button(alert->firstButtonTitle, [end] { end(alertFirstButtonReturn); }),
                                 Button(alert->secondButtonTitle, [end] { end(alertFirstButtonReturn + 1); })};
    // Closing the alert without pressing a button counts as the second button. Should false also
    // be written after a button was pressed, endProviderAlert finds no alert any more and the
    // answer is not given twice.
    Binding<bool> isPresented([] { return true; }, [end](bool on) {
        if (!on) end(alertFirstButtonReturn + 1);
    });
    return pane.dialogIcon(alert->icon).alert(alert->messageText, isPresented, std::move(actions), Text(alert->informativeText));
}

// Navigation bar.

const std::shared_ptr<HZBarButtonItem>& VXCredentialPickerViewController::continueBarButtonItem() {
    // Made on first use and kept, because loadView puts this very item into the navigation bar and
    // configureConfirmButton later changes it in place. Until a main button is applied it has no
    // title and stays hidden, so an unlabelled button never shows.
    if (!continueBarButtonItem_) {
        std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
        continueBarButtonItem_ = std::make_shared<HZBarButtonItem>(std::string(), 0, [weak] {
            if (auto self = weak.lock()) self->userTappedContinueButton();
        });
        const auto& button = continueBarButtonItem_->button();
        button->keyEquivalent.set(KeyboardShortcut::defaultAction());
        button->isHidden.set(true);
        button->accessibilityIdentifier.set(continueButtonAccessibilityIdentifier);
    }
    return continueBarButtonItem_;
}

// Text that does not parse as a URL is dropped, as is the call when there is no shared workspace.
// The caller learns of neither.
void VXCredentialPickerViewController::openURLWithWorkspace(const std::string& url) {
    const auto workspace = outside::desktop::Workspace::shared();
    if (workspace && outside::URL::parse(url)) workspace->openURL(url);
}

std::optional<std::string> VXCredentialPickerViewController::otherOptionsTitle(HZAuthorizationUIContext::OtherOptionsText text) {
    using Text = HZAuthorizationUIContext::OtherOptionsText;
    switch (text) {
    case Text::none: return std::nullopt;
    case Text::caBLEAssertion:
    case Text::caBLERegistration: return KRTLookUpLocalizedString("Use Other Device");
    case Text::genericAssertion:
    case Text::genericRegistration: return KRTLookUpLocalizedString("More Options");
    }
    // Reached by a value that no case names. Such a value is treated like none, and loadView then
    // makes no item.
    return std::nullopt;
}

// Used around a running request: switched off when processing starts, and on again when
// finishProcessing ends in a failure. Before loadView has filled the navigation item there is
// nothing to switch, and the call does nothing.
void VXCredentialPickerViewController::setFirstRightBarButtonItemEnabled(bool enabled) {
    const auto& items = hz_navigationItem()->rightBarButtonItems;
    if (!items.empty()) items.front()->setEnabled(enabled);
}

// Actions.

void VXCredentialPickerViewController::failRequest() { dismissWith(nullptr, authorizationError(JWXAuthorizationErrorCode::userCanceled)); }

// Where most endings of a request meet: a credential with no error, or null with an error. The
// delegate is held weakly, so if it is gone the result is dropped.
void VXCredentialPickerViewController::dismissWith(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
    if (auto target = delegate.lock()) target->requestPaneViewControllerDismissWithCredential(*this, std::move(credential), std::move(error));
}

// Works the main button out again instead of relying on what is on screen, so a click that arrives
// after the button became disabled has no effect. The kind of action then decides whether a
// credential is requested, settings are opened or the request ends.
void VXCredentialPickerViewController::userTappedContinueButton() {
    const auto mainButton = uiContext_.mainButton(selectedLoginChoice().get());
    if (!mainButton || !mainButton->isEnabled) return;
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    switch (mainButton->action.kind) {
    case ButtonAction::Case::loginChoiceSelected:
        // A choice that needs authentication waits for the sheet and then goes through
        // requestCredential with the resulting context. One that does not is sent straight to the
        // handler for its kind.
        if (mainButton->action.needsAuthentication) {
            // The sub-pane's password sheet; a check that does not pass leaves the pane.
            confirmButtonSubpane_->performPasscodeOrPasswordValidation([weak](bool success, auto context) {
                auto self = weak.lock();
                if (!self || !success || !context) return;
                self->performAuthorizationWithAuthenticatedContext(localAuthenticationContext(context));
            });
        } else if (const auto choice = selectedLoginChoice()) {
            dispatchSelectedLoginChoice(choice);
        }
        return;
    case ButtonAction::Case::nimbraSettings: {
        // The pane stays open while the account service works, so the indicator shows that
        // something is going on and the front bar item is turned off in the meantime.
        confirmButtonSubpane_->showActivityIndicator();
        setFirstRightBarButtonItemEnabled(false);
        // A refusal opens the settings page for the sync and then ends the request as canceled by
        // the user. openSettingsURL may be unset, in which case only the request is ended. The
        // pane is captured weakly, since the service may answer after it is gone.
        auto failed = [weak] {
            auto self = weak.lock();
            if (!self) return;
            if (self->openSettingsURL) self->openSettingsURL(settingsURLForVaultringSync);
            self->failRequest();
        };
        // The account service's switch; success needs nothing more: the sync notification
        // brings the reload.
        VXRequestToTurnOnVaultringSync([failed](bool switchedOn) {
            if (!switchedOn) failed();
        });
        return;
    }
    case ButtonAction::Case::credentialProviderSelection:
        // Nobody waits for the settings to open: no completion is passed, and the request ends
        // right after with the error for a cancellation.
        HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler(nullptr);
        failRequest();
        return;
    default: failRequest(); return;
    }
}

// The choice must not be null, as its kind is read at once; userTappedContinueButton checks that
// before calling. No authentication context is involved on this path, so the delegate gets a null
// one wherever it is asked directly.
void VXCredentialPickerViewController::dispatchSelectedLoginChoice(const JWXLoginChoicePtr& choice) {
    switch (choice->loginChoiceKind()) {
    case JWXLoginChoiceKind::Password: userTappedContinueButtonForExternalPassword(choice); return;
    // The second argument marks a conditional registration. It is false for a click, and
    // performConditionalRegistrationIfPossible passes true for the same handler.
    case JWXLoginChoiceKind::PlatformPublicKeyCredential: userTappedContinueButtonForExternalPasskey(choice, false); return;
    case JWXLoginChoiceKind::PasskeyAccountRegistration:
        // A task of its own on the main queue, after the current event.
        outside::dispatch::Queue::main()->async([weak = std::weak_ptr<VXCredentialPickerViewController>(sharedPicker()), choice] {
            if (auto self = weak.lock()) self->userTappedContinueButtonForPasskeyAccountRegistration(choice);
        });
        return;
    case JWXLoginChoiceKind::SecurityKeyPublicKeyCredential: userTappedContinueButtonForSecurityKey(choice); return;
    case JWXLoginChoiceKind::SecurityKeyOtherAccounts:
        // The completion is empty, so the delegate's answer to this request does not dismiss the
        // pane from here.
        if (auto target = delegate.lock())
            target->requestPaneViewControllerDidRequestCredentialForLoginChoice(*this, choice, nullptr, [](auto, auto) {});
        return;
    case JWXLoginChoiceKind::OtherAccounts: userTappedContinueButtonForCredentialProvider(choice); return;
    default: return;  // the vendor's sign-in service and the password manager's entry act elsewhere
    }
}

void VXCredentialPickerViewController::userTappedContinueButtonForSecurityKey(const JWXLoginChoicePtr& choice) {
    const auto* key = dynamic_cast<const JWXSecurityKeyPublicKeyCredentialLoginChoice*>(choice.get());
    // A dynamic_cast of a null pointer gives null as well, so a missing choice ends in the same
    // way as one of another type: the request fails instead of waiting for an answer that cannot
    // come.
    if (!key) return failRequest();
    auto target = delegate.lock();
    if (!target) return;
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    switch (key->credentialKind()) {
    // Kinds 0 and 1 close the pane with whatever the delegate returns, a credential or an error.
    // Kind 2 asks the same question but ignores the reply, so the pane stays until something else
    // closes it.
    case 0:
    case 1:
        target->requestPaneViewControllerDidRequestCredentialForLoginChoice(
            *this, choice, nullptr, [weak](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
                // Never waits on the main queue from the main queue itself.
                outside::dispatch::Queue::main()->async([weak, credential, error] {
                    if (auto self = weak.lock()) self->dismissWith(credential, error);
                });
            });
        return;
    case 2: target->requestPaneViewControllerDidRequestCredentialForLoginChoice(*this, choice, nullptr, [](auto, auto) {}); return;
    default: failRequest(); return;
    }
}

void VXCredentialPickerViewController::useCABLEButtonPressed() {
    // Searches the request's own list and not the rows on screen, since the choice for another
    // device need not be among the choices shown.
    const auto& choices = presentationContext().loginChoices;
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [](const JWXLoginChoicePtr& c) { return c && c->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyOtherAccounts; });
    if (found == choices.end()) {
        KRTLog::authorization().error("Use caBLE button tapped but no caBLE login choice is available. Failing request.");
        dismissWith(nullptr, authorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed));
        return;
    }
    // A task on the main queue of its own, after the current event; it asks only when the
    // pane has a delegate by then.
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    // The choice itself is copied into the task. The iterator points into a container that the
    // pane owns, and the pane may be gone by the time the task runs.
    outside::dispatch::Queue::main()->async([weak, choice = *found] {
        auto self = weak.lock();
        if (!self) return;
        auto target = self->delegate.lock();
        if (!target) return;
        target->requestPaneViewControllerDidRequestCredentialForLoginChoice(
            *self, choice, nullptr, [](std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error> error) {
                // Only the request's own cancellation goes unlogged.
                if (error && !isAuthorizationError(error, JWXAuthorizationErrorCode::canceledByCaller))
                    KRTLog::authorization().error("Failed to request credential for caBLE login choice. {}",
                                                  {outside::log::Pub(loggerDescription(*error))});
            });
    });
}

void VXCredentialPickerViewController::expandLoginChoicesButtonPressed() {
    // Comes before the delegate is looked up, so the biometric view is switched off even when
    // nobody is there to present the other interface.
    confirmButtonSubpane_->disableBiometricView();
    auto target = delegate.lock();
    if (!target) return;
    // A single security key needs no list to pick from, so its own view is requested directly. Two
    // other choices, or one of a different kind, lead to the expanded interface. The size is
    // tested first because front must not be called on an empty list.
    const auto others = uiContext_.otherLoginChoices();
    if (others.size() == 1 && others.front()->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyPublicKeyCredential)
        target->requestPaneViewControllerPresentSecurityKeyView(*this);
    else
        target->requestPaneViewControllerPresentExpandedLoginChoiceInterface(*this);
}

void VXCredentialPickerViewController::manualPasswordEntryButtonPressed() {
    if (auto target = delegate.lock()) target->requestPaneViewControllerPresentManualPasswordEntryInterface(*this);
}

void VXCredentialPickerViewController::vaultringSyncStatusMayHaveChangedWithNotification(const outside::Notification&) {
    // The stored state stays the one at creation: every differing notice asks again.
    if (KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled() == isVaultringSyncEnabled_) return;
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    // Moves the request to the main queue, so that it does not matter on which thread the
    // notification was posted.
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto target = self->delegate.lock()) target->requestPaneViewControllerNeedsReload(*self);
    });
}

// Runs a passkey registration without a click. The selected choice has to be a platform passkey
// that is both external and a registration. If it is anything else, the method logs that and
// stops, without dismissing the pane or telling the delegate.
void VXCredentialPickerViewController::performConditionalRegistrationIfPossible() {
    const auto choice = selectedLoginChoice();
    const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.get());
    if (!passkey) {
        KRTLog::authorization().error("Tried to perform conditional registration with unexpected login choice: {}",
                                      {outside::log::Pub(std::string("Optional<JWXLoginChoiceProtocol>"))});
        return;
    }
    if (!passkey->isExternal() || !passkey->isRegistrationRequest()) {
        // The name shown to the user is logged as private, unlike the fixed type name in the
        // message above, which is logged as public.
        KRTLog::authorization().error("Tried to perform conditional registration with unexpected passkey login choice: {}",
                                      {outside::log::Priv(passkey->userVisibleName())});
        return;
    }
    userTappedContinueButtonForExternalPasskey(choice, true);
}

// Accepts a ZanticID choice and nothing else; with another selection it logs the mismatch and
// leaves the pane as it is. No local authentication precedes this path, so requestCredential gets
// a null context and the vendor's provider asks for the password itself.
void VXCredentialPickerViewController::performPasswordAuthentication() {
    const auto choice = selectedLoginChoice();
    if (!choice || choice->loginChoiceKind() != JWXLoginChoiceKind::ZanticID) {
        KRTLog::authorization().error("Password authentication button pressed but selected login choice is not a Sign in with Zantic login choice");
        return;
    }
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    requestCredential(nullptr, [weak](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weak, credential, error] {
            auto self = weak.lock();
            if (!self) return;
            // The person declined in the vendor's own sheet: the pane stays for another choice.
            if (!credential && error && error->domain == outside::vendoraccounts::kAuthenticationErrorDomain &&
                error->code == static_cast<std::int64_t>(outside::vendoraccounts::AuthenticationErrorCode::UserCanceled))
                return;
            self->dismissWith(credential, error);
        });
    });
}

// Picks the sheet's texts by the kind of the selected choice. ZanticID gets mechanism 1 and the
// requesting app's icon, while passwords and passkeys share ownApp with mechanism 2 and differ in
// the title. Other kinds, or no choice, return the details unfilled, and confirmButtonSheetDetails
// turns a missing mechanism into -1.
VXCredentialPickerViewController::AuthenticationSheetDetails VXCredentialPickerViewController::authenticationSheetDetails(const std::string& userFullName) const {
    AuthenticationSheetDetails details;
    const auto choice = selectedLoginChoice();
    if (!choice) return details;
    // The English text with its placeholder is the lookup key, so the argument can go in only
    // after the translation is found. "Sign in with “%@”." with "mia" becomes "Sign in with
    // “mia”."; just the first placeholder is replaced.
    const auto fill = [](const char* english, const std::string& argument) {
        auto text = KRTLookUpLocalizedString(english);
        if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
        return text;
    };
    const auto ownApp = [&] {
        details.preferredMechanism = 2;
        details.authenticationMessage = fill("Enter the computer account password for the user “%@”.", userFullName);
        details.callerName = KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)");
        const auto& icon = HZPasswordManagerIconBundlePath();
        details.callerIconPath = icon ? icon->string() : std::string();
        details.submitButtonTitle = KRTLookUpLocalizedString("Continue");
    };
    if (choice->loginChoiceKind() == JWXLoginChoiceKind::ZanticID) {
        details.preferredMechanism = 1;
        details.authenticationMessage = fill("Enter the password for the user “%@” to continue.", userFullName);
        details.callerName = KRTLookUpLocalizedString("Sign in with Zantic");
        details.callerIconPath = callerIconPathForRequestingApp();
        details.submitButtonTitle = KRTLookUpLocalizedString("Continue");
        details.companionPrompt = localizedAuthWatchPrompt();
    } else if (const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(choice.get())) {
        ownApp();
        details.authenticationTitle = fill("Sign in with “%@”.", password->username());
    } else if (const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.get())) {
        ownApp();
        // An existing passkey is signed in with and a new one is saved. The fallback interface
        // says "credential" where the regular one says "passkey", and that matters for
        // registrations alone, since the sign-in title uses neither word.
        const char* title = !passkey->isRegistrationRequest() ? "Sign in with “%@”."
                            : uiContext_.shouldUseFallbackPasskeyUI       ? "Save credential for “%@”."
                                                                          : "Save passkey for “%@”.";
        details.authenticationTitle = fill(title, passkey->userVisibleName());
    }
    return details;
}

// Looks the requesting app up by its bundle identifier, takes the first application found and
// percent-encodes it for use as a path. No workspace and no matching application both give an
// empty string, which leaves the sheet without a path to the icon.
std::string VXCredentialPickerViewController::callerIconPathForRequestingApp() const {
    const auto workspace = outside::desktop::Workspace::shared();
    if (!workspace) return {};
    const auto found = workspace->urlsForApplicationsWithBundleIdentifier(presentationContext().bundleIdentifier.value_or(std::string()));
    return found.empty() ? std::string() : outside::percentEncode(found.front().string(), outside::URLCharacterSet::Path);
}

std::string VXCredentialPickerViewController::localizedCallerNameForGlintstrip() { return KRTLookUpLocalizedString("Sign In"); }

// Goes by the request as a whole and not by the selection: one ZanticID choice among several is
// enough for the form with the logo.
std::string VXCredentialPickerViewController::localizedAuthWatchPrompt() const {
    const auto& choices = presentationContext().loginChoices;
    const bool signInService = std::any_of(choices.begin(), choices.end(), [](const JWXLoginChoicePtr& c) { return c->loginChoiceKind() == JWXLoginChoiceKind::ZanticID; });
    // The vendor's logo character before the words.
    if (signInService) return KRTLookUpLocalizedString("\uF8FF Sign In");
    return KRTLookUpLocalizedString("Sign In");
}

// Local authentication.

HZCredentialRequestAuthenticationSheetDetails VXCredentialPickerViewController::authenticationSheetDetailsForConfirmButtonSubPane(
    HZCredentialRequestConfirmButtonSubPane&) {
    return confirmButtonSheetDetails();
}

// Called by the sub-pane once authentication is done. The answer closes the pane through
// performAuthorizationWithAuthenticatedContext, with no processing state to wind down, unlike the
// callback that follows.
void VXCredentialPickerViewController::performAuthorization(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) {
    performAuthorizationWithAuthenticatedContext(localAuthenticationContext(context));
}

void VXCredentialPickerViewController::confirmButtonSubPaneDidEnterProcessingState(HZCredentialRequestConfirmButtonSubPane&, AuthenticatedContext context) {
    confirmButtonSubPaneDidEnterProcessingState(localAuthenticationContext(context));
}

// Recorded in the log and nothing more: the pane is not dismissed and the delegate is not told, so
// the request stays open.
void VXCredentialPickerViewController::confirmButtonSubPaneDidFailBiometry(HZCredentialRequestConfirmButtonSubPane&, bool) {
    KRTLog::authorization().info("Biometric authentication in VXCredentialPickerViewController failed.");
}

void VXCredentialPickerViewController::performPasswordAuthentication(HZCredentialRequestConfirmButtonSubPane&) { performPasswordAuthentication(); }

// Starts the request while the sub-pane shows that it is working, and leaves it to
// finishProcessing to end that state. The front bar item is off until then, so it cannot start
// something else while the answer is awaited.
void VXCredentialPickerViewController::confirmButtonSubPaneDidEnterProcessingState(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext) {
    setFirstRightBarButtonItemEnabled(false);
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    // The sub-pane is held until its processing state ends, also when the pane is gone by then.
    requestCredential(std::move(authenticatedContext), [weak, subpane = confirmButtonSubpane_](std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                             std::optional<outside::Error> error) {
        finishProcessing(weak, subpane, std::move(credential), std::move(error));
    });
}

// Takes the pane weakly but the sub-pane strongly, since the sub-pane may have to be wound down
// after the pane is gone. With a credential, the sub-pane finishes first and the pane is dismissed
// from its completion. Without one, the delegate is asked for PIN entry or the state is
// invalidated and the error handed over.
void VXCredentialPickerViewController::finishProcessing(const std::weak_ptr<VXCredentialPickerViewController>& weak,
                                                        const std::shared_ptr<HZCredentialRequestConfirmButtonSubPane>& subpane,
                                                        std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
    if (credential) {
        // Remembers that the client already has the credential. The completion below then merely
        // dismisses the pane; handing the credential over there as well would deliver it twice.
        bool deliveredEarly = false;
        // Fingerprint and face biometry hand the credential over before the sub-pane settles.
        if (auto self = weak.lock(); self && (self->uiContext_.biometryType == 1 || self->uiContext_.biometryType == 2)) {
            if (auto target = self->delegate.lock()) target->requestPaneViewControllerDeliverCredentialToClient(*self, credential, error);
            deliveredEarly = true;
        }
        // The dismissal waits in this completion, so the pane does not close before the sub-pane
        // has finished its processing state. Both the pane and its delegate are looked up again,
        // as either may have gone in the meantime.
        subpane->finishProcessingWithCompletionHandler([weak, credential, error, deliveredEarly] {
            auto self = weak.lock();
            if (!self) return;
            auto target = self->delegate.lock();
            if (!target) return;
            if (deliveredEarly) target->requestPaneViewControllerDismiss(*self);
            else target->requestPaneViewControllerDismissWithCredential(*self, credential, error);
        });
        return;
    }
    // A required PIN is a call for more input and not a failure. For that error the processing
    // state is left standing and the pane is not dismissed; the delegate is asked to present the
    // PIN entry instead.
    const bool needsPIN = isAuthorizationError(error, JWXAuthorizationErrorCode::pinRequired);
    outside::dispatch::Queue::main()->async([weak, subpane, error, needsPIN] {
        auto self = weak.lock();
        if (needsPIN) {
            if (auto target = self ? self->delegate.lock() : nullptr) target->requestPaneViewControllerRequiresPINEntryInterface(*self);
            return;
        }
        // Comes before the test for the pane on purpose: the sub-pane is held by this task and has
        // to leave its processing state even when the pane no longer exists.
        subpane->invalidateProcessingState();
        if (!self) return;
        // Switched on again before the error is handed over, so that a pane the delegate decides
        // to keep open can be used.
        self->setFirstRightBarButtonItemEnabled(true);
        self->dismissWith(nullptr, error);
    });
}

// Requests the credential for a choice whose authentication is already complete. A required PIN
// counts only when no credential came with it and leads to the PIN entry; any other outcome,
// success or error, dismisses the pane. The task on the main queue keeps the delegate's calls
// there whatever thread the answer arrives on.
void VXCredentialPickerViewController::performAuthorizationWithAuthenticatedContext(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext) {
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    requestCredential(std::move(authenticatedContext), [weak](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weak, credential, error] {
            auto self = weak.lock();
            if (!self) return;
            if (!credential && isAuthorizationError(error, JWXAuthorizationErrorCode::pinRequired)) {
                if (auto target = self->delegate.lock()) target->requestPaneViewControllerRequiresPINEntryInterface(*self);
                return;
            }
            self->dismissWith(credential, error);
        });
    });
}

// Sends the selected choice to whoever can answer it: ZanticID to the sign-in provider, the other
// kinds to the delegate. The completion is not certain to run. With no choice, or no delegate for
// the other kinds, the method just returns, and when the provider is missing it dismisses the pane
// with an error itself.
void VXCredentialPickerViewController::requestCredential(std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                         HZCredentialRequestPaneViewControllerDelegate::CredentialCompletion completion) {
    const auto choice = selectedLoginChoice();
    if (!choice) return;
    if (choice->loginChoiceKind() == JWXLoginChoiceKind::ZanticID) {
        if (!signInAuthorizationProvider_) {
            KRTLog::authorization().error("The sign-in authorization provider is unavailable for the Sign in with Zantic request.");
            dismissWith(nullptr, authorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed));
            return;
        }
        // The provider signs in itself; the authenticated context is not its concern. Our
        // provider always serves a sign-in for the login choice it names.
        auto finished = [completion = std::move(completion)](outside::Result<outside::vendoraccounts::Authorization> authorization) {
            // Translates the provider's result into the delegate's form, a credential or an error
            // but not both, so callers need not know which of the two answered.
            if (authorization) return completion(std::make_shared<JWXZanticIDCredential>(std::move(*authorization)), std::nullopt);
            completion(nullptr, authorization.error());
        };
        // A choice that names an underlying login choice is signed in with that one. Without it,
        // or if the cast fails, the provider runs its general sign-in.
        const auto* vendor = dynamic_cast<const JWXZanticIDLoginChoice*>(choice.get());
        if (vendor && vendor->underlyingZanticIDLoginChoice())
            signInAuthorizationProvider_->performAuthorizationWithLoginChoice(*vendor->underlyingZanticIDLoginChoice(), std::move(finished));
        else
            signInAuthorizationProvider_->performAuthorizationWithCompletionHandler(std::move(finished));
        return;
    }
    if (auto target = delegate.lock())
        target->requestPaneViewControllerDidRequestCredentialForLoginChoice(*this, choice, std::move(authenticatedContext), std::move(completion));
}

// The sign-in provider's presentations.

namespace {

// Changes the pane's shown provider views on the main queue, after the current event.
void changePresentedViewControllers(const std::shared_ptr<VXCredentialPickerViewController>& pane,
                                    std::function<bool(std::vector<outside::vendoraccounts::SignInAuthorizationViewControllerPtr>&)> change) {
    std::weak_ptr<VXCredentialPickerViewController> weak = pane;
    outside::dispatch::Queue::main()->async([weak, change = std::move(change)] {
        auto self = weak.lock();
        if (!self) return;
        // The change works on a copy, which is stored only if the function returns true. A removal
        // that finds nothing therefore leaves the observed value alone and causes no redraw.
        auto shown = self->presentedViewControllers.get();
        if (change(shown)) self->presentedViewControllers.set(std::move(shown));
    });
}

}  // namespace

void VXCredentialPickerViewController::authenticationProviderShowViewController(SignInAuthorizationProvider&, SignInAuthorizationViewControllerPtr viewController) {
    // Added at the end, the position that withSignInPresentations takes as the top sheet. A
    // provider can show a second view over the first in this way.
    changePresentedViewControllers(sharedPicker(), [viewController](auto& shown) {
        shown.push_back(viewController);
        return true;
    });
}

void VXCredentialPickerViewController::authenticationProviderHideViewController(SignInAuthorizationProvider&, SignInAuthorizationViewControllerPtr viewController) {
    changePresentedViewControllers(sharedPicker(), [viewController](auto& shown) {
        // Removes the view wherever it stands in the list, not just at the end. Erasing keeps the
        // order of the others, so hiding a lower view does not change the sheet on top.
        const auto found = std::find(shown.begin(), shown.end(), viewController);
        if (found == shown.end()) {
            KRTLog::authorization().error("Authentication provider tried to pop view controller but it was not presented");
            return false;
        }
        shown.erase(found);
        return true;
    });
}

// Turns the provider's dictionary into a ProviderAlert and shows it after a delay. The two actions
// travel inside the alert and are run by endProviderAlert, so they stay untouched until the person
// has answered.
void VXCredentialPickerViewController::authenticationProviderPresentAlert(SignInAuthorizationProvider& provider, const outside::Value::Dictionary& alert,
                                                                          std::function<void()> primaryAction, std::function<void()> alternateAction) {
    using namespace outside::vendoraccounts;
    // The sub-pane's password button, when it comes back, tells the pane through its delegate.
    confirmButtonSubpane_->showAlertContinuingWithPassword(provider.loginRowData().loginRowAuthenticationType == LoginRowAuthenticationType::password);
    std::weak_ptr<VXCredentialPickerViewController> weak = sharedPicker();
    // A key that is missing or does not hold a string gives an empty text, so the alert can still
    // be built. The dictionary is captured by reference, so this helper must be used up before the
    // method returns and may not be moved into the delayed task.
    const auto text = [&alert](std::string_view key) {
        const auto found = alert.find(key);
        const std::string* value = found == alert.end() ? nullptr : found->second.asString();
        return value ? *value : std::string();
    };
    ProviderAlert shown{text(kAlertHeaderKey), text(kAlertMessageKey), cautionIcon, text(kAlertDefaultButtonTitleKey),
                        text(kAlertAlternateButtonTitleKey),
                        [primaryAction = std::move(primaryAction), alternateAction = std::move(alternateAction)](std::int64_t response) {
                            // One number stands for the primary action, and whatever else comes
                            // in, including the alert being closed, runs the alternate one. Either
                            // function may be empty and is then skipped.
                            if (response == alertFirstButtonReturn) {
                                if (primaryAction) primaryAction();
                            } else if (alternateAction) {
                                alternateAction();
                            }
                        }};
    // The alert is kept by value in the task, since the provider's dictionary need not exist any
    // more when the delay is over. If the pane has gone by then, nothing is shown and neither
    // action runs.
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(providerAlertDelayMilliseconds), [weak, shown = std::move(shown)] {
        if (auto self = weak.lock()) self->presentedProviderAlert.set(shown);
    });
}

// Works on a copy and clears the stored alert before responding. A second call for the same alert
// thus finds nothing and returns, and an alert set by the response would not be wiped out by the
// clearing.
void VXCredentialPickerViewController::endProviderAlert(std::int64_t response) {
    auto alert = presentedProviderAlert.get();
    if (!alert) return;
    presentedProviderAlert.set(std::nullopt);
    if (alert->respond) alert->respond(response);
}

// Header.

JWXLoginChoicePtr VXCredentialPickerViewController::passkeyAccountRegistrationLoginChoice() const {
    // The value is compared as a whole, so requestTypes must be this one type and nothing else.
    // For any other value the header gets no registration form, even if a matching choice is in
    // the list.
    if (presentationContext().requestTypes != JWXAuthorizationRequestTypePasskeyAccountRegistration) return nullptr;
    for (const auto& choice : uiContext_.loginChoicesToShow())
        if (dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(choice.get())) return choice;
    return nullptr;
}

// Turns the height of the message into space above the header. A height of 16 gives max(-24, -8) =
// -8 and pulls the header up a little, 30 gives max(-10, 0) = 0, and 60 gives 20, so from 40
// upwards each further unit of text adds one of padding.
double VXCredentialPickerViewController::extraTopPaddingForMessageHeight(double height) {
    const double floor = height < 20 ? -8 : 0;
    return std::max(height - 40, floor);
}

// Compares the weak pointers by owner, which needs no lock and still works once the pane is gone:
// neither one ordering before the other means both belong to the same pane. The UI context takes
// no part in the comparison.
bool VXCredentialPickerViewController::CredentialPickerHeaderView::operator==(const CredentialPickerHeaderView& other) const {
    // The view model is the pane's own: one pane, one header.
    return !credentialPickerViewController.owner_before(other.credentialPickerViewController) &&
           !other.credentialPickerViewController.owner_before(credentialPickerViewController) && extraTopPadding == other.extraTopPadding;
}

// Measures the message and stores the padding that goes with it. Each early return leaves the
// padding as it was, which is what should happen when the pane is gone, has no choices, no message
// text or no size.
void VXCredentialPickerViewController::CredentialPickerHeaderView::updateExtraTopPadding(const State<double>& padding) const {
    const auto pane = credentialPickerViewController.lock();
    if (!pane) return;
    const auto shown = uiContext.loginChoicesToShow();
    if (shown.empty()) return;
    // Uses the first choice in the list, whatever is selected, so the padding does not jump with
    // the selection. The callback answers with nothing, so a message whose text has to come from
    // the sign-in provider is not measured.
    const auto text = uiContext.message(shown.front().get()).text([](const std::optional<std::string>&) { return std::nullopt; });
    if (!text) return;
    // The message as a text view lays it out within the pane less its side margins. A pane
    // that has no size yet is measured when it gets one.
    const auto size = pane->viewSize();
    if (size == LayoutSize{}) return;
    const auto measured = sizeThatFits(Text(*text), ProposedViewSize{size.width - 2 * sideMargin, size.height});
    if (!measured) return;
    padding.set(extraTopPaddingForMessageHeight(measured->height));
}

// Equal sizes have to stop here. The header observes this value, so storing it redraws the header,
// the new layout reports the size again, and without the test the two would keep setting each
// other off.
void VXCredentialPickerViewController::viewSizeDidChange(LayoutSize size) {
    if (viewSize_.get() != size) viewSize_.set(size);
}

Element VXCredentialPickerViewController::CredentialPickerHeaderView::body(Context& cx) const {
    const auto pane = credentialPickerViewController.lock();
    if (!pane) return EmptyView();
    // Kept as the view's state under this name, so the measured padding survives when the header
    // is built again; the field extraTopPadding is merely its starting value.
    const auto padding = cx.state<double>("extraTopPadding", extraTopPadding);
    // A header on screen before the pane had its size is measured once it has one.
    const LayoutSize paneSize = observe(cx, pane->viewSize_);
    std::vector<Element> column;
    column.push_back(Element(VXCredentialPickerHeaderView(uiContext, pane)).padding(EdgeInsets{0, 0, uiContext.shouldShowPlatterForSingleRow() ? 24.0 : 16.0, 0}));
    // The form writes the person's answers into the choice's registration user state.
    if (auto choice = std::dynamic_pointer_cast<const JWXPasskeyAccountRegistrationLoginChoice>(pane->passkeyAccountRegistrationLoginChoice()))
        column.push_back(Element(VXPasskeyAccountRegistrationContentView{std::const_pointer_cast<JWXPasskeyAccountRegistrationLoginChoice>(choice),
                                                                         credentialPickerViewController}));
    // The two closures below run after this call has returned, so they get a copy of the view and
    // not a pointer to it.
    const CredentialPickerHeaderView self = *this;
    return VStack(std::move(column), 0, HorizontalAlignment::center)
        .padding(EdgeInsets{padding.get(), 0, 0, 0})
        .accessibilityIdentifier("CredentialPickerHeader")
        .onAppear([self, padding] { self.updateExtraTopPadding(padding); })
        .onChange<LayoutSize>(paneSize, [self, padding](const LayoutSize& before, const LayoutSize&) {
            // Only the step from no size to the first one triggers a measurement. Resizing from
            // 400 to 500 wide leaves the padding alone, and a header that appears when the size is
            // already known is covered by onAppear.
            if (before == LayoutSize{}) self.updateExtraTopPadding(padding);
        });
}

namespace {

// The header's provider for a request that carries a vendor sign-in request: it names the app
// as the view model shows the service.
std::shared_ptr<outside::vendoraccounts::SignInAuthorizationProvider> headerSignInAuthorizationProvider(const HZAuthorizationUIContext& uiContext) {
    const auto& context = uiContext.presentationContext;
    // The sign-in request is all that is required. Unlike makeSignInAuthorizationProvider, this
    // does not need the context's service name, because it takes the name from the view model.
    if (!context.zanticIDAuthorizationRequest) return nullptr;
    return outside::vendoraccounts::SignInAuthorizationProvider::make(uiContext.service.name(), context.teamIdentifier.value_or(std::string()),
                                                                      context.bundleIdentifier.value_or(std::string()),
                                                                      *context.zanticIDAuthorizationRequest);
}

}  // namespace

// The provider has to be built from the member uiContext, as the parameter has already been moved
// from. This works as long as the class declares uiContext before signInAuthorizationProvider,
// since that sets the order of initialisation.
VXCredentialPickerHeaderView::VXCredentialPickerHeaderView(HZAuthorizationUIContext context, std::shared_ptr<VXCredentialPickerViewController> pane)
    : uiContext(std::move(context)),
      signInAuthorizationProvider(headerSignInAuthorizationProvider(uiContext)),
      credentialPickerViewController(std::move(pane)) {}

namespace {

// The login choice the header's message is for: the one at the selection in the list shown
// (or, before any is shown, the request's).
JWXLoginChoicePtr headerSelectedLoginChoice(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex) {
    if (uiContext.presentationContext.loginChoices.empty()) return nullptr;
    const auto shown = uiContext.loginChoicesToShow();
    const auto& list = shown.empty() ? uiContext.presentationContext.loginChoices : shown;
    // An index outside the list gives null and is not clamped, in contrast to the pane's own
    // selectedLoginChoice. The header then asks for the message that belongs to no particular
    // choice.
    if (selectedIndex < 0 || selectedIndex >= static_cast<std::int64_t>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(selectedIndex)];
}

// The common source of the header's content, both for the view on screen and for contentValues, so
// the two cannot drift apart. Icon, provider flag and sign-in provider are passed in because the
// callers obtain them in different ways.
VXCredentialPickerHeaderContentView headerContent(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex,
                                                  const std::optional<HZAuthorizationUIContext::IconType>& icon, bool hasMultipleCredentialProvidersEnabled,
                                                  std::shared_ptr<outside::vendoraccounts::SignInAuthorizationProvider> provider) {
    const auto selected = headerSelectedLoginChoice(uiContext, selectedIndex);
    const auto count = static_cast<std::int64_t>(uiContext.loginChoicesToShow().size());
    // The last value is true only when more than one choice is shown and several providers are
    // enabled. Three choices with several providers give true, while a single choice gives false
    // whatever the providers are.
    return VXCredentialPickerHeaderContentView{icon,
                                               uiContext.service,
                                               uiContext.appIconForPresentingApp(),
                                               uiContext.title(),
                                               uiContext.message(selected.get()),
                                               count,
                                               uiContext.onlyHasOtherAccountsLoginChoices(),
                                               std::move(provider),
                                               count > 1 && hasMultipleCredentialProvidersEnabled};
}

}  // namespace

VXCredentialPickerHeaderContentView VXCredentialPickerHeaderView::contentView(std::int64_t selectedIndex) const {
    return headerContent(uiContext, selectedIndex, uiContext.iconType(), uiContext.hasMultipleCredentialProvidersEnabled(), signInAuthorizationProvider);
}

// Gives the header's content for a context without a pane behind it. The icon and the provider
// flag are taken from the context here, and the overload below lets the caller supply other ones.
VXCredentialPickerHeaderContentValues VXCredentialPickerHeaderView::contentValues(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex) {
    return contentValues(uiContext, selectedIndex, uiContext.iconType(), uiContext.hasMultipleCredentialProvidersEnabled());
}

// Makes a sign-in provider for this one call if the request has a vendor sign-in; it is needed
// just until the message text has been read from it.
VXCredentialPickerHeaderContentValues VXCredentialPickerHeaderView::contentValues(const HZAuthorizationUIContext& uiContext, std::int64_t selectedIndex,
                                                                                  const std::optional<HZAuthorizationUIContext::IconType>& icon,
                                                                                  bool hasMultipleCredentialProvidersEnabled) {
    return headerContent(uiContext, selectedIndex, icon, hasMultipleCredentialProvidersEnabled,
                         headerSignInAuthorizationProvider(uiContext))
        .values();
}

std::optional<HZTarnIcon> VXCredentialPickerHeaderContentView::headerIcon() const {
    using IconType = HZAuthorizationUIContext::IconType;
    // A tapprint icon is left out of the header in the same way as a missing one. badge makes no
    // such exception, so a badge can be returned even though there is no icon.
    if (!icon || (icon->kind == IconType::Case::biometrics && icon->biometrics == IconType::Biometrics::tapprint)) return std::nullopt;
    return HZTarnIcon::fromIconType(*icon);
}

// Just a biometric icon or the lock symbol is given the badge with the presenting app's icon. The
// remaining tests can only take it away again: when badges are suppressed, and when the service is
// a website, for which no app icon is shown.
std::optional<VXTarnBadge> VXCredentialPickerHeaderContentView::badge() const {
    using IconType = HZAuthorizationUIContext::IconType;
    if (shouldSuppressBadge || !icon) return std::nullopt;
    if (icon->kind != IconType::Case::biometrics && !(*icon == IconType::lockSymbol())) return std::nullopt;
    if (service.isWebsite()) return std::nullopt;
    return VXTarnBadge::appIcon(appIconForPresentingApp);
}

std::optional<std::string> VXCredentialPickerHeaderContentView::messageText() const {
    const auto provider = signInAuthorizationProvider;
    // The message calls back when its text has to come from the sign-in provider. With a login
    // choice it gets the title for that choice, without one the provider's general title, and with
    // no provider nothing, so the header has no message line.
    return message.text([&provider](const std::optional<std::string>& loginChoice) -> std::optional<std::string> {
        if (!provider) return std::nullopt;
        return (loginChoice ? provider->loginRowDataForLoginChoice(*loginChoice) : provider->loginRowData()).paneTitleText;
    });
}

// Without title and message there is no text to keep clear of what follows, so the padding is 0.
// Otherwise one ordinary choice gives 8, and three choices, or a list that has just other
// accounts, give 16. The conditional applies to the whole "or" expression, not to its second half.
double VXCredentialPickerHeaderContentView::bottomPadding() const {
    if (!titleText() && !messageText()) return 0;
    return numberOfLoginChoices > 1 || onlyHasOtherAccountsLoginChoices ? 16 : 8;
}

// Collects the derived parts in one place. body draws from this value and contentValues returns
// it, so both see the same decisions about icon, badge and texts.
VXCredentialPickerHeaderContentValues VXCredentialPickerHeaderContentView::values() const {
    return VXCredentialPickerHeaderContentValues{headerIcon(), badge(), titleText(), messageText(), bottomPadding()};
}

Element VXCredentialPickerHeaderContentView::body(Context&) const {
    const auto shown = values();
    return Element(VXTarnHeaderContentView{shown.icon, shown.badge, shown.title, shown.message}).padding(EdgeInsets{0, 0, shown.bottomPadding, 0});
}

// Reading the index through observe ties the header to the selection: picking another row builds
// the content again with that choice's message. Without a pane there is no selection to follow,
// and nothing is drawn.
Element VXCredentialPickerHeaderView::body(Context& cx) const {
    if (!credentialPickerViewController) return EmptyView();
    return Element(contentView(observe(cx, credentialPickerViewController->selectedLoginChoiceIndex)));
}

// Rows.

namespace {

// Replaces the first placeholder and returns a text without one unchanged. Unlike moreFrom it does
// no lookup, so the caller has to pass text that is already localized.
std::string withArgument(const std::string& text, const std::string& argument) {
    std::string out = text;
    if (const auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, argument);
    return out;
}

// "Credential (<first six characters of the identifier>)".
std::string unnamedCredential(const std::string& credentialID) {
    // substr stops at the end of the string, so a short identifier needs no check: "ab12cd34"
    // gives "Credential (ab12cd)", and "ab12" is shown whole.
    return withArgument(KRTLookUpLocalizedString("Credential (%@)"), credentialID.substr(0, 6));
}

}  // namespace

// Asks for the row of one particular login choice if the choice names one, and for the provider's
// general row otherwise. A choice of another type ends up there too, since the cast gives null.
// rowTexts and rowIcon both go through here, so text and image of a row come from the same data.
outside::vendoraccounts::LoginRowData VXLoginChoiceCell::signInRowData(const JWXLoginChoice& choice,
                                                                      const outside::vendoraccounts::SignInAuthorizationProvider& authorizationProvider) {
    const auto* vendor = dynamic_cast<const JWXZanticIDLoginChoice*>(&choice);
    if (vendor && vendor->underlyingZanticIDLoginChoice()) return authorizationProvider.loginRowDataForLoginChoice(*vendor->underlyingZanticIDLoginChoice());
    return authorizationProvider.loginRowData();
}

// Decides title and subtitle by the kind of choice. No result means that the row has nothing to
// say, for instance because the provider is missing or the object is not of the type its kind
// announces. The cell then draws the radio button without a label text, and no text column.
std::optional<VXLoginChoiceCell::Texts> VXLoginChoiceCell::rowTexts(const JWXLoginChoice& choice, bool shouldUseFallbackPasskeyUI,
                                                                    const outside::vendoraccounts::SignInAuthorizationProvider* authorizationProvider) {
    switch (choice.loginChoiceKind()) {
    case JWXLoginChoiceKind::ZanticID: {
        if (!authorizationProvider) return std::nullopt;
        const auto row = signInRowData(choice, *authorizationProvider);
        return Texts{row.text, row.detailText};
    }
    case JWXLoginChoiceKind::Password: {
        const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(&choice);
        if (!password) return std::nullopt;
        // An empty group name counts as no group, as the subtitle would otherwise end in a pair of
        // empty quotation marks. A group "Home" gives "Password shared in “Home”", and no group
        // gives plain "Password".
        const auto& group = password->groupName();
        return Texts{password->username(), group && !group->empty() ? withArgument(KRTLookUpLocalizedString("Password shared in “%@”"), *group)
                                                                    : KRTLookUpLocalizedString("Password", "Password (credentials picker)")};
    }
    case JWXLoginChoiceKind::PlatformPublicKeyCredential: {
        const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(&choice);
        if (!passkey) return std::nullopt;
        // For a new passkey there is no account to pick, so the row tells where it would be saved.
        // This has to be settled first, as what follows deals with the name and identifier of an
        // existing passkey.
        if (passkey->isRegistrationRequest())
            return Texts{withArgument(KRTLookUpLocalizedString("Save in %@", "Save in %@ (add a passkey)"), passkey->localizedCredentialProviderName()), std::nullopt};
        // A nameless passkey is titled by its stored identifier; a provider extension's choice has
        // none, so its title falls back to the credential identifier of the provider's request.
        const auto& credentialID = passkey->identifier() ? passkey->identifier()->credentialID : passkey->providerRequest().credentialID;
        Texts texts{passkey->userVisibleName().empty() ? unnamedCredential(credentialID) : passkey->userVisibleName(), std::nullopt};
        // The fallback interface gets no subtitle, since both forms below contain the word
        // "Passkey". Its title, taken from the name or the identifier, stays the same.
        if (!shouldUseFallbackPasskeyUI) {
            const auto& group = passkey->groupName();
            texts.subtitle = group && !group->empty() ? withArgument(KRTLookUpLocalizedString("Passkey shared in “%@”"), *group)
                                                      : KRTLookUpLocalizedString("Passkey", "Passkey (credentials picker)");
        }
        return texts;
    }
    case JWXLoginChoiceKind::SecurityKeyPublicKeyCredential: {
        const auto* key = dynamic_cast<const JWXSecurityKeyPublicKeyCredentialLoginChoice*>(&choice);
        if (!key) return std::nullopt;
        // Kinds 0 and 2 share the general title. Kind 1 is titled by its own name, or by the start
        // of its identifier if the name is missing or empty. Any other number gives no text.
        switch (key->credentialKind()) {
        case 0:
        case 2: return Texts{KRTLookUpLocalizedString("Use Security key"), std::nullopt};
        case 1: return Texts{key->name() && !key->name()->empty() ? *key->name() : unnamedCredential(key->identifier().credentialID), std::nullopt};
        default: return std::nullopt;
        }
    }
    case JWXLoginChoiceKind::SecurityKeyOtherAccounts: return Texts{KRTLookUpLocalizedString("Scan QR Code", "Scan QR Code (action title)"), std::nullopt};
    case JWXLoginChoiceKind::PlatformOtherAccounts:
        return Texts{moreFrom(KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)")), std::nullopt};
    case JWXLoginChoiceKind::OtherAccounts: {
        const auto* provider = dynamic_cast<const JWXCredentialProviderExtensionLoginChoice*>(&choice);
        // The title consists of "More from" and the provider's name, so without a name there is no
        // sensible text and the row is left without one.
        if (!provider || !provider->providerName()) return std::nullopt;
        return Texts{moreFrom(*provider->providerName()), std::nullopt};
    }
    default: return std::nullopt;
    }
}

// Passes no sign-in provider, so a ZanticID choice gives empty texts here. Passkeys get their
// regular wording, because the fallback interface is switched off in this call.
VXLoginChoiceCell::Texts VXLoginChoiceCell::texts(const JWXLoginChoice& choice) { return rowTexts(choice, false).value_or(Texts{}); }

// Kinds without a symbol either draw an image from another source, an app's icon or the
// provider's, or have no icon at all. rowIcon also uses this as the fallback for an app icon that
// cannot be drawn.
std::optional<std::string> VXLoginChoiceCell::rowSymbol(const JWXLoginChoice& choice) {
    switch (choice.loginChoiceKind()) {
    case JWXLoginChoiceKind::Password: return std::string(HZAuthorizationUIContext::IconType::passwordInternalSymbolName);
    case JWXLoginChoiceKind::PlatformPublicKeyCredential: return std::string(HZAuthorizationUIContext::IconType::passkeySymbolName);
    case JWXLoginChoiceKind::SecurityKeyPublicKeyCredential: return std::string("security.key");
    case JWXLoginChoiceKind::SecurityKeyOtherAccounts: return std::string("qrcode.viewfinder");
    default: return std::nullopt;
    }
}

// An icon can carry an app's icon, a symbol and an image from the sign-in provider, and the cell
// decides which of them to draw. No result means a row without an icon, which also changes the
// inset of its text.
std::optional<VXLoginChoiceCell::Icon> VXLoginChoiceCell::rowIcon(const JWXLoginChoice& choice, bool hasMultipleCredentialProvidersEnabled,
                                                                  const std::optional<HZAuthorizationUIContext::IconType>& header,
                                                                  const outside::vendoraccounts::SignInAuthorizationProvider* authorizationProvider) {
    switch (choice.loginChoiceKind()) {
    case JWXLoginChoiceKind::ZanticID:
        if (!authorizationProvider) return std::nullopt;
        return Icon{std::nullopt, std::nullopt, signInRowData(choice, *authorizationProvider).iconImage};
    case JWXLoginChoiceKind::Password:
    case JWXLoginChoiceKind::PlatformPublicKeyCredential: {
        Icon icon{std::nullopt, rowSymbol(choice)};
        // With a single provider the symbol says enough about the row. The app's icon is added
        // when several providers are enabled and the person has to tell their entries apart.
        if (!hasMultipleCredentialProvidersEnabled) return icon;
        const auto* external = dynamic_cast<const JWXExternalLoginChoiceProtocol*>(&choice);
        // A choice that names no external provider is taken to come from the password manager
        // itself and gets that app's icon below.
        const auto provider = external ? external->externalCredentialProviderBundleID() : std::nullopt;
        const auto providerIcon = provider ? HZAppIcon::forBundleIdentifier(*provider) : HZAppIcon::passwordManager();
        // The header's own app icon is not repeated on a row.
        if (!(header && header->kind == HZAuthorizationUIContext::IconType::Case::appIcon && header->appIcon == providerIcon)) icon.appIcon = providerIcon;
        return icon;
    }
    case JWXLoginChoiceKind::PlatformOtherAccounts: return Icon{HZAppIcon::passwordManager(), std::nullopt};
    case JWXLoginChoiceKind::OtherAccounts: {
        const auto* provider = dynamic_cast<const JWXCredentialProviderExtensionLoginChoice*>(&choice);
        if (!provider || !provider->providerExtensionContainingAppBundleID()) return std::nullopt;
        return Icon{HZAppIcon::forBundleIdentifier(*provider->providerExtensionContainingAppBundleID()), std::nullopt};
    }
    default: {
        const auto symbol = rowSymbol(choice);
        return symbol ? std::optional(Icon{std::nullopt, symbol}) : std::nullopt;
    }
    }
}

// Goes through the pane's range check instead of setting the index directly, so a target left over
// from an earlier render whose row no longer exists changes nothing.
void VXRadioButton::VXRadioButtonTarget::buttonPressed() {
    if (credentialPickerViewController) credentialPickerViewController->selectLoginChoiceAtIndex(index);
}

Element VXRadioButton::body(Context& cx) const {
    if (!target || !target->credentialPickerViewController) return EmptyView();
    // On exactly when the target's row is the pane's selection; the click goes to the target.
    const bool on = observe(cx, target->credentialPickerViewController->selectedLoginChoiceIndex) == target->index;
    // The toolkit's radio button with an empty title, on or off as the selection says; its
    // click is the target's buttonPressed.
    return RadioButton(Text(""), Binding<bool>([on] { return on; }, [target = target](bool) { target->buttonPressed(); }))
        .accessibilityIdentifier("LoginChoiceRadioButton-" + std::to_string(target->index));
}

Element VXLoginChoiceCell::body(Context& cx) const {
    if (!credentialPickerViewController || !loginChoice) return EmptyView();
    // Read for the subscription alone: the cell, and with it its radio button, is built again when
    // the selection moves.
    observe(cx, credentialPickerViewController->selectedLoginChoiceIndex);
    const auto shown = rowTexts(*loginChoice, credentialPickerViewController->presentationContext().shouldUseFallbackPasskeyUI, authorizationProvider.get());
    std::vector<Element> items;
    // A new target every render: the button follows the latest one.
    items.push_back(Element(VXRadioButton(std::make_shared<VXRadioButton::VXRadioButtonTarget>(credentialPickerViewController, index)))
                        .frame(radioButtonWidth, std::nullopt)
                        .accessibilityLabel(shown ? shown->title : std::string()));
    // An app's icon that cannot be drawn falls back to the row's symbol, if it has one.
    std::optional<Element> image;
    if (const auto icon = rowIcon(*loginChoice, uiContext.hasMultipleCredentialProvidersEnabled(), uiContext.iconType(), authorizationProvider.get())) {
        // An image from the sign-in provider comes first and is drawn in its own colours. The gray
        // tint and the symbol font below are applied to app icons and symbols only.
        if (icon->providerImage) {
            // The provider's image as delivered, at the cell's icon size.
            image = Image(*icon->providerImage).frame(cellIconSize, cellIconSize);
        } else {
            if (icon->appIcon) image = HZCredentialRequestIconGenerator::image(*icon->appIcon, {cellIconSize, cellIconSize});
            // Covers two cases at once: a row that has no app icon, and one whose app icon could
            // not be generated. If there is no symbol either, the row goes without an image.
            if (!image && icon->symbol) image = Image(*icon->symbol);
            if (image) image = image->frame(cellIconSize, cellIconSize).font(Font::system(25)).foregroundStyle(Color{Color::Kind::gray});
        }
    }
    // Hidden from accessibility because the radio button already carries the row's title as its
    // label; the icon would add an element without any further information.
    if (image) items.push_back(image->style("accessibilityHidden", true).accessibilityIdentifier("LoginChoiceIcon"));
    if (shown) {
        // Without an icon in front of it the text brings an inset of 4 of its own, while next to
        // an icon the spacing of the stack is enough. A missing subtitle becomes an empty view, so
        // the column has the same structure in either case.
        items.push_back(VStack({Text(shown->title),
                                shown->subtitle ? Text(*shown->subtitle).font(Font{Font::Style::caption}).foregroundStyle(Color{Color::Kind::gray}) : EmptyView()},
                               std::nullopt, HorizontalAlignment::leading)
                            .padding(EdgeInsets{0, image ? 0.0 : 4.0, 0, 0}));
    }
    // The unlimited maximum width stretches the cell over the whole row, and the alignment keeps
    // its content at the leading edge instead of centring it there.
    return HStack(std::move(items))
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
        .accessibilityIdentifier("LoginChoiceCell");
}

// Copies the name, type and icon it needs, so the view does not refer to the login choice
// afterwards and may outlive it.
VXSingleLoginChoicePlatter::VXSingleLoginChoicePlatter(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice)
    : providerName(loginChoice.localizedCredentialProviderName()),
      loginChoiceType(loginChoice.isRegistrationRequest() ? LoginChoiceType::registration : LoginChoiceType::assertion) {
    constexpr double side = VXLoginChoiceCell::cellIconSize;
    // No external provider means that the passkey belongs to the password manager, whose icon is
    // then used. Both sources are asked for the size used in ordinary cells.
    const auto provider = loginChoice.externalCredentialProviderBundleID();
    const auto icon = provider ? HZCredentialRequestIconGenerator::iconForApplicationIdentifier(*provider, side, side)
                               : HZCredentialRequestIconGenerator::passwordManagerIconWithSize(side, side);
    // If no icon could be made, the field stays empty and body puts an empty view in its place;
    // the provider's name is still shown.
    if (icon) providerIcon = icon->image;
}

// Reads as one sentence across the row: "Save In" or "Passkey From" at the leading edge and the
// provider's icon and name at the other, pushed apart by the spacer. The type was fixed in the
// constructor, so the wording does not change while the view is shown.
Element VXSingleLoginChoicePlatter::body(Context&) const {
    // The icon is drawn as the generator made it, at its own size.
    return HStack({Text(KRTLookUpLocalizedString(loginChoiceType == LoginChoiceType::registration ? "Save In" : "Passkey From"))
                       .foregroundStyle(Color::secondary()),
                   Spacer(), providerIcon ? providerIcon->style("interpolation", std::string("high")) : EmptyView(), Text(providerName)},
                  4)
        .accessibilityIdentifier("SingleLoginChoicePlatter");
}
