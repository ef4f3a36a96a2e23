// Construction, loading and reloading of the account store.
#include "Lockwell/Model/VXAccountStore.h"

#include <algorithm>
#include <string_view>

#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::lockwell::onMain;
using outside::lockwell::sameRecord;
using outside::log::Priv;
using outside::log::Pub;

namespace {

constexpr std::string_view kSystemSettingsBundleIdentifier = "com.zantic.Preferences";

bool sameRecords(const std::vector<KRTSavedAccountPtr>& a, const std::vector<KRTSavedAccountPtr>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRecord);
}

// Finds the account an earlier build made for a record: where the previous record was found,
// the next one usually follows (one addition or removal shifts everything after it alike),
// else through an index made on first need.
class EarlierAccounts {
public:
    EarlierAccounts(const std::vector<KRTSavedAccountPtr>& records, const std::vector<VXAccount>& accounts)
        : records_(records), accounts_(accounts) {}

    const VXAccount* find(std::size_t position, const KRTSavedAccountPtr& record) {
        const std::ptrdiff_t guess = static_cast<std::ptrdiff_t>(position) + shift_;
        if (guess >= 0 && static_cast<std::size_t>(guess) < records_.size()) {
            const auto& there = records_[static_cast<std::size_t>(guess)];
            if (sameRecord(there, record)) return &accounts_[static_cast<std::size_t>(guess)];
            // Another revision of the record in its place: a change, found without an index.
            if (there && record && !record->uniqueIdentifier().empty() && there->uniqueIdentifier() == record->uniqueIdentifier()) {
                return nullptr;
            }
        }
        if (records_.empty() || !record) return nullptr;
        if (!indexed_) index();
        std::optional<std::size_t> found;
        if (auto it = byObject_.find(record.get()); it != byObject_.end()) {
            found = it->second;
        } else if (!record->uniqueIdentifier().empty()) {
            auto byID = byIdentifier_.find(record->uniqueIdentifier());
            if (byID != byIdentifier_.end() && sameRecord(records_[byID->second], record)) found = byID->second;
        }
        if (!found) return nullptr;
        shift_ = static_cast<std::ptrdiff_t>(*found) - static_cast<std::ptrdiff_t>(position);
        return &accounts_[*found];
    }

private:
    void index() {
        indexed_ = true;
        byObject_.reserve(records_.size());
        byIdentifier_.reserve(records_.size());
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (!records_[i]) continue;
            byObject_.emplace(records_[i].get(), i);
            if (!records_[i]->uniqueIdentifier().empty()) byIdentifier_.emplace(records_[i]->uniqueIdentifier(), i);
        }
    }

    const std::vector<KRTSavedAccountPtr>& records_;
    const std::vector<VXAccount>& accounts_;
    std::ptrdiff_t shift_ = 0;
    bool indexed_ = false;
    std::unordered_map<const KRTSavedAccount*, std::size_t> byObject_;
    std::unordered_map<std::string_view, std::size_t> byIdentifier_;
};

// One account per record, in the records' order: the earlier build's account where the record
// did not change, a new one elsewhere. `reused[i]` tells which.
std::vector<VXAccount> accountsFor(const std::vector<KRTSavedAccountPtr>& records, const std::vector<KRTSavedAccountPtr>& earlierRecords,
                                   const std::vector<VXAccount>& earlierAccounts, std::vector<bool>* reused = nullptr) {
    EarlierAccounts earlier(earlierRecords, earlierAccounts);
    std::vector<VXAccount> out;
    out.reserve(records.size());
    if (reused) reused->assign(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const VXAccount* account = earlier.find(i, records[i])) {
            out.push_back(*account);
            if (reused) (*reused)[i] = true;
        } else {
            out.emplace_back(records[i]);
        }
    }
    return out;
}

using Source = VXRecentlyDeletedAccountsSource;

// Asks the keeper of the settings pane's navigation paths, when a settings host shows the
// pane, to drop every path through a recently deleted page whose list `isEmpty` names. A
// keeper that cannot check its paths leaves them; the page then shows its empty state, which
// is no reason to stop the reload.
void dropSettingsPathsShowing(const std::function<bool(const Source&)>& isEmpty) {
    auto manager = VXSystemSettingsNavigationManager::current();
    if (!manager) return;
    auto checked = manager->validateNavigationPaths([&isEmpty](const VXSystemSettingsNavigationManager::Path& path) {
        return std::none_of(path.begin(), path.end(), [&isEmpty](const VXSystemSettingsNavigationDestination& destination) {
            const Source* source = destination.recentlyDeletedSource();
            return source && isEmpty(*source);
        });
    });
    (void)checked;
}

// The key of an account in accountsBySavedAccountUUID(), or null.
const std::string* savedAccountUUIDKey(const VXAccount& account) {
    auto record = account.savedAccount();
    return record && !record->uniqueIdentifier().empty() ? &record->uniqueIdentifier() : nullptr;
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
      autoFillQuirksManager_(quirks ? std::move(quirks) : KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(true)),
      queueForLoadingAccounts_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXAccountStore.load-accounts")) {
    if (auto defaults = vx_defaults()) {
        showHiddenSecurityRecommendations.set(lumora_boolForKey(*defaults, "VXShowHiddenRecommendations", false));
    }
    // The saved-account store works with the same site quirks as this store, also when both
    // were given.
    accountStore_->setAutoFillQuirksManager(autoFillQuirksManager_);
    // Where this process shows the password manager's service names, the saved-account store
    // gets the process's website name provider, unless it has one: the store then answers it to
    // its users and is told of the names the provider learns. (Asked first, so that a process
    // that shows none does not settle the process's provider before its host decides.)
    if (!accountStore_->websiteNameProvider() && KRTSavedAccountStore::shouldCurrentProcessShowPasswordManagerServiceNames())
        if (auto provider = HZWebsiteNameProviderForStore(*accountStore_)) accountStore_->setWebsiteNameProvider(std::move(provider));
    // The indexes follow every assignment of `accounts`, before any other observer hears of it.
    accountsIndexSubscription_ = accounts.observe(
        [this](const std::vector<VXAccount>& before, const std::vector<VXAccount>& after) { updateIndexes(before, after); });
}

VXAccountStore::~VXAccountStore() = default;

void VXAccountStore::start() {
    KRTLog::vorerodid().debug("[{}] initialized", {Pub(typeName())});
    makePasswordWarningManager();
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

void VXAccountStore::makePasswordWarningManager() {
    const auto program = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    if (program && program->bundleIdentifier == kSystemSettingsBundleIdentifier) return;
    passwordWarningManager_ = KRTPasswordWarningManager::make(accountStore_, autoFillQuirksManager_, lumora_browserDefaults(),
                                                              /*highLevelDomainsProvider=*/nullptr,
                                                              KRTPasswordManagerWebsiteMetadataEntry::store(false));
}

void VXAccountStore::accountStoreDidChange() {
    if (!isIgnoringAccountStoreChangeNotifications()) reloadAccounts();
}

void VXAccountStore::beginIgnoringAccountStoreChangeNotifications() { isIgnoringAccountStoreChangeNotifications_ = true; }

void VXAccountStore::endIgnoringAccountStoreChangeNotifications() {
    isIgnoringAccountStoreChangeNotifications_ = false;
    reloadAccounts();
}

std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> VXAccountStore::websiteNameProvider() const {
    return HZWebsiteNameProviderForStore(*accountStore_);
}

const std::shared_ptr<KRTKnownWebBrowserManager>& VXAccountStore::knownWebBrowserManager() {
    // Backed by the resource "ExtensionDistributionInformation.json" of the core library's
    // bundle; without it (the library always ships it) the catalogue is empty.
    if (!knownWebBrowserManager_) knownWebBrowserManager_ = KRTKnownWebBrowserManager::makeWithLibraryCatalogue();
    return knownWebBrowserManager_;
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
        LoadedAccounts loaded;
        const outside::lockwell::Signpost fetch(KRTLog::vorerodid(), "vxui.accounts.fetch");
        fetch.run([&] {
            loaded.savedAccounts = self->accountStore_->savedAccounts();
            loaded.allRecentlyDeletedSavedAccounts = self->accountStore_->allRecentlyDeletedSavedAccounts();
            loaded.savedAccountsWithNeverSaveMarker = self->accountStore_->savedAccountsWithNeverSaveMarker();
            loaded.accountsWithTOTPGenerators = self->accountStore_->savedAccountsWithTOTPGenerators();
        });
        fetch.end();
        onMain([self, loaded = std::move(loaded)]() mutable {
            bool pendingModification;
            {
                std::lock_guard lock(self->lastModifiedMutex_);
                pendingModification = self->lastModifiedAccounts_.has_value();
            }
            const auto& recentlyDeleted = loaded.allRecentlyDeletedSavedAccounts;
            bool unchanged = self->hasLoadedAccounts.get() && !self->lastAddedAccountID_ && !pendingModification &&
                             sameRecords(loaded.savedAccounts, self->cachedSavedAccounts_) && recentlyDeleted &&
                             sameRecords(*recentlyDeleted, self->cachedRecentlyDeletedSavedAccounts_) &&
                             sameRecords(loaded.savedAccountsWithNeverSaveMarker, self->cachedAccountsWithNeverSaveMarker_) &&
                             sameRecords(loaded.accountsWithTOTPGenerators, self->cachedAccountsWithTOTPGenerators_);
            if (!unchanged) {
                self->applyReloadedAccounts(std::move(loaded.savedAccounts), std::move(loaded.allRecentlyDeletedSavedAccounts),
                                            std::move(loaded.savedAccountsWithNeverSaveMarker),
                                            std::move(loaded.accountsWithTOTPGenerators));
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

    // Each pending announcement is taken (and cleared) before it is sent, so an observer that
    // records the next one meanwhile does not have it cleared with the one it heard.
    if (lastAddedAccountID_ && hasAccount(*lastAddedAccountID_)) {
        const std::string id = std::move(*lastAddedAccountID_);
        lastAddedAccountID_.reset();
        newAccountSubject_.send(id);
    }

    std::optional<VXAccountUpdate> modified;
    {
        std::lock_guard lock(lastModifiedMutex_);
        if (lastModifiedAccounts_ && hasAccount(lastModifiedAccounts_->newAccount.id())) {
            modified = std::move(lastModifiedAccounts_);
            lastModifiedAccounts_.reset();
        }
    }
    if (modified) accountUpdatedSubject_.send(*modified);
}

void VXAccountStore::rebuildAccounts() {
    const bool sameWarnings = cachedWarnings_ == builtWarnings_;
    std::vector<bool> reused;
    std::vector<VXAccount> all = accountsFor(cachedSavedAccounts_, builtAccounts_.records, *builtAccounts_.accounts, &reused);
    if (!sameWarnings) {
        // Ids of warnings' records are made once per warning list, not once per rebuild.
        warningsByID_.clear();
        for (const auto& warning : cachedWarnings_) {
            warningsByID_[VXAccountUniqueID::forSavedAccount(*warning->savedAccount()).description()] = warning;
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (reused[i] && sameWarnings) continue;  // its recommendation was made from these warnings
        auto it = warningsByID_.find(all[i].id());
        if (it != warningsByID_.end()) all[i].securityRecommendation = VXSecurityRecommendation(it->second);
        else all[i].securityRecommendation.reset();
    }
    auto shared = std::make_shared<const std::vector<VXAccount>>(std::move(all));
    builtAccounts_ = {cachedSavedAccounts_, shared};
    builtWarnings_ = cachedWarnings_;

    std::vector<VXAccount> personal, passkeys, totp;
    AccountsByGroup byGroup;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        const auto& record = *cachedSavedAccounts_[i];
        const VXAccount& account = (*shared)[i];
        if (record.sharedGroupIDView()) byGroup[*record.sharedGroupID()].push_back(account);
        else personal.push_back(account);
        if (record.passkeyCredentialID()) passkeys.push_back(account);
        if (record.hasTOTPGenerators()) totp.push_back(account);
    }
    auto neverSave = std::make_shared<const std::vector<VXAccount>>(
        accountsFor(cachedAccountsWithNeverSaveMarker_, builtNeverSaveAccounts_.records, *builtNeverSaveAccounts_.accounts));
    builtNeverSaveAccounts_ = {cachedAccountsWithNeverSaveMarker_, neverSave};

    // Every list is assigned and announced, to the store's and to the list's own observers,
    // also when it equals the one published (a reload that applies does so only when a list
    // changed or an announcement waits).
    accounts.setShared(std::move(shared));
    accountsWithNeverSaveMarker.setShared(std::move(neverSave));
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
    std::size_t withUUID = 0;
    for (const auto& account : list) {
        accountsByID_.insert_or_assign(account.id(), account);
        if (const std::string* uuid = savedAccountUUIDKey(account)) {
            accountsBySavedAccountUUID_.insert_or_assign(*uuid, account);
            ++withUUID;
        }
    }
    indexesHaveUniqueKeys_ = accountsByID_.size() == list.size() && accountsBySavedAccountUUID_.size() == withUUID;
}

void VXAccountStore::updateIndexes(const std::vector<VXAccount>& before, const std::vector<VXAccount>& after) {
    auto shown = accounts.snapshot();
    if (shown.get() != &after) shown.reset();
    if (previousIndexes_.list && previousIndexes_.list.get() == &after) {
        std::swap(accountsByID_, previousIndexes_.byID);
        std::swap(accountsBySavedAccountUUID_, previousIndexes_.bySavedAccountUUID);
        std::swap(indexesHaveUniqueKeys_, previousIndexes_.uniqueKeys);
        previousIndexes_.list = std::exchange(indexedList_, std::move(shown));
        if (!previousIndexes_.list) previousIndexes_ = {};
        return;
    }
    // Only the stretch between the unchanged beginning and the unchanged end changed: a reload
    // that changed, added or removed one record touches one or two keys.
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    const std::size_t changed = before.size() + after.size() - 2 * (head + tail);
    if (indexedList_ && before.size() <= changed)
        previousIndexes_ = {std::move(indexedList_), accountsByID_, accountsBySavedAccountUUID_, indexesHaveUniqueKeys_};
    else previousIndexes_ = {};
    indexedList_ = std::move(shown);
    // With two accounts under one key the later one wins the index, which removing the other
    // must not undo: such lists are indexed afresh.
    if (!indexesHaveUniqueKeys_) return rebuildIndexes(after);
    for (std::size_t i = head; i < before.size() - tail; ++i) {
        accountsByID_.erase(before[i].id());
        if (const std::string* uuid = savedAccountUUIDKey(before[i])) accountsBySavedAccountUUID_.erase(*uuid);
    }
    for (std::size_t i = head; i < after.size() - tail; ++i) {
        const std::string* uuid = savedAccountUUIDKey(after[i]);
        if (!accountsByID_.emplace(after[i].id(), after[i]).second ||
            (uuid && !accountsBySavedAccountUUID_.emplace(*uuid, after[i]).second)) {
            return rebuildIndexes(after);
        }
    }
}

void VXAccountStore::rebuildRecentlyDeletedAccounts() {
    auto all = accountsFor(cachedRecentlyDeletedSavedAccounts_, builtRecentlyDeletedAccounts_.records,
                           *builtRecentlyDeletedAccounts_.accounts);
    builtRecentlyDeletedAccounts_ = {cachedRecentlyDeletedSavedAccounts_, std::make_shared<const std::vector<VXAccount>>(all)};
    std::vector<VXAccount> personal;
    AccountsByGroup byGroup;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& record = cachedRecentlyDeletedSavedAccounts_[i];
        if (record->sharedGroupID()) byGroup[*record->sharedGroupID()].push_back(all[i]);
        else personal.push_back(all[i]);
    }
    recentlyDeletedAccountsByID_.clear();
    for (const auto& account : all) recentlyDeletedAccountsByID_.insert_or_assign(account.id(), account);

    // Each list is followed at once by dropping the settings pane's paths to its page when
    // nothing is left on it.
    const bool noneDeleted = all.empty();
    recentlyDeletedAccounts.set(std::move(all));
    if (noneDeleted) dropSettingsPathsShowing([](const Source& source) { return source == Source::all(); });
    const bool noPersonalDeleted = personal.empty();
    recentlyDeletedAccountsInPersonalVaultring.set(std::move(personal));
    if (noPersonalDeleted) dropSettingsPathsShowing([](const Source& source) { return source == Source::myVorerodid(); });
    std::set<GroupID> groups;
    for (const auto& entry : byGroup) groups.insert(entry.first);
    recentlyDeletedAccountsByGroupID.set(std::move(byGroup));
    dropSettingsPathsShowing([&groups](const Source& source) { return source.groupID() && !groups.count(*source.groupID()); });
}

bool VXAccountStore::hasAccount(const std::string& id) const { return account(id, false).has_value(); }

std::optional<VXAccount> VXAccountStore::account(const std::string& id, bool includingRecentlyDeleted) const {
    if (auto it = accountsByID_.find(id); it != accountsByID_.end()) return it->second;
    if (includingRecentlyDeleted) {
        if (auto it = recentlyDeletedAccountsByID_.find(id); it != recentlyDeletedAccountsByID_.end()) return it->second;
    }
    return std::nullopt;
}

namespace {

// The accounts of `byID` under `ids`, in their order; ids without an account are skipped.
template <class ByID, class IDs>
std::vector<VXAccount> accountsUnder(const ByID& byID, const IDs& ids) {
    std::vector<VXAccount> out;
    for (const auto& id : ids) {
        if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second);
    }
    return out;
}

}  // namespace

std::vector<VXAccount> VXAccountStore::accountsWithIDs(const std::vector<std::string>& ids) const { return accountsUnder(accountsByID_, ids); }

std::vector<VXAccount> VXAccountStore::accountsForIDs(const std::set<std::string>& ids) const { return accountsUnder(accountsByID_, ids); }

void VXAccountStore::setPendingModification(VXAccountUpdate update) {
    std::lock_guard lock(lastModifiedMutex_);
    lastModifiedAccounts_ = std::move(update);
}
