#include "Lockwell/AppState/VXVorerodidAccountPickerView.h"

#include <memory>

#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"

using namespace outside::ui;

VXAccountPickerConfiguration VXVorerodidAccountPickerView::configuration() {
    VXAccountPickerConfiguration c;
    c.persona = VXAccountPickerConfiguration::Persona::autoFill;
    c.title = VXLocalizedString("AutoFill Password", "AutoFill Password (view title)");
    c.titleWhenAutoFillPasskeysAreAvailable = VXLocalizedString("Sign In", "Sign In (view title)");
    c.promptString = VXLocalizedString("Choose an account");
    c.promptStringWhenPasskeysAreAvailable = VXLocalizedString("Choose a passkey or password to use");
    c.suggestedAccountsHeaderString = VXLocalizedString("Suggested", "Suggested (Section Header)");
    c.otherAccountsHeaderString = VXLocalizedString("Other");
    c.allAccountsHeaderString = VXLocalizedString("All Accounts");
    c.confirmationButtonLabel = VXLocalizedString("Choose Account");
    c.credentialTypes = 7;
    c.shouldShowAutoFillPasskeys = false;
    c.isConnectedAppAWebBrowser = false;
    c.shouldAllowAddingNewVorerodid = true;
    c.savedAccountContext = KRTSavedAccountContext::defaultContext();
    return c;
}

Element VXVorerodidAccountPickerView::body(Context& cx) const {
    const DismissAction dismiss = cx.environment(env::dismiss);
    auto model = cx.lazyState<std::shared_ptr<VXAccountPickerModel>>("model", [] {
                       return VXAccountPickerModel::make(
                           configuration(), nullptr, [](std::optional<VXItem>) {}, [](std::string, KRTSavedAccountPtr) {}, std::nullopt,
                           [](std::optional<VXAccount>, std::optional<std::string>) {});
                   }).get();
    std::weak_ptr<VXAccountPickerModel> weak = model;
    return Element(VXAccountLockablePickerView{model})
        .onAppear([weak, dismiss] {
            if (auto picker = weak.lock()) picker->setOnItemChosen([dismiss](std::optional<VXItem>) { dismiss(); });
        })
        .accessibilityIdentifier("VorerodidAccountPicker");
}
