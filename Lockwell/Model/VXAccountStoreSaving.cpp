// Saving and changing accounts, the smaller writes, and sign-in-service accounts.
#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/SignInController.h"

using outside::lockwell::onMain;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// In an unnamed namespace, so this helper is private to the file and cannot clash with a function
// of the same name elsewhere.
std::optional<std::string> groupString(const std::optional<KRTSavedAccount::GroupID>& group) {
    if (!group) return std::nullopt;
    return group->rawValue;
}

// For logs: everything but the password.
std::string describe(const VXSaveAccountRequest& r) {
    // Notes and the app URL are left out as well. User name, site and title are still in the text,
    // so wrap it in Priv wherever it is logged.
    return "user=" + r.username + " site=" + r.userTypedWebsite + " title=" + r.customTitle +
           " group=" + (r.groupID ? r.groupID->rawValue : std::string("none"));
}

}  // namespace

// Hands back the store's verdict unchanged. Mind the argument order: notes come before the title
// here, while saveUser in saveAccount() takes the title first.
outside::Status VXAccountStore::canSaveAccount(const VXSaveAccountRequest& request) const {
    return accountStore_->canSaveUser(request.username, request.password, request.userTypedWebsite, request.notesEntry,
                                      request.customTitle, groupString(request.groupID));
}

// Passes the request to the store and answers on the main queue, with the new account or with
// nullopt on failure. An empty completion is allowed.
void VXAccountStore::saveAccount(const VXSaveAccountRequest& request, std::function<void(std::optional<VXAccount>)> completion) {
    std::optional<std::vector<std::string>> additionalSites;
    // The app URL becomes the only additional site. Without one the argument stays nullopt, which
    // differs from an empty list.
    if (request.appURLString) additionalSites = std::vector<std::string>{*request.appURLString};
    auto self = shared_from_this();
    // Built now because the request is only a reference, which may no longer be valid when the
    // store answers.
    auto description = describe(request);
    accountStore_->saveUser(request.username, request.password, request.userTypedWebsite, request.customTitle, request.notesEntry,
                            groupString(request.groupID), additionalSites,
                            [self, description, completion](KRTSavedAccountPtr saved) {
                                onMain([self, description, completion, saved] {
                                    // A null record is how the store reports a failed save; no
                                    // reason comes with it, so the log can name only the request.
                                    if (!saved) {
                                        KRTLog::vaultring().error("Could not save account for {}.", {Priv(description)});
                                        if (completion) completion(std::nullopt);
                                        return;
                                    }
                                    VXAccount account(saved);
                                    // Set before the completion runs, so that a caller can already
                                    // read the new ID there. A failed save leaves the previous ID
                                    // in place.
                                    self->lastAddedAccountID_ = account.id();
                                    KRTLog::vaultring().debug("received saveAccount() -> {} for {}",
                                                              {Priv(saved->description()), Priv(description)});
                                    if (completion) completion(account);
                                });
                            });
}

// A request without a saved account is refused before the store is asked, and that refusal is not
// logged.
bool VXAccountStore::canChangeSavedAccount(const KRTSavedAccountChangeRequest& request) const {
    if (!request.savedAccount()) return false;
    bool answer = accountStore_->canChangeSavedAccountWithRequest(request);
    KRTLog::vaultring().debug("received canChangeSavedAccount() -> {} for {}", {Pub(answer ? 1 : 0), Priv(request.description())});
    return answer;
}

// The request must not be null, since it is dereferenced at once for the log. One without a saved
// account is dropped silently: there is no completion to tell.
void VXAccountStore::changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest> request) {
    KRTLog::vaultring().debug("received changeSavedAccount() for {}", {Priv(request->description())});
    auto before = request->savedAccount();
    if (!before) return;
    // Taken before the change is applied, because afterwards the request points at the new record
    // and the old state could not be read from it.
    VXAccount oldAccount(before);
    auto self = shared_from_this();
    // Records are immutable: once applied, the request points at the changed record, and the
    // completion hands it over too.
    accountStore_->changeSavedAccountWithRequest(request, [self, oldAccount, request](KRTSavedAccountPtr changed) {
        // Prefers the record handed over and falls back on the request's; with neither there is
        // nothing to announce.
        auto after = changed ? changed : request->savedAccount();
        if (!after) return;
        self->setPendingModification(VXAccountUpdate{oldAccount, VXAccount(after)});
    });
}

// The completion says only that the store has answered. The returned record is ignored, so success
// and failure look the same to the caller.
void VXAccountStore::saveTOTPGenerator(const KRTTOTPGenerator& generator, const KRTSavedAccountPtr& savedAccount, Done completion) {
    accountStore_->saveTOTPGenerator(generator, savedAccount, [completion](KRTSavedAccountPtr) { onMain(completion); });
}

void VXAccountStore::addAdditionalSite(const std::string& site, const VXAccount& account, Done completion) {
    auto record = account.savedAccount();
    // Nothing can be written without a record, but the completion still runs, so a caller waiting
    // for it is not left hanging.
    if (!record) return onMain(completion);
    accountStore_->addAdditionalSite(site, record, [completion](KRTSavedAccountPtr) { onMain(completion); });
}

void VXAccountStore::clearHistory(const KRTSavedAccountPtr& savedAccount, Done completion) {
    accountStore_->clearSavedAccountHistory(savedAccount, [completion] { onMain(completion); });
}

void VXAccountStore::unshareSignInWithZanticAccount(const VXAccount& account) {
    auto record = account.savedAccount();
    // The current user's own sign-ins (and those in no group) are revoked; one that another
    // member shared into a group only stops being shared with this user.
    if (!account.groupID() || !record || record->isCurrentUserOriginalContributor()) {
        revokeSignInWithZanticAccount(account);
        return;
    }
    accountStore_->unshareSignInWithZanticSavedAccount(record);
}

// Works in steps that each depend on the one before: revoke with the service, remove the
// credential type from the record, then drop the record from the cache and rebuild the accounts. A
// failed revocation ends the chain there.
void VXAccountStore::revokeSignInWithZanticAccount(const VXAccount& account) {
    auto record = account.savedAccount();
    auto vendorStore = outside::vendoraccounts::VendorAccountStore::defaultStore();
    auto primary = vendorStore->primaryAccount();
    // These checks guard the dereferences of the primary account and the sign-in account below.
    // All the causes share one log message.
    if (!primary || primary->altDSID.empty() || !record || !record->signInWithZanticAccount()) {
        KRTLog::signInWithZantic().error("Unable to revoke Sign in with Zantic account due to missing altDSID or account");
        return;
    }
    const auto& signIn = *record->signInWithZanticAccount();
    outside::vendoraccounts::SignInRequestContext context;
    context.altDSID = primary->altDSID;
    context.signInAccount = outside::vendoraccounts::SignInAccount{signIn.clientID.rawValue, signIn.userID.rawValue, signIn.serviceName};
    auto controller = std::make_shared<outside::vendoraccounts::SignInController>(vendorStore);
    auto self = shared_from_this();
    // The callback holds the controller itself, which keeps it alive until the service answers;
    // the local pointer is gone once this method returns. The service name is copied for the log.
    controller->revokeWithContext(std::move(context), [self, controller, record, account, appName = signIn.serviceName](
                                                          outside::Status revoked) {
        onMain([self, record, account, appName, revoked] {
            // The record is not touched on failure, so its sign-in credential is still there for
            // another attempt.
            if (!revoked) {
                KRTLog::signInWithZantic().error("Revoking Sign in with Zantic account failed with error: {}",
                                                 {Pub(revoked.error().debugDescription())});
                return;
            }
            KRTLog::signInWithZantic().debug("Successfully revoked Sign in with Zantic account for: {}", {Priv(appName)});
            self->accountStore_->removeCredentialTypes(KRTSavedAccountCredentialTypeSignInWithZantic, record, [self, account] {
                onMain([self, account] {
                    // Searched only now, since the list may have changed during the two
                    // asynchronous steps and an earlier position could be out of date.
                    const auto& list = self->accounts.get();
                    auto it = std::find_if(list.begin(), list.end(), [&](const VXAccount& a) { return a.id() == account.id(); });
                    if (it == list.end()) {
                        KRTLog::signInWithZantic().error("Failed to find account to delete in accounts");
                        return;
                    }
                    // The position found in `accounts` is applied to cachedSavedAccounts_, so both
                    // lists must run in the same order: a match at index 2 erases the third cached
                    // record. The erase alone leaves `accounts` as it was, hence the rebuild that
                    // follows.
                    self->cachedSavedAccounts_.erase(self->cachedSavedAccounts_.begin() + (it - list.begin()));
                    self->rebuildAccounts();
                });
            });
        });
    });
}
