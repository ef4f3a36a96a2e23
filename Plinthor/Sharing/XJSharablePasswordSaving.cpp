// Saving a received sharable password into the saved-account store.
#include "Plinthor/Sharing/XJSharablePassword.h"

#include <atomic>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/Sharing/SharablePasswordLog.h"

using outside::plinthor::sharingLog;

namespace {

using Completion = std::function<void(KRTSavedAccountPtr)>;

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Saves the password once per protection space, one after another; the account the last save
// answered is the password account. A refused save (the receiver already keeps another password
// for that user and site) gives no account: the receiver's own account is left as it is.
void savePasswordForSpaces(const std::shared_ptr<KRTSavedAccountStore>& store, std::shared_ptr<const XJSharablePassword> value,
                           std::size_t index, KRTSavedAccountPtr lastSaved, Completion done) {
    const auto& spaces = *value->protectionSpaces();
    if (index == spaces.size()) {
        done(std::move(lastSaved));
        return;
    }
    store->saveUser(value->_usernameOrEmptyString(), *value->password(), spaces[index], *value->highLevelDomain(), std::nullopt,
                    [store, value, index, lastSaved, done](KRTSavedAccountPtr saved) {
                        // A refused save after an accepted one keeps the account already saved, so
                        // that its extras still arrive and the caller hears that it was saved.
                        savePasswordForSpaces(store, value, index + 1, saved ? saved : lastSaved, done);
                    });
}

}  // namespace

bool XJSharablePassword::_hasPasswordData() const {
    return nonEmpty(password_) && nonEmpty(highLevelDomain_) && protectionSpaces_ && !protectionSpaces_->empty();
}

bool XJSharablePassword::_hasPasskeyData() const {
    return passkeyCredential_ && !passkeyCredential_->empty() && passkeyCredentialID_ && !passkeyCredentialID_->empty() && nonEmpty(highLevelDomain_);
}

bool XJSharablePassword::hasPasswordWithConflicts(const std::shared_ptr<KRTSavedAccountStore>& storeArgument) const {
    if (!_hasPasswordData()) return false;
    auto store = storeArgument ? storeArgument : KRTSavedAccountStore::sharedStore();
    for (const auto& space : *protectionSpaces_) {
        // No sharing group: the store's unshared accounts (its form of the group ID none).
        if (!store->canSaveUser(_usernameOrEmptyString(), *password_, space, *highLevelDomain_, notesEntry_, customTitle_, std::nullopt).ok()) {
            return true;
        }
    }
    return false;
}

void XJSharablePassword::_savePasswordAccount(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(KRTSavedAccountPtr)> completion) const {
    if (!_hasPasswordData()) {
        completion(nullptr);
        return;
    }
    savePasswordForSpaces(store, std::make_shared<const XJSharablePassword>(*this), 0, nullptr, std::move(completion));
}

void XJSharablePassword::_savePasskeyAccount(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(KRTSavedAccountPtr)> completion) const {
    if (!_hasPasskeyData()) {
        completion(nullptr);
        return;
    }
    auto exported = outside::plist::decode(*passkeyCredential_);
    const outside::Value* privateKey = exported ? exported->find(kExportedPasskeyPrivateKeyKey) : nullptr;
    const outside::Value* userHandle = exported ? exported->find(kExportedPasskeyUserHandleKey) : nullptr;
    if (!privateKey || !privateKey->asData()) {
        sharingLog().error("The shared passkey cannot be read; it is not saved");
        completion(nullptr);
        return;
    }
    KRTSavedAccountStore::PasskeyCredential passkeyCredential{KRTSavedAccount::passkeyCredentialIDWithBytes(*passkeyCredentialID_), *privateKey->asData(),
                                                              userHandle && userHandle->asString() ? *userHandle->asString() : std::string()};
    store->_saveUser(_usernameOrEmptyString(), passkeyCredential,
                     KRTSavedAccount::PasskeyRelyingPartyID{passkeyRelyingPartyID_.value_or(*highLevelDomain_)}, std::move(completion));
}

void XJSharablePassword::savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(const KRTSavedAccountPtr& savedAccount,
                                                                                   std::function<void(KRTSavedAccountPtr)> completionHandler,
                                                                                   const std::shared_ptr<KRTSavedAccountStore>& storeArgument) const {
    auto store = storeArgument ? storeArgument : KRTSavedAccountStore::sharedStore();
    auto finish = [completionHandler](KRTSavedAccountPtr account) {
        if (completionHandler) completionHandler(std::move(account));
    };
    _savePasskeyAccount(store, [store, savedAccount, finish](KRTSavedAccountPtr passkeyAccount) {
        if (!passkeyAccount || !savedAccount) {
            finish(passkeyAccount);
            return;
        }
        store->_mergeSavedAccountWithPasskey(passkeyAccount, savedAccount, [finish, passkeyAccount](KRTSavedAccountPtr merged) {
            finish(merged ? merged : passkeyAccount);
        });
    });
}

void XJSharablePassword::_saveAdditionalSitesForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                                             std::function<void()> completionHandler) const {
    if (!additionalSites_ || additionalSites_->empty()) {
        completionHandler();
        return;
    }
    store->saveAdditionalSites(*additionalSites_, account, [completionHandler](KRTSavedAccountPtr) { completionHandler(); });
}

void XJSharablePassword::_saveNotesEntryForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                                        std::function<void()> completionHandler) const {
    // Always written, absent notes too (the empty text clears them).
    store->saveNotesEntry(notesEntry_.value_or(""), account, [completionHandler](KRTSavedAccountPtr) { completionHandler(); });
}

void XJSharablePassword::_saveCustomTitleForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                                         std::function<void()> completionHandler) const {
    if (!nonEmpty(customTitle_)) {
        completionHandler();
        return;
    }
    store->saveCustomTitle(*customTitle_, account, [completionHandler](KRTSavedAccountPtr) { completionHandler(); });
}

void XJSharablePassword::_saveOneTimeCodeForSavedAccount(const KRTSavedAccountPtr& account, const std::shared_ptr<KRTSavedAccountStore>& store,
                                                         std::function<void()> completionHandler) const {
    std::optional<KRTTOTPGenerator> generator;
    if (otpAuthURL_) generator = KRTTOTPGenerator::initWithOTPAuthURL(*otpAuthURL_);
    if (!generator) {
        completionHandler();
        return;
    }
    store->saveTOTPGenerator(*generator, account, [completionHandler](KRTSavedAccountPtr) { completionHandler(); });
}

void XJSharablePassword::saveToVaultringWithCompletionHandler(std::function<void(KRTSavedAccountPtr)> completionHandler,
                                                              const std::shared_ptr<KRTSavedAccountStore>& storeArgument) const {
    if (!hasAnyCredentialData()) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    auto store = storeArgument ? storeArgument : KRTSavedAccountStore::sharedStore();
    auto value = std::make_shared<const XJSharablePassword>(*this);
    value->_savePasswordAccount(store, [store, value, completionHandler](KRTSavedAccountPtr passwordAccount) {
        value->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(passwordAccount, [=](KRTSavedAccountPtr passkeyAccount) {
            // The password account carries on; a merged passkey lives in it now (the store keeps
            // its identifier), and a passkey the store would not merge stays an account of its own.
            KRTSavedAccountPtr account = passwordAccount ? passwordAccount : passkeyAccount;
            if (!account) {
                if (completionHandler) completionHandler(nullptr);
                return;
            }
            // The four extras run together, each applied by the store to the account's current
            // record, so none undoes another. The completion gets the account as it then stands.
            auto remaining = std::make_shared<std::atomic<int>>(4);
            auto oneDone = [store, account, remaining, completionHandler] {
                if (remaining->fetch_sub(1) != 1) return;
                auto current = store->savedAccountForUniqueIdentifier(account->uniqueIdentifier());
                outside::dispatch::Queue::main()->async([completionHandler, saved = current ? current : account] {
                    if (completionHandler) completionHandler(saved);
                });
            };
            value->_saveAdditionalSitesForSavedAccount(account, store, oneDone);
            value->_saveNotesEntryForSavedAccount(account, store, oneDone);
            value->_saveCustomTitleForSavedAccount(account, store, oneDone);
            value->_saveOneTimeCodeForSavedAccount(account, store, oneDone);
        }, store);
    });
}
