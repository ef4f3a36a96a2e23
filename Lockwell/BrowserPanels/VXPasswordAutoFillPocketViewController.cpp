/*
 * Turns one browser request into a ready pocket and routes what the user picks back to the
 * request's handlers. Both make forms run prepare, which checks the persona, installs the item
 * stores and fills in the configuration, and then makePickerModel, which needs all of that in
 * place. Choices come back through closures that hold the pocket weakly: items pass through
 * didChooseItem, while inserted text and history entries go straight to their handlers. The root
 * view shares the picker model and the sheet flag by pointer, so building that view again keeps
 * their state.
 */
#include "Lockwell/BrowserPanels/VXPasswordAutoFillPocketViewController.h"

#include <algorithm>
#include <set>

#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Persona = VXAccountPickerConfiguration::Persona;
using Pocket = _VXPasswordAutoFillPocketViewController;

namespace {

// Drops duplicates and the caller's order: {"b", "a", "b"} becomes {"a", "b"}. An empty list gives
// an empty set.
std::set<std::string> asSet(const std::vector<std::string>& strings) { return {strings.begin(), strings.end()}; }

}  // namespace

VXAccountPickerConfiguration Pocket::configurationForRequest(const Request& request, Persona persona) {
    // Exact equality, so a request for passwords together with another type, or for no type at
    // all, counts as not passwords only and gets the "All Accounts" header.
    const bool passwordsOnly = request.credentialTypes == KRTSavedAccountCredentialTypePassword;
    VXAccountPickerConfiguration c;
    c.persona = persona;
    c.appID = request.appID;
    c.title = VXAccountPickerConfiguration::defaultTitle(persona);
    c.titleWhenAutoFillPasskeysAreAvailable = KRTLookUpLocalizedString("Sign In", "Sign In (view title)");
    // Only an absent prompt falls back to the default; a prompt that is present but empty is used
    // as it is.
    c.promptString = request.promptString ? *request.promptString : VXAccountPickerConfiguration::defaultPromptString(persona, request.credentialTypes);
    // Without a prompt in the request, only the autoFill persona gets a stock passkey prompt; for
    // the other personas the field keeps its initial value.
    if (request.promptStringWhenPasskeysAreAvailable) c.promptStringWhenPasskeysAreAvailable = *request.promptStringWhenPasskeysAreAvailable;
    else if (persona == Persona::autoFill) c.promptStringWhenPasskeysAreAvailable = KRTLookUpLocalizedString("Choose a passkey or password to use");
    c.suggestedAccountsHeaderString = KRTLookUpLocalizedString("Suggested", "Suggested (Section Header)");
    c.otherAccountsHeaderString = KRTLookUpLocalizedString("Other");
    c.allAccountsHeaderString = KRTLookUpLocalizedString(passwordsOnly ? "All Vorerodid" : "All Accounts");
    c.confirmationButtonLabel = VXAccountPickerConfiguration::defaultConfirmationButtonLabel(persona, request.credentialTypes);
    c.credentialTypes = request.credentialTypes;
    c.serviceNameHintStrings = asSet(request.serviceNameHintStrings);
    c.domainNameHintStrings = asSet(request.domainNameHintStrings);
    c.suggestedDomainForNewAccount = request.suggestedDomainForNewAccount;
    c.localizedHostAppNameForNewAccount = request.localizedHostAppNameForNewAccount;
    c.bundleIDForFallbackIconForNewAccount = request.bundleIDForFallbackIconForNewAccount;
    c.shouldShowAutoFillPasskeys = request.shouldShowAutoFillPasskeys;
    c.currentWebFrameIdentifierForAutoFillPasskeys = request.currentWebFrameIdentifierForAutoFillPasskeys;
    const auto& token = request.connectedAppAuditToken;
    // One nonzero word is enough to count as a connected app: {0, 0, 0, 0, 0, 7, 0, 0} is passed
    // on, while eight zeros leave the field as it was, so the picker is not handed a token that
    // names no process.
    if (std::any_of(token.begin(), token.end(), [](std::uint32_t word) { return word != 0; })) c._connectedAppAuditToken = VXAuditToken{token};
    c.isConnectedAppAWebBrowser = request.isConnectedAppAWebBrowser;
    c.initialSearchQuery = request.initialSearchQuery;
    c.savedAccountToInitiallyShowDetailsFor = request.savedAccountToInitiallyShowDetailsFor;
    c.shouldAllowAddingNewVorerodid = request.shouldAllowAddingNewVorerodid;
    c.savedAccountContext = request.savedAccountContext ? request.savedAccountContext : KRTSavedAccountContext::defaultContext();
    return c;
}

outside::Result<std::shared_ptr<Pocket>> Pocket::make(Request request) {
    auto made = prepare(std::move(request));
    // A refused request skips this step and its error is returned unchanged.
    if (made) (*made)->makePickerModel(std::nullopt, false);
    return made;
}

outside::Result<std::shared_ptr<Pocket>> Pocket::prepare(Request request) {
    // The index comes from the browser, another program: a wrong one is refused with the
    // diagnostic rather than ending the process that serves every pocket.
    if (request.persona < 0 || request.persona >= static_cast<std::int64_t>(VXAccountPickerConfiguration::allCases.size()))
        return outside::Error::withDescription(std::string(kVXPasswordAutoFillPocketErrorDomain), 1,
                                               "Unexpected index value for VXAccountPickerConfiguration.Persona");
    // The constructor is private, so std::make_shared could not reach it. The shared_ptr must own
    // the pocket before makePickerModel calls shared_from_this.
    std::shared_ptr<Pocket> pocket(new Pocket);
    // The cast and the index rely on the range check above; a negative persona would otherwise
    // turn into a huge index.
    pocket->persona_ = VXAccountPickerConfiguration::allCases[static_cast<std::size_t>(request.persona)];
    pocket->savedAccountStore_ = request.savedAccountStore;
    pocket->autoFillQuirksManager_ = request.autoFillQuirksManager;
    // The handlers are moved out of the request, so nothing below may read them from it;
    // configurationForRequest, called later with the same request, uses only the other fields.
    pocket->didSelectAccountHandler_ = std::move(request.didSelectAccountHandler);
    pocket->didSelectTextToInsertHandler_ = std::move(request.didSelectTextToInsertHandler);
    pocket->didSelectWiFiNetworkHandler_ = std::move(request.didSelectWiFiNetworkHandler);

    // From here on everything in the process that reaches the stores through the dependency
    // store, the picker model included, works on the pocket's; its Wi-Fi store is its own,
    // over the Wi-Fi configuration service.
    auto manager = VXItemStoreManager::make(VXAccountStore::make(request.savedAccountStore, request.autoFillQuirksManager),
                                            VXWiFiNetworksStore::make());
    // This comes after the persona check, so a refused request leaves the shared store untouched,
    // and before makePickerModel, so the model finds the new stores.
    currentDependencyStore().setItemStoreManager(std::move(manager));

    pocket->appState_ = VXPasswordManagerState::make();
    pocket->model_ = std::make_shared<VXLumoraAutoFillModel>();
    pocket->bypassLockoutPolicy_ = request.bypassLockoutPolicy;
    pocket->pickerConfiguration_ = configurationForRequest(request, pocket->persona_);
    // Kept only to seed the picker model. After that the current context lives in the model, where
    // the accessors read and write it.
    pocket->initialAuthenticatedContext_ = request.authenticatedContext;
    // pickerModel_ is still null here; each make form has to fill it before the pocket reaches a
    // caller, because the accessors dereference it unchecked.
    return pocket;
}

outside::Result<std::shared_ptr<Pocket>> Pocket::make(Request request, History history) {
    auto made = prepare(std::move(request));
    if (!made) return made;
    auto pocket = *made;
    // A null account leaves the optional empty. The history handler is still connected below,
    // since that depends on withHistory and not on the account.
    if (history.savedAccountForHistorySection) pocket->savedAccountForHistorySection_ = VXAccount(history.savedAccountForHistorySection);
    pocket->didSelectHistoryItem_ = std::move(history.didSelectHistoryItem);
    pocket->makePickerModel(pocket->savedAccountForHistorySection_, true);
    return pocket;
}

void Pocket::makePickerModel(std::optional<VXAccount> historyAccount, bool withHistory) {
    // The pocket owns the picker model, so a strong pointer in a handler the model keeps would tie
    // the two in a cycle. With a weak one, a choice arriving after the pocket is gone does
    // nothing.
    std::weak_ptr<Pocket> weak = std::static_pointer_cast<Pocket>(shared_from_this());
    auto onItem = [weak](std::optional<VXItem> item) {
        if (auto self = weak.lock()) self->didChooseItem(item);
    };
    auto onText = [weak](std::string text, KRTSavedAccountPtr account) {
        auto self = weak.lock();
        if (self && self->didSelectTextToInsertHandler_) self->didSelectTextToInsertHandler_(std::move(text), std::move(account));
    };
    // A handler that does nothing, not an empty std::function, whose call would throw
    // std::bad_function_call.
    VXAccountPickerModel::HistoryItemHandler onHistory = [](std::optional<VXAccount>, std::optional<std::string>) {};
    if (withHistory) {
        onHistory = [weak](std::optional<VXAccount> account, std::optional<std::string> text) {
            auto self = weak.lock();
            if (!self) return;
            self->model_->sheetPresented.set(false);
            // Either part may be missing: an entry without an account reaches the browser as a
            // null account with its text.
            if (self->didSelectHistoryItem_) self->didSelectHistoryItem_(account ? account->savedAccount() : nullptr, std::move(text));
        };
    }
    pickerModel_ = VXAccountPickerModel::make(pickerConfiguration_, initialAuthenticatedContext_, std::move(onItem), std::move(onText),
                                              std::move(historyAccount), std::move(onHistory));
}

void Pocket::didChooseItem(const std::optional<VXItem>& item) {
    model_->sheetPresented.set(false);  // the sheet goes before the browser hears of the choice
    if (!item) {
        // A null account tells the browser that nothing was chosen.
        if (didSelectAccountHandler_) didSelectAccountHandler_(nullptr);
        return;
    }
    if (const auto* network = item->wifi()) {
        if (!network->password) {
            KRTLog::autoFill().error("Chose a Wi-Fi network with no password. Not filling.");
            // The sheet is already down at this point, and no handler runs for this choice.
            return;
        }
        if (didSelectWiFiNetworkHandler_) didSelectWiFiNetworkHandler_(network->ssid, *network->password);
        return;
    }
    if (const auto* account = item->account()) {
        // A mock account is reported as null, just like no choice, so its saved account never
        // reaches the browser.
        if (didSelectAccountHandler_) didSelectAccountHandler_(account->isMock() ? nullptr : account->savedAccount());
    }
}

VXPasswordAutoFillPocketView Pocket::rootView() const {
    // Handlers are copied and the models shared, so every root view built here works on the same
    // search text and sheet flag.
    return VXPasswordAutoFillPocketView{appState_, pickerModel_, bypassLockoutPolicy_, didSelectAccountHandler_,
                                        didSelectTextToInsertHandler_, model_};
}

void Pocket::loadView() {
    auto hosting = std::make_shared<VXPanelView>();
    hosting->rootContent = Element(rootView());
    setView(std::move(hosting));
}

// Reads the model, not initialAuthenticatedContext_, so a context set later is the one returned.
std::shared_ptr<const JWXLocalAuthenticationContext> Pocket::authenticatedContext() const { return pickerModel_->authenticatedContext; }

void Pocket::setAuthenticatedContext(std::shared_ptr<const JWXLocalAuthenticationContext> context) {
    pickerModel_->authenticatedContext = std::move(context);
}

std::string Pocket::searchQuery() const { return pickerModel_->searchText.get(); }

void Pocket::setSearchQuery(std::string query) { pickerModel_->searchText.set(std::move(query)); }

void Pocket::updateHintStrings(const std::vector<std::string>& serviceNameHintStrings, const std::vector<std::string>& domainNameHintStrings,
                               std::optional<std::string> suggestedDomainForNewAccount) {
    pickerModel_->updateHintStrings(asSet(serviceNameHintStrings), asSet(domainNameHintStrings), std::move(suggestedDomainForNewAccount));
    // The new root carries the same model_, so a sheet that was dismissed stays dismissed when the
    // hints change.
    view()->rootContent = Element(rootView());  // loaded first when it was not
}

Element VXPasswordAutoFillPocketView::body(Context& cx) const {
    // The view's own nearby-sharing observer, made the first time the view is evaluated.
    (void)cx.lazyState<std::shared_ptr<VXDriftpassTransfersObserver>>("driftpassTransfersObserver",
                                                                      [] { return std::make_shared<VXDriftpassTransfersObserver>(); });
    auto presented = model;
    observe(cx, presented->sheetPresented);
    Binding<bool> isPresented([presented] { return presented->sheetPresented.get(); },
                              [presented](bool value) { presented->sheetPresented.set(value); });
    auto picker = pickerModel;
    const bool bypass = bypassLockoutPolicy;
    auto state = appState;
    // An empty stack rather than an empty view, which would carry no presentation.
    return ZStack({})
        .sheet(isPresented,
               [picker, bypass, state] {
                   // The closure holds its own copies of the pointers and the flag, so it does not
                   // depend on this view value staying alive.
                   Element content = bypass ? Element(VXAccountPickerView{picker}) : Element(VXAccountLockablePickerView{picker});
                   // The state is set on the group around the content, so the lockable and the
                   // plain picker both receive it.
                   return Group({std::move(content)}).environment(passwordManagerState, state);
               })
        .accessibilityIdentifier("PasswordAutoFillPocket");
}
