/*
 * Builds the "Debug" submenu, whose entries put an account into states that are otherwise hard to
 * reach: a compromised password, or one recorded as incorrect. The submenu view subscribes to the
 * settings and passes its values to the menu function, which checks whether the menu may show and
 * then chooses entries from the account's present state. Each entry writes through the account
 * store and ignores the outcome.
 */
#include "Lockwell/AccountsList/VXItemsContextMenuDebugCommands.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Writes the account's automatic change record; nothing is shown either way.
void save(const std::shared_ptr<VXAccountStore>& accountStore, const KRTSavedAccountPtr& saved, const KRTAutomaticSecurityUpgradeInfo& info) {
    // Without the account store or the saved-account store inside it, the write is silently
    // dropped.
    if (!accountStore || !accountStore->savedAccountStore()) return;
    accountStore->savedAccountStore()->saveAutomaticSecurityUpgradeInfo(info, saved, [](KRTSavedAccountPtr) {});
}

}  // namespace

Element VXItemsContextMenuDebugCommands::menu(const VXAccount& account, const std::shared_ptr<VXDebugSettingsManager>& settings,
                                              const std::shared_ptr<VXAccountStore>& accountStore, bool internalInstall) {
    // The null test comes first because the next two read through settings. An empty element means
    // no submenu at all.
    if (!settings || !settings->enableDebugMenu() || settings->hideDebugMenuUntilRelaunch.get() || !internalInstall) return {};

    std::vector<Element> entries;
    const KRTSavedAccountPtr saved = account.savedAccount();
    // An account that fails this test still gets the "Debug" menu, with no entries in it.
    if (saved && saved->hasValidWebsite() && saved->password()) {
        const auto& recommendation = account.securityRecommendation;
        // A missing recommendation or a missing warning counts as not compromised, so the entry is
        // offered.
        const bool compromised = recommendation && recommendation->warning() && recommendation->warning()->hasBeenCompromised();
        if (!compromised) {
            entries.push_back(Button(Label("Mark as Compromised", "exclamationmark.circle"),
                                     [accountStore, account] {
                                         if (accountStore) accountStore->debugAddPasswordBreachResult(account, [](bool) {});
                                     })
                                  .accessibilityIdentifier("DebugMarkAsCompromised"));
        }
        // An account with no change record starts from a default one. The actions capture this
        // copy, so what they write is based on the record as it was when the menu was built.
        const KRTAutomaticSecurityUpgradeInfo info = saved->automaticSecurityUpgradeInfo().value_or(KRTAutomaticSecurityUpgradeInfo{});
        // Exactly one of the two entries is added, the one that reverses the present state.
        if (info.hasInvalidSavedCredentials()) {
            entries.push_back(Button(Label("Clear Incorrect Password", "checkmark.circle"),
                                     [accountStore, saved, info] {
                                         // As after a change of the password now: the last error is gone.
                                         save(accountStore, saved, info.infoAfterPasswordChangeOnDate(outside::Date::now()));
                                     })
                                  .accessibilityIdentifier("DebugClearIncorrectPassword"));
        } else {
            entries.push_back(Button(Label("Mark Password as Incorrect", "exclamationmark.circle"),
                                     [accountStore, saved, info] {
                                         // The other fields are carried over by cloning the
                                         // record; the date is taken at the press, not when the
                                         // menu is built.
                                         save(accountStore, saved,
                                              info.clone(std::nullopt,
                                                         KRTAutomaticPasswordChangeErrorCode{
                                                             KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue},
                                                         outside::Date::now()));
                                     })
                                  .accessibilityIdentifier("DebugMarkPasswordAsIncorrect"));
        }
    }
    return Menu(Text("Debug"), std::move(entries)).accessibilityIdentifier("DebugMenu");
}

Element VXItemsContextMenuDebugSubmenu::body(Context& cx) const {
    // The menu function gets no context and so can't subscribe by itself. Observing here makes the
    // submenu follow both the settings and the flag that hides it until relaunch; null settings
    // skip this and yield an empty element.
    if (settings) {
        observe(cx, settings->objectWillChange);
        observe(cx, settings->hideDebugMenuUntilRelaunch);
    }
    return VXItemsContextMenuDebugCommands::menu(account, settings, accountStore, internalInstall);
}
