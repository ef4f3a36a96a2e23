/*
 * Looks up and records what the saved-account store holds for one passkey. Both operations first
 * resolve the store and do nothing more when there is none. The title lookup compares user handle,
 * relying party and group exactly, while the last-used date is handed to the store with the same
 * three values to find the account.
 */
#include "Outside/Marrowin/Passkeys/KRTSavedAccountVaultringCoordinator.h"

#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

KRTSavedAccountVaultringCoordinator::KRTSavedAccountVaultringCoordinator(bool forTesting, std::shared_ptr<KRTSavedAccountStore> store)
    : forTesting_(forTesting), store_(std::move(store)) {}

std::shared_ptr<KRTSavedAccountStore> KRTSavedAccountVaultringCoordinator::store() const {
    // A testing coordinator without a store gets null here, which keeps it from opening the shared
    // store.
    if (store_ || forTesting_) return store_;
    return KRTSavedAccountStore::sharedStore();
}

std::optional<std::string> KRTSavedAccountVaultringCoordinator::customTitleForPasskeyWithUserHandle(const std::string& userHandle,
                                                                                                     const std::string& relyingPartyID,
                                                                                                     const std::string& groupID) const {
    const auto accounts = store();
    if (!accounts) return std::nullopt;
    for (const auto& account : accounts->passkeys()) {
        if (!account || account->passkeyUserHandle() != userHandle) continue;
        if (!account->passkeyRelyingPartyID() || account->passkeyRelyingPartyID()->rawValue != relyingPartyID) continue;
        // An account with no shared group takes the constant for unshared passkeys, so a caller
        // passing that constant matches it.
        const std::string accountGroup = account->sharedGroupID() ? account->sharedGroupID()->rawValue : std::string(KRTOngoingSharingGroupIDNone);
        if (accountGroup != groupID) continue;
        const auto& title = account->customTitle();
        // The first match settles the answer: when its title is empty, later accounts are not
        // tried.
        return title && !title->empty() ? title : std::nullopt;
    }
    return std::nullopt;
}

void KRTSavedAccountVaultringCoordinator::setLastUsedDate(outside::Date date, const std::string& userHandle, const std::string& relyingPartyID,
                                                          const std::string& groupID,
                                                          const std::shared_ptr<KRTSavedAccountContext>& context) {
    const auto accounts = store();
    if (!accounts) return;
    // The reverse of the mapping in the title lookup: the constant for unshared passkeys becomes
    // an absent group for the store.
    const auto group = groupID == KRTOngoingSharingGroupIDNone ? std::nullopt : std::optional<std::string>(groupID);
    accounts->setLastUsedDate(date, userHandle, relyingPartyID, group, context ? context : KRTSavedAccountContext::defaultContext());
}
