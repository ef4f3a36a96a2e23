/*
 * Carries out what the user does in the account details, as model writes or account store calls,
 * and answers which sharing routes apply. The functions keep no state: those that need the store
 * look it up on each call, and the rest work from the model or account passed in. A confirmed
 * deletion acts on the kind the model holds at that moment, so the kind must be set before it
 * runs. The sharing answers take the recently-deleted flag as an argument and do not work it out
 * themselves.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsActions.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"


namespace {

std::shared_ptr<VXAccountStore> actionsAccountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

}  // namespace

void VXCombinedAccountDetailsActions::performConfirmedDeletion(const std::shared_ptr<VXCombinedAccountDetailsModel>& model,
                                                               std::function<void()> done) {
    // Shared by every path below. It reads the account when it runs, not when it is built, so it
    // sees the state the deletion left behind. Capturing the shared pointer keeps the model alive
    // until then.
    auto afterwards = [model, done = std::move(done)] {
        const VXAccount shown = model->account.get();
        if (shown.savedAccount() && shown.isRecentlyDeleted()) model->isEditing.set(false);
        if (done) done();
    };
    // Only the cases that break go on to the store, each with at least one bit set. For
    // passwordAndPasskey two bits are joined, so a single store call covers both credentials.
    KRTSavedAccountCredentialTypes types = 0;
    switch (model->accountDetailDeletionKind.get()) {
    case _HZDeleteKind::password: return model->deletePassword(std::move(afterwards));
    case _HZDeleteKind::verificationCode:
        // A code is removed by clearing the model's generator; the store is not called on this
        // path.
        model->totpGenerator.set(std::nullopt);
        return afterwards();
    case _HZDeleteKind::passkey: types = KRTSavedAccountCredentialTypePasskey; break;
    case _HZDeleteKind::passwordAndPasskey: types = KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey; break;
    case _HZDeleteKind::diskwardRecoveryKey: types = KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypeDiskwardRecoveryKey; break;
    case _HZDeleteKind::signInWithZantic: return afterwards();
    }
    auto store = actionsAccountStore();
    // Without a store nothing is deleted, yet `done` still runs, so it means finished rather than
    // deleted.
    if (!store) return afterwards();
    store->deleteCredentialTypes(types, model->account.get(), std::move(afterwards));
}

bool VXCombinedAccountDetailsActions::canSave(const VXCombinedAccountDetailsModel& model) {
    auto store = actionsAccountStore();
    // The store is tested first, so no change request is built without one and the answer is then
    // false.
    return store && store->canChangeSavedAccount(*model.makeChangeRequest());
}

void VXCombinedAccountDetailsActions::visitWebsite(const VXAccount& account, const outside::ui::OpenURLAction& openURL) {
    if (auto url = lumora_bestURLForUserTypedString(account.userVisibleDomain().value_or(""))) openURL(url->absoluteString());
}

void VXCombinedAccountDetailsActions::askToRecoverAndStopSharing(VXCombinedAccountDetailsModel& model) {
    model.recoverToMyVorerodidAlertConfiguration.set(VXRecoverToMyVorerodidAlertConfiguration{{model.account.get()}});
}

bool VXCombinedAccountDetailsActions::isShownAsRecentlyDeleted(const VXAccount& account, const VXAccountDetailsContext& context) {
    // The context alone settles it, even for an account with no saved record. In other contexts a
    // saved account is required as well as the deleted state.
    if (std::holds_alternative<std::shared_ptr<VXRecentlyDeletedAccountsViewModel>>(context.value)) return true;
    return account.savedAccount() && account.isRecentlyDeleted();
}

bool VXCombinedAccountDetailsActions::canShareWithGroups(const VXAccount& account, bool editingDisabled, bool shownAsRecentlyDeleted) {
    if (!KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) return false;
    const KRTSavedAccount* record = account.savedAccountRecord();
    // A missing record passes this test on purpose of its null check and is turned away by the
    // next line, which needs one.
    if (editingDisabled || shownAsRecentlyDeleted || (record && !record->canUserEditSavedAccount())) return false;
    return record && record->isCurrentUserOriginalContributor();
}

bool VXCombinedAccountDetailsActions::canShareWithDriftpass(const VXAccount& account, bool editingDisabled, bool shownAsRecentlyDeleted,
                                                            bool oneTimeSharingAvailable) {
    // Unlike group sharing, no record is asked for here; once the three conditions hold, the
    // account itself decides.
    if (editingDisabled || shownAsRecentlyDeleted || !oneTimeSharingAvailable) return false;
    return account.isOneTimeSharable();
}
