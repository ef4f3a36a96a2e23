// Construction, loading and reloading of the account store.
#include "Lockwell/Model/VXAccountStore.h"

#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::lockwell::onMain;
using outside::log::Priv;
using outside::log::Pub;

namespace {

bool sameRecords(const std::vector<KRTSavedAccountPtr>& a, const std::vector<KRTSavedAccountPtr>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !a[i]->isEqual(*b[i])) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<VXAccountStore> VXAccountStore::make(std::shared_ptr<KRTSavedAccountStore> accountStore,
                                                     std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager) {
    std::shared_ptr<VXAccountStore> store(new VXAccountStore(std::move(accountStore), std::move(autoFillQuirksManager)));
    store->start();
    return store;
}

VXAccountStore::VXAccountStore(std::shared_ptr<KRTSavedAccountStore> accountStore, std::shared_ptr<KRTAutoFillQuirksManager> quirks)
    : accountStore_(accountStore ? std::move(accountStore) : KRTSavedAccountStore::sharedStore()),
      autoFillQuirksManager_(quirks ? std::move(quirks) : KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false)),
      queueForLoadingAccounts_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXAccountStore.load-accounts")) {
    if (auto defaults = vx_defaults()) {
        showHiddenSecurityRecommendations.set(lumora_boolForKey(*defaults, "VXShowHiddenRecommendations", false));
    }
    // The indexes follow every assignment of `accounts`, before any other observer hears of it.
    accountsIndexSubscription_ = accounts.observe([this](const auto&, const std::vector<VXAccount>& list) { rebuildIndexes(list); });
}

VXAccountStore::~VXAccountStore() = default;

void VXAccountStore::start() {
    KRTLog::vorerodid().debug("[{}] initialized", {Pub(typeName())});
    passwordWarningManager_ = KRTPasswordWarningManager::make(accountStore_, autoFillQuirksManager_, lumora_browserDefaults());
    reloadAccounts();
    // Held by the store, so the registration ends with it; the weak reference keeps a
    // notification that is being delivered from reaching a store that is going away.
    std::weak_ptr<VXAccountStore> weak = weak_from_this();
    changeNotificationSubscription_ = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), nullptr, nullptr, [weak](const outside::Notification&) {
            onMain([weak] {
                if (auto self = weak.lock()) self->accountStoreDidChange();
            });
        });
}

void VXAccountStore::accountStoreDidChange() {
    if (!isIgnoringAccountStoreChangeNotifications()) reloadAccounts();
}

void VXAccountStore::beginIgnoringAccountStoreChangeNotifications() { ++ignoringDepth_; }

void VXAccountStore::endIgnoringAccountStoreChangeNotifications() {
    if (ignoringDepth_ > 0) --ignoringDepth_;
    if (ignoringDepth_ == 0) reloadAccounts();
}

void VXAccountStore::uniqueIdentifierCreatingIfNecessary(const KRTSavedAccountPtr& account,
                                                         std::function<void(std::optional<std::string>)> completion) {
    accountStore_->uniqueIdentifierCreatingIfNecessaryForSavedAccount(account, [completion](std::optional<std::string> id) {
        onMain([completion, id] { completion(id); });
    });
}

void VXAccountStore::createUniqueIdentifiersIfNecessary(const std::vector<KRTSavedAccountPtr>& accounts, Done completion) {
    accountStore_->createUniqueIdentifiersIfNecessaryForSavedAccounts(accounts, [completion] { onMain(completion); });
}

std::set<std::string> VXAccountStore::allHighLevelDomainsFromSavedAccountAndQuirks(const KRTSavedAccountPtr& account) const {
    return accountStore_->allHighLevelDomainsFromSavedAccountAndQuirksForSavedAccount(account);
}

void VXAccountStore::reloadAccounts() {
    auto self = shared_from_this();
    queueForLoadingAccounts_->async([self] {
        auto saved = self->accountStore_->savedAccounts();
        auto recentlyDeleted = self->accountStore_->allRecentlyDeletedSavedAccounts();
        auto neverSave = self->accountStore_->savedAccountsWithNeverSaveMarker();
        auto totp = self->accountStore_->savedAccountsWithTOTPGenerators();
        onMain([self, saved = std::move(saved), recentlyDeleted = std::move(recentlyDeleted), neverSave = std::move(neverSave),
                totp = std::move(totp)]() mutable {
            bool pendingModification;
            {
                std::lock_guard lock(self->lastModifiedMutex_);
                pendingModification = self->lastModifiedAccounts_.has_value();
            }
            bool unchanged = self->hasLoadedAccounts.get() && self->lastAddedAccountIDs_.empty() && !pendingModification &&
                             sameRecords(saved, self->cachedSavedAccounts_) && recentlyDeleted &&
                             sameRecords(*recentlyDeleted, self->cachedRecentlyDeletedSavedAccounts_) &&
                             sameRecords(neverSave, self->cachedAccountsWithNeverSaveMarker_) &&
                             sameRecords(totp, self->cachedAccountsWithTOTPGenerators_);
            if (!unchanged) {
                self->applyReloadedAccounts(std::move(saved), std::move(recentlyDeleted), std::move(neverSave), std::move(totp));
            }
            self->reloadSecurityRecommendations();
        });
    });
}

void VXAccountStore::applyReloadedAccounts(std::vector<KRTSavedAccountPtr> savedAccounts,
                                           std::optional<std::vector<KRTSavedAccountPtr>> recentlyDeleted,
                                           std::vector<KRTSavedAccountPtr> neverSaveMarkers,
                                           std::vector<KRTSavedAccountPtr> totpAccounts) {
    cachedSavedAccounts_ = std::move(savedAccounts);
    cachedRecentlyDeletedSavedAccounts_ = recentlyDeleted ? std::move(*recentlyDeleted) : std::vector<KRTSavedAccountPtr>{};
    cachedAccountsWithTOTPGenerators_ = std::move(totpAccounts);
    cachedAccountsWithNeverSaveMarker_ = std::move(neverSaveMarkers);
    rebuildAccounts();
    KRTLog::vaultring().debug("[{}] reloaded saved accounts list with {} accounts",
                              {Pub(typeName()), Pub(cachedSavedAccounts_.size())});
    rebuildRecentlyDeletedAccounts();
    KRTLog::vaultring().debug("[{}] reloaded recently deleted saved accounts list with {} accounts",
                              {Pub(typeName()), Pub(cachedRecentlyDeletedSavedAccounts_.size())});

    // Announce every saved account that has arrived; keep the others for a later reload.
    std::vector<std::string> stillPending;
    auto pending = std::move(lastAddedAccountIDs_);
    lastAddedAccountIDs_.clear();
    for (auto& id : pending) {
        if (hasAccount(id)) newAccountSubject_.send(id);
        else stillPending.push_back(std::move(id));
    }
    lastAddedAccountIDs_.insert(lastAddedAccountIDs_.begin(), stillPending.begin(), stillPending.end());

    std::optional<VXAccountUpdate> modified;
    {
        std::lock_guard lock(lastModifiedMutex_);
        modified = lastModifiedAccounts_;
    }
    if (modified && hasAccount(modified->newAccount.id())) {
        accountUpdatedSubject_.send(*modified);
        std::lock_guard lock(lastModifiedMutex_);
        lastModifiedAccounts_.reset();
    }
}

void VXAccountStore::rebuildAccounts() {
    std::unordered_map<std::string, KRTPasswordWarningPtr> warningsByID;
    for (const auto& warning : cachedWarnings_) {
        warningsByID[VXAccountUniqueID::forSavedAccount(*warning->savedAccount()).description()] = warning;
    }
    std::vector<VXAccount> all, personal, passkeys, totp, neverSave;
    AccountsByGroup byGroup;
    all.reserve(cachedSavedAccounts_.size());
    for (const auto& record : cachedSavedAccounts_) {
        VXAccount account(record);
        if (!warningsByID.empty()) {
            if (auto it = warningsByID.find(account.id()); it != warningsByID.end()) {
                account.securityRecommendation = VXSecurityRecommendation(it->second);
            }
        }
        if (record->sharedGroupID()) byGroup[*record->sharedGroupID()].push_back(account);
        else personal.push_back(account);
        if (record->credentialTypes() & KRTSavedAccountCredentialTypePasskey) passkeys.push_back(account);
        if (record->hasTOTPGenerators()) totp.push_back(account);
        all.push_back(std::move(account));
    }
    for (const auto& record : cachedAccountsWithNeverSaveMarker_) neverSave.emplace_back(record);

    accounts.set(std::move(all));
    accountsWithNeverSaveMarker.set(std::move(neverSave));
    accountsInPersonalVaultring.set(std::move(personal));
    accountsByGroupID.set(std::move(byGroup));
    accountsWithPasskeys.set(std::move(passkeys));
    accountsWithTOTPGenerators.set(std::move(totp));
    hasLoadedAccounts.set(true);
}

void VXAccountStore::rebuildIndexes(const std::vector<VXAccount>& list) {
    accountsByID_.clear();
    accountsBySavedAccountUUID_.clear();
    accountsByID_.reserve(list.size());
    for (const auto& account : list) {
        accountsByID_.insert_or_assign(account.id(), account);
        if (auto record = account.savedAccount(); record && !record->uniqueIdentifier().empty()) {
            accountsBySavedAccountUUID_.insert_or_assign(record->uniqueIdentifier(), account);
        }
    }
}

void VXAccountStore::rebuildRecentlyDeletedAccounts() {
    std::vector<VXAccount> all, personal;
    AccountsByGroup byGroup;
    for (const auto& record : cachedRecentlyDeletedSavedAccounts_) {
        VXAccount account(record);
        if (record->sharedGroupID()) byGroup[*record->sharedGroupID()].push_back(account);
        else personal.push_back(account);
        all.push_back(std::move(account));
    }
    recentlyDeletedAccountsByID_.clear();
    for (const auto& account : all) recentlyDeletedAccountsByID_.insert_or_assign(account.id(), account);
    recentlyDeletedAccounts.set(std::move(all));
    recentlyDeletedAccountsInPersonalVaultring.set(std::move(personal));
    recentlyDeletedAccountsByGroupID.set(std::move(byGroup));
}

bool VXAccountStore::hasAccount(const std::string& id) const { return account(id, false).has_value(); }

std::optional<VXAccount> VXAccountStore::account(const std::string& id, bool includingRecentlyDeleted) const {
    if (auto it = accountsByID_.find(id); it != accountsByID_.end()) return it->second;
    if (includingRecentlyDeleted) {
        if (auto it = recentlyDeletedAccountsByID_.find(id); it != recentlyDeletedAccountsByID_.end()) return it->second;
    }
    return std::nullopt;
}

std::vector<VXAccount> VXAccountStore::accountsWithIDs(const std::vector<std::string>& ids) const {
    std::vector<VXAccount> out;
    for (const auto& id : ids) {
        if (auto it = accountsByID_.find(id); it != accountsByID_.end()) out.push_back(it->second);
    }
    return out;
}

void VXAccountStore::setPendingModification(VXAccountUpdate update) {
    std::lock_guard lock(lastModifiedMutex_);
    lastModifiedAccounts_ = std::move(update);
}
