/*
 * Turns a list of resolved items into menu entries and keeps the state those entries write to.
 * attach runs at each evaluation of the modifier and refreshes one long-lived Shared; menu builds
 * the entries, whose actions capture that Shared; present binds sheets, alert and dialog to the
 * same states around the list's content. A command therefore only sets a state, and what it
 * presents appears outside the menu, which may have closed by then. Deletion is the exception: its
 * configuration goes to the list's binding.
 */
#include "Lockwell/AccountsList/VXItemsContextMenu.h"

#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountsList/VXItemsContextMenuDebugCommands.h"
#include "Lockwell/AppState/VXOneTimeSharingService.h"
#include "Lockwell/GroupSharing/VXDriftpassAccountLink.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXWiFiQRCodeGenerator.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"
#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"
#include "Lockwell/SharedComponents/VXOpenInNewWindowsLabel.h"
#include "Lockwell/SharedComponents/VXSupportsMultipleWindows.h"
#include "Lockwell/WiFiAndCodes/VXShareWiFiNetworkButton.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkFocusedCopyable.h"
#include "Lockwell/WiFiAndCodes/VXWiFiQRCodeView.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

using OpenWindowsConfiguration = VXConfirmOpeningManyWindowsConfiguration<VXItem::ID>;

// The optional states are empty until attach has filled them, and menu and present dereference
// them unchecked, so attach must come first. Actions hold this struct by shared pointer, which
// keeps it alive for an action or a password read that ends late.
struct VXItemsContextMenuPresenter::Shared {
    DeleteBinding deleteItemsAlertConfiguration;
    PresentDetails presentDetailsSheet;
    std::optional<State<std::optional<VXWiFiNetwork>>> networkToShowQRCodeSheetFor;
    std::optional<State<std::optional<ShareItem>>> networkToShare;
    // Raised when the password a network's code needs could not be read, so the person learns why
    // no code appears.
    std::optional<State<bool>> qrCodePasswordUnreadable;
    std::optional<State<std::optional<OpenWindowsConfiguration>>> confirmOpeningManyWindowsConfiguration;
    std::optional<State<VXMoveAccountToGroupPicker::PresentationState>> moveAccountToGroupPickerPresentationState;
    bool supportsMultipleWindows = true;
    OpenWindowAction openWindow;
    std::shared_ptr<VXDriftpassTransfersObserver> driftpassTransfersObserver;
    // The share link's service, kept with the menu's other state: a sharing the link started
    // goes on while the menu is rebuilt or closed.
    std::shared_ptr<VXOneTimeSharingService> sharingService;
};

namespace {

Element section(std::vector<Element> items, bool titlesAndIcons = false) {
    Element out = Section(std::move(items));
    return titlesAndIcons ? out.style("labelStyle", std::string("titleAndIcon")) : out;
}

// An account with no saved account behind it is not a never-save record, whatever its user says.
bool isNeverSaveRecord(const VXAccount& account) { return account.savedAccount() && account.userIsNeverSaveMarker(); }

// Demonstration accounts may always be deleted; networks play no part.
bool mayEdit(const VXAccount& account) {
    const auto saved = account.savedAccount();
    return !saved || saved->canUserEditSavedAccount();
}

// Sending to a nearby device carries passwords and passkeys only; demonstration accounts always may.
bool offersDriftpassLink(const VXAccount& account) {
    const auto saved = account.savedAccount();
    return !saved || saved->credentialTypes() <= (KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey);
}

// Moving into or out of a shared group: only the contributor of an editable saved account.
bool offersMoveToGroup(const VXAccount& account) {
    // Unlike the two checks above, this one fails for an account without a saved account. That
    // test also has to stand before the calls made through the pointer.
    const auto saved = account.savedAccount();
    return KRTFeatureAvailability::isOngoingCredentialSharingEnabled() && saved && saved->canUserEditSavedAccount() &&
           saved->isCurrentUserOriginalContributor();
}

}  // namespace

std::shared_ptr<VXItemsContextMenuPresenter> VXItemsContextMenuPresenter::attach(Context& cx, DeleteBinding deleteItemsAlertConfiguration,
                                                                                 PresentDetails presentDetailsSheet) {
    // The maker runs once and later evaluations get the same presenter back. The rows' link
    // compares presenters by pointer, so a new one each time would make every link unequal.
    auto kept = cx.lazyState<std::shared_ptr<VXItemsContextMenuPresenter>>(
        "itemsContextMenu", [] { return std::make_shared<VXItemsContextMenuPresenter>(std::make_shared<Shared>()); });
    Shared& shared = *kept.get()->shared_;
    // The arguments are replaced at each evaluation. Actions read them through Shared when
    // pressed, so an open menu uses the latest binding and details action.
    shared.deleteItemsAlertConfiguration = std::move(deleteItemsAlertConfiguration);
    shared.presentDetailsSheet = std::move(presentDetailsSheet);
    shared.networkToShowQRCodeSheetFor = cx.state<std::optional<VXWiFiNetwork>>("networkToShowQRCodeSheetFor", std::nullopt);
    shared.networkToShare = cx.state<std::optional<ShareItem>>("networkToShare", std::nullopt);
    shared.qrCodePasswordUnreadable = cx.state<bool>("qrCodePasswordUnreadable", false);
    shared.confirmOpeningManyWindowsConfiguration =
        cx.state<std::optional<OpenWindowsConfiguration>>("confirmOpeningManyWindowsConfiguration", std::nullopt);
    shared.moveAccountToGroupPickerPresentationState =
        cx.state<VXMoveAccountToGroupPicker::PresentationState>("moveAccountToGroupPickerPresentationState", {});
    shared.supportsMultipleWindows = cx.environment(VXSupportsMultipleWindows);
    shared.openWindow = cx.environment(env::openWindow);
    // The service is made on the first evaluation, even with a null observer, and again only when
    // the environment hands over a different observer. Making it each time would replace the
    // service that a running sharing belongs to.
    if (const auto observer = cx.environment(VXDriftpassTransfersObserverEnvironmentKey);
        !shared.sharingService || shared.driftpassTransfersObserver != observer) {
        shared.driftpassTransfersObserver = observer;
        shared.sharingService = VXOneTimeSharingService::make(observer);
    }
    return kept.get();
}

// Splits the items into accounts and networks, then appends sections in their display order, each
// under its own condition. One account together with one network, for example, skips both
// single-item blocks and gets the open-windows entry, "Delete…" if the account is editable, and
// the debug submenu if the account is no never-save record.
std::vector<Element> VXItemsContextMenuPresenter::menu(const std::vector<VXItem>& items) const {
    const auto shared = shared_;
    std::vector<VXAccount> accounts;
    std::vector<VXWiFiNetwork> networks;
    for (const auto& item : items) {
        if (const VXAccount* account = item.account()) accounts.push_back(*account);
        else if (const VXWiFiNetwork* network = item.wifi()) networks.push_back(*network);
    }
    // Gives an empty element when the list has no details action; the erase at the end of menu
    // drops it, so callers can push the result unchecked.
    auto detailsSection = [shared](VXItem::ID id) -> Element {
        if (!shared->presentDetailsSheet) return {};
        return section({Button(Label(KRTLookUpLocalizedString("Show Details"), "info.circle"),
                               [shared, id] { shared->presentDetailsSheet(id); })
                            .accessibilityIdentifier("ShowDetailsMenuItem")});
    };

    std::vector<Element> menu;
    // Applies to one network with no account beside it. Two networks go to the branch below and
    // get the open-windows entry for both, then "Forget".
    if (accounts.empty() && networks.size() == 1) {
        const VXWiFiNetwork& network = networks.front();
        // The payload is asked only of an unmanaged network. Either reason leaves the entry
        // visible but disabled.
        const bool noCode = network.isManagedByProfile || !VXWiFiQRCodeGenerator::payload(network);
        menu.push_back(VXFocusedCopyMenu<VXWiFiNetwork>{network});
        menu.push_back(section({Button(Label(KRTLookUpLocalizedString("Show QR Code"), "qrcode"),
                                       [shared, network] {
                                           // A listed network carries no password: the code needs it, so it is read first.
                                           auto store = VXWiFiNetworksStore::current();
                                           if (network.password || !store) return shared->networkToShowQRCodeSheetFor->set(network);
                                           // The read answers through a callback, so shared and
                                           // the network are captured by value and the result can
                                           // still be presented after the menu has closed.
                                           store->readPassword(network, [shared, network](std::optional<std::string> password) {
                                               // Without the password it has, the code would let no device join.
                                               if (!password && network.hasPassword()) return shared->qrCodePasswordUnreadable->set(true);
                                               // The captured network is const inside this lambda,
                                               // so the password goes into a copy. A network that
                                               // has no password also arrives here and is shown
                                               // without one.
                                               VXWiFiNetwork shown = network;
                                               shown.password = std::move(password);
                                               shared->networkToShowQRCodeSheetFor->set(std::move(shown));
                                           });
                                       })
                                    .disabled(noCode)
                                    .accessibilityIdentifier("ShowQRCodeMenuItem"),
                                // The menu is gone by the time the text is shared: its sheet is the presenter's.
                                Element(VXShareWiFiNetworkButton{network, /*isActive=*/false})
                                    .environment(env::shareSheetPresentation, ShareSheetPresentation(shared->networkToShare->binding()))
                                    .disabled(network.isManagedByProfile)},
                               true));
        menu.push_back(detailsSection(VXItem::ID::wifi(network.id)));
    } else if (shared->supportsMultipleWindows && !items.empty()) {
        // Identifiers are gathered now, in the order of the items, so a later change of the
        // selection does not alter which windows the action opens.
        std::vector<VXItem::ID> ids;
        for (const auto& item : items) ids.push_back(item.id());
        menu.push_back(section({Button(VXOpenInNewWindowsLabel{static_cast<int>(items.size())},
                                       [shared, ids] {
                                           const std::string group(rawValue(VXWindowGroupIdentifier::itemDetails));
                                           // An item whose window value is empty is passed over,
                                           // while the others still open.
                                           auto open = [openWindow = shared->openWindow, group](const VXItem::ID& id) {
                                               if (auto value = VXAppDetailsWindowView::windowValue(id); !value.empty()) openWindow(group, value);
                                           };
                                           // The helper gets both the identifiers and the opener,
                                           // and its result is stored in the state that the dialog
                                           // in present is bound to. That is how a confirmation
                                           // gets asked once the menu is gone.
                                           shared->confirmOpeningManyWindowsConfiguration->set(
                                               OpenWindowsConfiguration::openWindowsOrConfirm(ids, VXConfirmOpeningManyWindowsItemKind::items, open));
                                       })
                                    .accessibilityIdentifier("OpenInNewWindowsMenuItem")}));
    }

    if (accounts.size() == 1 && networks.empty()) {
        const VXAccount& account = accounts.front();
        // A never-save record loses the copy commands and the sharing actions, but keeps "Show
        // Details".
        if (!isNeverSaveRecord(account)) menu.push_back(VXFocusedCopyMenu<VXAccount>{account});
        menu.push_back(detailsSection(VXItem::ID::account(account.id())));
        if (!isNeverSaveRecord(account)) {
            std::vector<Element> actions;
            if (offersMoveToGroup(account)) {
                // The picker is told to assume the move is possible because offersMoveToGroup has
                // just tested it. Its presentation state lives in Shared, where present attaches
                // what the picker shows.
                VXMoveAccountToGroupPicker picker{account, KRTLookUpLocalizedString("Move to Group", "Move to Group (Move to group picker)"),
                                                  /*displaysSectionHeader=*/false, /*displaysLabelIcons=*/true,
                                                  shared->moveAccountToGroupPickerPresentationState->binding(), /*assumeCanMoveToGroup=*/true};
                actions.push_back(Element(picker).style("pickerStyle", std::string("menu")));
            }
            // The toolkit's symbols have no "driftpass": "shareplay" stands for sending to a nearby device.
            if (offersDriftpassLink(account))
                actions.push_back(Element(VXDriftpassAccountLink{account, Label(KRTLookUpLocalizedString("Share with Driftpass…"), "shareplay"),
                                                                 shared->sharingService}));
            // The section is added only with something in it, since an account may qualify for
            // neither action.
            if (!actions.empty()) menu.push_back(section(std::move(actions), true));
        }
    }

    // One account that can't be edited removes deletion for the whole selection: of three accounts
    // with one locked, none can be deleted from here. With no accounts the test is true, so
    // networks alone pass.
    const bool everyAccountEditable = std::all_of(accounts.begin(), accounts.end(), mayEdit);
    if (!items.empty() && everyAccountEditable) {
        // "Forget" is the word for networks only; a single account among them makes it "Delete…".
        const bool forget = accounts.empty();
        // Nothing is deleted here. The action hands the list a configuration made from the
        // captured items, so it concerns what the menu was opened for.
        menu.push_back(section({Button(Label(KRTLookUpLocalizedString(forget ? "Forget" : "Delete…"), "trash"),
                                       [shared, items] { shared->deleteItemsAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(items)); },
                                       ButtonRole::destructive)
                                    .accessibilityIdentifier(forget ? "ForgetMenuItem" : "DeleteMenuItem")}));
    }

    if (accounts.size() == 1 && !isNeverSaveRecord(accounts.front())) {
        menu.push_back(VXItemsContextMenuDebugSubmenu{
            accounts.front(), VXDependency<std::shared_ptr<VXDebugSettingsManager>>{VXDependencyKeyPaths::debugSettingsManager}.get(),
            VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get(), KRTFeatureAvailability::isInternalInstall()});
    }
    std::erase_if(menu, [](const Element& e) { return e.isEmpty(); });
    return menu;
}

// Each step wraps the result of the one before, so all the presentations sit around the same
// content. Their bindings come from the states that menu's actions set; a new command that
// presents something needs both a state in Shared and its presentation here.
Element VXItemsContextMenuPresenter::present(Element content) const {
    const auto shared = shared_;
    Element out = moveAccountToGroupPickerPresentations(std::move(content), shared->moveAccountToGroupPickerPresentationState->binding());
    out = out.sheet(shared->networkToShowQRCodeSheetFor->binding(),
                                [](const VXWiFiNetwork& network) { return Element(VXWiFiQRCodeView{network}); });
    out = presentingShareSheet(std::move(out), shared->networkToShare->binding());
    out = out.alert(KRTLookUpLocalizedString("The QR code could not be shown."), shared->qrCodePasswordUnreadable->binding(),
                    {Button(KRTLookUpLocalizedString("OK"), [] {})}, Text(KRTLookUpLocalizedString("The network’s password could not be read.")));
    return VXConfirmOpeningManyWindowsDialog<VXItem::ID>{shared->confirmOpeningManyWindowsConfiguration->binding()}.apply(std::move(out));
}
