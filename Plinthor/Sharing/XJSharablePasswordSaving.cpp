// Saving a received sharable password into the saved-account store.
#include "Plinthor/Sharing/XJSharablePassword.h"

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/Sharing/SharablePasswordLog.h"

using outside::log::Pub;
using outside::plinthor::sharingLog;

namespace {

using Completion = std::function<void(KRTSavedAccountPtr)>;
using Step = std::function<void(KRTSavedAccountPtr, Completion)>;

std::string siteForProtectionSpace(const outside::marrowin::ProtectionSpace& space) {
    if (space.protocol == "https" && space.port == 443) return space.host;
    return space.protocol + "://" + space.host + ":" + std::to_string(space.port);
}

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Runs the steps one after another, each on the account the one before answered (a step that
// answers nothing keeps the account it was given).
void runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t index, KRTSavedAccountPtr account, Completion done) {
    if (index == steps->size()) {
        done(std::move(account));
        return;
    }
    (*steps)[index](account, [steps, index, account, done](KRTSavedAccountPtr next) {
        runSteps(steps, index + 1, next ? next : account, done);
    });
}

// Saves the password for one protection space. When the receiver already keeps an account of
// that user for the site, that account takes the new password instead of being duplicated.
void savePasswordForSpace(const std::shared_ptr<KRTSavedAccountStore>& store, const std::string& user, const std::string& password,
                          const outside::marrowin::ProtectionSpace& space, const std::string& highLevelDomain, Completion done) {
    store->saveUser(user, password, space, highLevelDomain, std::nullopt, [=](KRTSavedAccountPtr saved) {
        if (saved) {
            done(saved);
            return;
        }
        if (auto same = store->savedAccountWithAllMetadataForURLCredential(user, password, space)) {
            done(same);
            return;
        }
        auto refused = store->canSaveUser(user, password, siteForProtectionSpace(space), std::nullopt, std::nullopt, std::nullopt);
        const outside::Value* conflict = refused ? nullptr : [&] {
            auto it = refused.error().userInfo.find(KRTSavedAccountStoreConflictingSavedAccountKey);
            return it == refused.error().userInfo.end() ? nullptr : &it->second;
        }();
        auto existing = conflict && conflict->asString() ? store->savedAccountForUniqueIdentifier(*conflict->asString()) : nullptr;
        if (!existing) {
            done(nullptr);
            return;
        }
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(existing);
        request->password = password;
        store->changeSavedAccountWithRequest(request, [existing, done](KRTSavedAccountPtr changed) { done(changed ? changed : existing); });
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
        if (!store->canSaveUser(_usernameOrEmptyString(), *password_, siteForProtectionSpace(space), notesEntry_, customTitle_, std::nullopt)) {
            return true;
        }
    }
    return false;
}

void XJSharablePassword::savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(const KRTSavedAccountPtr& savedAccount,
                                                                                   std::function<void(KRTSavedAccountPtr)> completionHandler,
                                                                                   const std::shared_ptr<KRTSavedAccountStore>& storeArgument) const {
    auto store = storeArgument ? storeArgument : KRTSavedAccountStore::sharedStore();
    auto finish = [completionHandler](KRTSavedAccountPtr account) {
        if (completionHandler) completionHandler(std::move(account));
    };
    if (!_hasPasskeyData()) {
        finish(nullptr);
        return;
    }
    auto exported = outside::plist::decode(*passkeyCredential_);
    const outside::Value* privateKey = exported ? exported->find(kExportedPasskeyPrivateKeyKey) : nullptr;
    const outside::Value* userHandle = exported ? exported->find(kExportedPasskeyUserHandleKey) : nullptr;
    if (!privateKey || !privateKey->asData()) {
        sharingLog().error("The shared passkey cannot be read; it is not saved");
        finish(nullptr);
        return;
    }
    KRTSavedAccountStore::PasskeyToSave passkey;
    passkey.user = _usernameOrEmptyString();
    passkey.credentialID = KRTSavedAccount::PasskeyCredentialID{*passkeyCredentialID_};
    passkey.relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{passkeyRelyingPartyID_.value_or(*highLevelDomain_)};
    passkey.userHandle = userHandle && userHandle->asString() ? *userHandle->asString() : std::string();
    passkey.privateKey = *privateKey->asData();
    store->savePasskey(passkey, [store, savedAccount, finish](KRTSavedAccountPtr passkeyAccount) {
        if (!passkeyAccount || !savedAccount) {
            finish(passkeyAccount);
            return;
        }
        store->mergePasskeyAccount(passkeyAccount, savedAccount, [finish, passkeyAccount](KRTSavedAccountPtr merged) {
            finish(merged ? merged : passkeyAccount);
        });
    });
}

void XJSharablePassword::saveToVaultringWithCompletionHandler(std::function<void(KRTSavedAccountPtr)> completionHandler,
                                                              const std::shared_ptr<KRTSavedAccountStore>& storeArgument) const {
    if (!hasAnyCredentialData()) {
        if (completionHandler) completionHandler(nullptr);
        return;
    }
    auto store = storeArgument ? storeArgument : KRTSavedAccountStore::sharedStore();
    auto value = std::make_shared<const XJSharablePassword>(*this);
    auto onMain = [completionHandler](KRTSavedAccountPtr account) {
        outside::dispatch::Queue::main()->async([completionHandler, account] {
            if (completionHandler) completionHandler(account);
        });
    };

    auto steps = std::make_shared<std::vector<Step>>();
    // 1. The password account: one save per protection space; the last one answers.
    if (value->_hasPasswordData()) {
        for (const auto& space : *value->protectionSpaces_) {
            steps->push_back([store, value, space](KRTSavedAccountPtr, Completion next) {
                savePasswordForSpace(store, value->_usernameOrEmptyString(), *value->password_, space, *value->highLevelDomain_, next);
            });
        }
    }
    // 2 and 3. The passkey, merged into the password account when there is one.
    if (value->_hasPasskeyData()) {
        steps->push_back([store, value](KRTSavedAccountPtr passwordAccount, Completion next) {
            value->savePasskeyAccountAndMergeIntoSavedPasswordAccountIfNeeded(passwordAccount, next, store);
        });
    }
    // 5. The extras, once there is an account to give them to.
    steps->push_back([store, value](KRTSavedAccountPtr account, Completion next) {
        if (!account || !value->additionalSites_ || value->additionalSites_->empty()) return next(nullptr);
        std::vector<std::string> sites = account->additionalSites();
        for (const auto& site : *value->additionalSites_) {
            if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
        }
        if (sites == account->additionalSites()) return next(nullptr);
        store->saveAdditionalSites(sites, account, next);
    });
    steps->push_back([store, value](KRTSavedAccountPtr account, Completion next) {
        if (!account) return next(nullptr);
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        // Notes the receiver already keeps stay; received notes are added after them.
        if (nonEmpty(value->notesEntry_)) {
            const auto& existing = account->notesEntry();
            if (!nonEmpty(existing)) {
                request->notesEntry = value->notesEntry_;
            } else if (existing->find(*value->notesEntry_) == std::string::npos) {
                request->notesEntry = *existing + "\n\n" + *value->notesEntry_;
            }
        }
        if (nonEmpty(value->customTitle_)) request->customTitle = value->customTitle_;
        if (!request->hasChanges()) return next(nullptr);
        store->changeSavedAccountWithRequest(request, next);
    });
    steps->push_back([store, value](KRTSavedAccountPtr account, Completion next) {
        std::optional<KRTTOTPGenerator> generator;
        if (value->otpAuthURL_) generator = KRTTOTPGenerator::initWithOTPAuthURL(*value->otpAuthURL_);
        if (!account || !generator) return next(nullptr);
        store->saveTOTPGenerator(*generator, account, next);
    });
    runSteps(steps, 0, nullptr, onMain);
}
