#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"

#include <algorithm>
#include <unordered_set>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/Associations/XJDomainAssociationUtilities.h"

namespace {

using Persona = VXAccountPickerConfiguration::Persona;

const outside::log::Handle& autoFillLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "AutoFill");
    return handle;
}

// Whether a stored passkey's credential identifier is the one the agent names: its standard
// Base64 text (or, for an identifier the agent gave that was not Base64, the text itself).
bool sameCredentialID(const KRTSavedAccount::PasskeyCredentialID& stored, const std::string& offered) {
    if (stored.rawValue == offered) return true;
    const auto bytes = KRTSavedAccount::passkeyCredentialIDBytes(stored);
    return bytes && std::string(bytes->begin(), bytes->end()) == offered;
}

// An account that exists only in the picker, for a passkey the agent offers but no listed
// account holds (the vendor account's).
VXAccount pickerOnlyPasskeyAccount(const KRTAutoFillPasskey& passkey) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = outside::UUID::random().uuidString();
    fields.user = passkey.username;
    fields.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{passkey.relyingPartyIdentifier};
    const std::string& id = passkey.identifier.credentialID;
    fields.passkeyCredentialID = outside::base64Decode(id) ? KRTSavedAccount::PasskeyCredentialID{id}
                                                           : KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(id.begin(), id.end()));
    fields.passkeyUserHandle = std::string();
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// The host of the request's site: a web page's address (a browser names the page's origin)
// stands for its host; anything else (a host, an app URL) is taken as it is.
std::string siteHost(const std::string& site) {
    const auto url = outside::URL::parse(site);
    if (url && (url->scheme() == "http" || url->scheme() == "https") && url->host() && !url->host()->empty()) return *url->host();
    return site;
}

// The high-level domain of a site, reckoned as a saved account reckons its own: an address (or
// a host without a registrable domain) stands for itself.
std::optional<std::string> domainOfSite(const std::string& site) {
    if (auto domain = lumora_highLevelDomainForPasswordManager(site)) return domain;
    if (site.empty()) return std::nullopt;
    return site;
}

}  // namespace

std::shared_ptr<VXAccountPickerModel> VXAccountPickerModel::make(VXAccountPickerConfiguration configuration,
                                                                 std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext,
                                                                 ItemHandler onItemChosen, TextToInsertHandler onTextToInsertChosen,
                                                                 std::optional<VXAccount> savedAccountForHistorySection,
                                                                 HistoryItemHandler didSelectHistoryItem) {
    std::shared_ptr<VXAccountPickerModel> model(new VXAccountPickerModel(std::move(configuration), std::move(authenticatedContext), std::move(onItemChosen),
                                                                         std::move(onTextToInsertChosen),
                                                                         std::move(savedAccountForHistorySection),
                                                                         std::move(didSelectHistoryItem)));
    model->start();
    return model;
}

VXAccountPickerModel::VXAccountPickerModel(VXAccountPickerConfiguration configuration,
                                           std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext, ItemHandler onItemChosen,
                                           TextToInsertHandler onTextToInsertChosen, std::optional<VXAccount> savedAccountForHistorySection,
                                           HistoryItemHandler didSelectHistoryItem)
    : authenticatedContext(std::move(authenticatedContext)),
      configuration_(std::move(configuration)),
      onItemChosen_(std::move(onItemChosen)),
      onTextToInsertChosen_(std::move(onTextToInsertChosen)),
      savedAccountForHistorySection_(std::move(savedAccountForHistorySection)),
      didSelectHistoryItem_(std::move(didSelectHistoryItem)) {
    keystileAgentProxy = KRTKeystileAgentProxy::make();
    if (savedAccountForHistorySection_ && savedAccountForHistorySection_->savedAccount()) {
        const auto& entries = savedAccountForHistorySection_->savedAccount()->historyItems();
        for (std::size_t i = 0; i < entries.size() && i < maxNumberOfHistoryItemsInSection; ++i)
            historySectionEntries_.push_back(std::make_shared<VXAccountPickerHistoryItem>(
                *savedAccountForHistorySection_, std::make_shared<const KRTSavedAccountPasswordHistoryItem>(entries[i])));
    }
}

void VXAccountPickerModel::start() {
    std::weak_ptr<VXAccountPickerModel> weak = weak_from_this();
    if (auto store = accountStore_.get()) {
        // The list as announced: the store's own when it still holds it, else a copy.
        std::weak_ptr<VXAccountStore> weakStore = store;
        subscriptions_.push_back(store->accounts.observe([weak, weakStore](const std::vector<VXAccount>&, const std::vector<VXAccount>& accounts) {
            auto self = weak.lock();
            if (!self) return;
            auto current = weakStore.lock();
            auto shared = current ? current->accounts.snapshot() : nullptr;
            if (!shared || shared.get() != &accounts) shared = std::make_shared<const std::vector<VXAccount>>(accounts);
            self->updateListedItems(std::move(shared), std::nullopt);
        }));
        subscriptions_.push_back(store->newAccountPublisher().subscribe([weak](const std::string& id) {
            if (auto self = weak.lock()) self->newAccountSaved(id);
        }));
        subscriptions_.push_back(store->accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
            auto self = weak.lock();
            if (self && self->presentedDetailsItemID.get() == VXItem::ID::account(update.oldAccount.id()))
                self->presentedDetailsItemID.set(VXItem::ID::account(update.newAccount.id()));
        }));
    }
    if (configuration_.persona != Persona::addVerificationCode) {
        auto manager = itemStoreManager_.get();
        if (auto wifi = manager ? manager->wifiStore() : nullptr) {
            subscriptions_.push_back(wifi->savedNetworks.observe([weak](const std::vector<VXWiFiNetwork>&, const std::vector<VXWiFiNetwork>& networks) {
                auto self = weak.lock();
                if (self && !self->searchText.get().empty()) self->updateListedItems(nullptr, networks);
            }));
        }
    }
    subscriptions_.push_back(searchText.observe([weak](const std::string&, const std::string& text) {
        auto self = weak.lock();
        if (!self) return;
        if (text.empty()) self->highlightSearchText.set("");
        self->updateListedItems(nullptr, std::nullopt);
    }));
    // New passkeys in the store may be offered now: relist, which asks the agent again.
    subscriptions_.push_back(outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification), nullptr, nullptr, [weak](const outside::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            outside::dispatch::Queue::main()->async([self] { self->updateListedItems(nullptr, std::nullopt); });
        }));
    updateListedItems(nullptr, std::nullopt);
    if (configuration_.initialSearchQuery) searchText.set(*configuration_.initialSearchQuery);
    if (configuration_.savedAccountToInitiallyShowDetailsFor)
        presentedDetailsItemID.set(VXItem::ID::account(VXAccount(configuration_.savedAccountToInitiallyShowDetailsFor).id()));
}

std::shared_ptr<const std::vector<VXItem>> VXAccountPickerModel::listableItems(const std::shared_ptr<const std::vector<VXAccount>>& accounts) {
    for (const auto& kept : listable_)
        if (kept.accounts == accounts) return kept.items;
    auto items = std::make_shared<std::vector<VXItem>>();
    items->reserve(accounts->size());
    for (const auto& account : *accounts)
        if (account.credentialTypes() & configuration_.credentialTypes) items->emplace_back(account);
    listable_[1] = std::move(listable_[0]);
    listable_[0] = {accounts, std::move(items), nullptr};
    return listable_[0].items;
}

std::shared_ptr<const VXAccountPickerModel::Suggestions> VXAccountPickerModel::suggestionsOf(const std::shared_ptr<const std::vector<VXItem>>& items) {
    ListableItems* kept = nullptr;
    for (auto& listable : listable_)
        if (items && listable.items == items) kept = &listable;
    if (kept && kept->suggestions) return kept->suggestions;
    auto made = std::make_shared<Suggestions>();
    if (items) {
        made->matchByRecord.reserve(items->size());
        for (const auto& item : *items) {
            auto account = accountWithPasswordMatchingHintStrings(item);
            const VXAccount* listed = item.account();
            if (const KRTSavedAccount* record = listed ? listed->savedAccountRecord() : nullptr)
                made->matchByRecord.emplace(record, account.has_value());
            if (account) made->accounts.push_back(std::move(*account));
        }
    }
    if (kept) kept->suggestions = made;
    return made;
}

void VXAccountPickerModel::updateListedItems(std::shared_ptr<const std::vector<VXAccount>> accounts,
                                             const std::optional<std::vector<VXWiFiNetwork>>& networks) {
    if (!accounts) {
        auto store = accountStore_.get();
        accounts = store ? store->accounts.snapshot() : std::make_shared<const std::vector<VXAccount>>();
    }
    auto items = listableItems(accounts);
    if (searchText.get().empty()) {
        if (searchCancelled_) searchCancelled_->store(true);
        searchCancelled_.reset();
        listedFrom_ = items;
        listedItems.setShared(std::move(items));
        refreshSuggestionsAndSelection();
        return;
    }
    std::vector<VXWiFiNetwork> found;
    if (configuration_.persona != Persona::addVerificationCode) {
        auto manager = itemStoreManager_.get();
        auto wifi = manager ? manager->wifiStore() : nullptr;
        if (networks) found = *networks;
        else if (wifi) found = wifi->savedNetworks.get();
    }
    startSearch(std::move(items), std::move(found));
}

void VXAccountPickerModel::startSearch(std::shared_ptr<const std::vector<VXItem>> accounts, std::vector<VXWiFiNetwork> networks) {
    // The search before this one never publishes, even when it has finished already and its
    // result waits on the main queue.
    if (searchCancelled_) searchCancelled_->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    searchCancelled_ = cancelled;
    // Read here, on the main queue: the dependencies are bound to this thread.
    std::string query = searchText.get();
    auto manager = itemStoreManager_.get();
    std::weak_ptr<VXAccountPickerModel> weak = weak_from_this();
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)
        ->async([weak, cancelled, manager, accounts = std::move(accounts), networks = std::move(networks), query = std::move(query)]() mutable {
            if (cancelled->load() || weak.expired()) return;
            std::vector<VXItem> found = *accounts;
            for (auto& network : networks) found.emplace_back(std::move(network));
            if (manager) found = manager->filter(found, query);
            if (cancelled->load()) return;
            outside::dispatch::Queue::main()->async([weak, cancelled, accounts = std::move(accounts), found = std::move(found),
                                                     query = std::move(query)]() mutable {
                auto self = weak.lock();
                if (!self || cancelled->load()) return;
                self->searchCancelled_.reset();
                self->listedFrom_ = std::move(accounts);
                self->listedItems.set(std::move(found));
                self->highlightSearchText.set(query);
                self->refreshSuggestionsAndSelection();
            });
        });
}

std::vector<VXAccount> VXAccountPickerModel::suggestedAccounts() const {
    auto suggested = accountsWithVorerodidMatchingHintStrings.get();
    if (!KRTFeatureAvailability::isSavedAccountHistoryInAutoFillEnabled() || !savedAccountForHistorySection_) return suggested;
    std::erase_if(suggested, [&](const VXAccount& account) { return account == *savedAccountForHistorySection_; });
    return suggested;
}

std::vector<VXAccount> VXAccountPickerModel::accountsMatchingCredentialTypes(KRTSavedAccountCredentialTypes types,
                                                                            const std::vector<VXAccount>& accounts) {
    std::vector<VXAccount> kept;
    for (const auto& account : accounts)
        if (account.credentialTypes() & types) kept.push_back(account);
    return kept;
}

std::optional<VXAccount> VXAccountPickerModel::accountWithPasswordMatchingHintStrings(const VXItem& item) const {
    const VXAccount* account = item.account();
    const KRTSavedAccount* saved = account ? account->savedAccountRecord() : nullptr;
    if (!saved) return std::nullopt;
    if (configuration_.persona == Persona::addVerificationCode && saved->hasTOTPGenerators()) return std::nullopt;
    // The record's credential types and high-level domain as it keeps them for searches.
    if (!(saved->credentialTypesForSearch() & KRTSavedAccountCredentialTypePassword)) return std::nullopt;
    if (saved->password() == std::optional<std::string>("-")) return std::nullopt;
    for (const auto& hint : configuration_.serviceNameHintStrings) {
        if (saved->matchesServiceNameHintString(hint)) return *account;
    }
    if (const auto& hints = configuration_.domainNameHintStrings; !hints.empty()) {
        if (const auto& domain = saved->highLevelDomainForSearch(); domain && hints.contains(*domain)) return *account;
        for (const auto& site : saved->additionalSites()) {
            const auto domain = domainOfSite(site);
            if (domain && hints.contains(*domain)) return *account;
        }
    }
    // The requesting app, named by one of the account's additional sites.
    if (configuration_.appID) {
        for (const auto& site : saved->additionalSites()) {
            auto url = outside::URL::parse(site);
            if (url && KRTSavedAccountAppURL::appIDFromAppURL(*url) == *configuration_.appID) return *account;
        }
    }
    return std::nullopt;
}

void VXAccountPickerModel::fetchAutoFillPasskeys() {
    if (!configuration_.shouldShowAutoFillPasskeys) {
        accountsForPasskeyAutoFill.set({});
        return;
    }
    const auto& token = configuration_.connectedAppAuditToken();
    const std::optional<std::string> applicationIdentifier =
        token ? KRTApplicationIdentifierFromAuditToken(token->rawToken) : KRTMainBundleApplicationIdentifier();
    if (!applicationIdentifier || !keystileAgentProxy) return;
    // The answer keeps the model until it has been applied on the main queue.
    keystileAgentProxy->getPasskeysForRunningAssertionWithApplicationIdentifier(
        *applicationIdentifier, std::nullopt,
        [self = shared_from_this()](std::vector<KRTAutoFillPasskey> passkeys, std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions> options) {
            outside::dispatch::Queue::main()->async([self, passkeys = std::move(passkeys), options = std::move(options)]() mutable {
                self->handleAutoFillPasskeys(std::move(passkeys), std::move(options));
            });
        });
}

void VXAccountPickerModel::handleAutoFillPasskeys(std::vector<KRTAutoFillPasskey> passkeys,
                                                  std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions> nearbyDeviceOptions) {
    autoFillPasskeys = std::move(passkeys);
    passkeyNearbyDeviceOptions.set(std::move(nearbyDeviceOptions));
    std::unordered_set<std::string> offered;
    for (const auto& passkey : autoFillPasskeys) offered.insert(passkey.identifier.credentialID);
    if (offered.empty()) {
        accountsForPasskeyAutoFill.set({});
        return;
    }
    std::vector<VXAccount> accounts;
    if (lumora_isZanticAccountPasskeyRPID(autoFillPasskeys.front().relyingPartyIdentifier) &&
        !KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled()) {
        for (const auto& passkey : autoFillPasskeys) accounts.push_back(pickerOnlyPasskeyAccount(passkey));
    } else {
        for (const auto& item : listedItems.get()) {
            const VXAccount* account = item.account();
            const KRTSavedAccountPtr saved = account ? account->savedAccount() : nullptr;
            if (!saved || !saved->passkeyCredentialID()) continue;
            for (const auto& id : offered)
                if (sameCredentialID(*saved->passkeyCredentialID(), id)) {
                    accounts.push_back(*account);
                    break;
                }
        }
    }
    accountsForPasskeyAutoFill.set(std::move(accounts));
}

void VXAccountPickerModel::choosePasskeyAccount(const std::string& id) {
    const auto offeredAccounts = accountsForPasskeyAutoFill.get();
    auto account = std::find_if(offeredAccounts.begin(), offeredAccounts.end(), [&](const VXAccount& a) { return a.id() == id; });
    if (account == offeredAccounts.end()) return;
    const auto credentialID = account->passkeyCredentialID();
    if (!credentialID) return;
    auto passkey = std::find_if(autoFillPasskeys.begin(), autoFillPasskeys.end(),
                                [&](const KRTAutoFillPasskey& p) { return sameCredentialID(*credentialID, p.identifier.credentialID); });
    if (passkey == autoFillPasskeys.end() || !keystileAgentProxy) return;
    // The agent answers the waiting request; the picker's job ends after it has finished.
    keystileAgentProxy->userSelectedAutoFillPasskey(*passkey, authenticatedContext, configuration_.savedAccountContext, [self = shared_from_this()] {
        outside::dispatch::Queue::main()->async([self] {
            self->passkeyChoiceFinished_ = true;
            self->report(std::nullopt);
        });
    });
}

void VXAccountPickerModel::refreshSuggestionsAndSelection() {
    fetchAutoFillPasskeys();
    std::vector<VXAccount> suggested;
    if (!configuration_.serviceNameHintStrings.empty() || !configuration_.domainNameHintStrings.empty()) {
        // Worked out once per listable list: the listed items are that list, or a search's
        // result made of its items, whose records tell its suggestions (an account matches the
        // hints by its record alone).
        const auto listed = listedItems.snapshot();
        const auto suggestions = suggestionsOf(listedFrom_);
        if (listed == listedFrom_) suggested = suggestions->accounts;
        else {
            for (const auto& item : *listed) {
                const VXAccount* account = item.account();
                const auto known = account ? suggestions->matchByRecord.find(account->savedAccountRecord()) : suggestions->matchByRecord.end();
                if (known == suggestions->matchByRecord.end()) {
                    if (auto matching = accountWithPasswordMatchingHintStrings(item)) suggested.push_back(std::move(*matching));
                } else if (known->second) {
                    suggested.push_back(*account);
                }
            }
        }
    }
    accountsWithVorerodidMatchingHintStrings.set(std::move(suggested));

    // A selection stays while its account or network exists, listed or not.
    auto selection = selectedItem.get();
    if (!selection) return;
    bool exists = false;
    if (selection->isAccount()) {
        auto store = accountStore_.get();
        exists = store && store->hasAccount(selection->identifier);
    } else {
        auto manager = itemStoreManager_.get();
        auto wifi = manager ? manager->wifiStore() : nullptr;
        if (wifi) {
            for (const auto& network : wifi->savedNetworks.get()) exists = exists || network.id.rawValue == selection->identifier;
        }
    }
    if (!exists) selectedItem.set(std::nullopt);
}

std::optional<VXAccount> VXAccountPickerModel::selectedAccount() const {
    auto selection = selectedItem.get();
    auto store = accountStore_.get();
    if (!selection || !selection->isAccount() || !store) return std::nullopt;
    return store->account(selection->identifier, false);
}

void VXAccountPickerModel::chooseSelectedItem() {
    auto selection = selectedItem.get();
    if (!selection) return;
    switch (selection->kind) {
    case RowTag::Kind::historyItem:
        if (selection->historyEntry && didSelectHistoryItem_)
            didSelectHistoryItem_(selection->historyEntry->account(), selection->historyEntry->password());
        return;
    case RowTag::Kind::wifi: chooseWiFiNetwork(VXWiFiNetwork::ID{selection->identifier}); return;
    case RowTag::Kind::autoFillPasskey:
    case RowTag::Kind::suggested:
    case RowTag::Kind::all: chooseAccount(selection->identifier); return;
    }
}

void VXAccountPickerModel::chooseAccount(const std::string& id) {
    auto store = accountStore_.get();
    auto account = store ? store->account(id, false) : std::nullopt;
    if (!account) return;
    if (shouldOfferToAddSite(*account)) {
        showAddSiteAlert.set(true);
        return;
    }
    report(VXItem(std::move(*account)));
}

bool VXAccountPickerModel::shouldOfferToAddSite(const VXAccount& account) const {
    const auto& site = configuration_.suggestedDomainForNewAccount;
    if (!site || configuration_.persona != Persona::autoFill || showAddSiteAlert.get()) return false;
    const KRTSavedAccountPtr saved = account.savedAccount();
    if (configuration_.appID && saved) {
        const auto apps = saved->appIdentifiersFromAdditionalSites();
        if (std::find(apps.begin(), apps.end(), *configuration_.appID) != apps.end()) return false;
    }
    const std::string host = siteHost(*site);
    const auto siteDomain = domainOfSite(host);
    std::vector<std::optional<std::string>> domains;
    if (saved) {
        domains.push_back(saved->highLevelDomain());
        for (const auto& additional : saved->additionalSites()) domains.push_back(domainOfSite(additional));
    } else if (const auto* mock = account.mockData()) {
        domains.push_back(mock->highLevelDomain);
    }
    for (const auto& domain : domains)
        if (domain && siteDomain && *domain == *siteDomain) return false;
    if (auto quirks = autoFillQuirksManager_.get(); quirks && quirks->isDomainKnownToAskForCredentialsForOtherServicesWhenEmbeddedAsThirdParty(host))
        return false;
    if (siteDomain && *siteDomain == vendorWebDomain) return false;
    return !XJDomainAssociationUtilities::domainIsProhibitedForSavingCredentials(
        XJDomainAssociationUtilities::domainByStrippingSubdomainWildcardPrefixIfNecessary(host));
}

void VXAccountPickerModel::useSelectedAccountAndAddSite() {
    auto account = selectedAccount();
    const auto& suggested = configuration_.suggestedDomainForNewAccount;
    auto store = accountStore_.get();
    if (!account || !suggested || !store) return;
    const std::string site = KRTSavedAccountAppURL::isAppURLString(*suggested)
                                 ? *suggested
                                 : domainOfSite(siteHost(*suggested)).value_or(*suggested);
    // The model stays until the site is added and the choice reported.
    store->addAdditionalSite(site, *account, [self = shared_from_this(), chosen = *account] { self->report(VXItem(chosen)); });
}

void VXAccountPickerModel::chooseWiFiNetwork(const VXWiFiNetwork::ID& id) {
    auto manager = itemStoreManager_.get();
    auto wifi = manager ? manager->wifiStore() : nullptr;
    if (wifi) {
        for (const auto& network : wifi->savedNetworks.get()) {
            if (network.id == id) {
                report(VXItem(network));
                return;
            }
        }
    }
    autoFillLog().error("Picked a Wi-Fi network that the store no longer knows about. Not filling.");
}

void VXAccountPickerModel::cancel() {
    if (!hasReported_) report(std::nullopt);
}

void VXAccountPickerModel::report(std::optional<VXItem> item) const {
    hasReported_ = true;
    // A copy: the report may replace the handler or release the model.
    auto handler = onItemChosen_;
    if (handler) handler(std::move(item));
}

void VXAccountPickerModel::updateHintStrings(std::set<std::string> serviceNameHintStrings, std::set<std::string> domainNameHintStrings,
                                             std::optional<std::string> suggestedDomainForNewAccount) {
    configuration_.serviceNameHintStrings = std::move(serviceNameHintStrings);
    configuration_.domainNameHintStrings = std::move(domainNameHintStrings);
    configuration_.suggestedDomainForNewAccount = std::move(suggestedDomainForNewAccount);
    for (auto& listable : listable_) listable.suggestions.reset();
    refreshSuggestionsAndSelection();
}

void VXAccountPickerModel::chooseTextToInsert(std::string text, KRTSavedAccountPtr savedAccount) const {
    if (onTextToInsertChosen_) onTextToInsertChosen_(std::move(text), std::move(savedAccount));
}

void VXAccountPickerModel::chooseHistoryItem(std::optional<VXAccount> account, std::optional<std::string> text) const {
    if (didSelectHistoryItem_) didSelectHistoryItem_(std::move(account), std::move(text));
}

std::optional<VXItem> VXAccountPickerModel::presentedDetailsItem() const {
    const auto id = presentedDetailsItemID.get();
    auto manager = itemStoreManager_.get();
    if (!id || !manager) return std::nullopt;
    return manager->item(*id);
}

void VXAccountPickerModel::setPresentedDetailsItem(const std::optional<VXItem>& item) {
    presentedDetailsItemID.set(item ? std::optional<VXItem::ID>(item->id()) : std::nullopt);
}

outside::ui::Binding<std::optional<VXItem>> VXAccountPickerModel::presentedDetailsItemBinding() const {
    std::weak_ptr<const VXAccountPickerModel> weak = weak_from_this();
    return outside::ui::Binding<std::optional<VXItem>>(
        [weak]() -> std::optional<VXItem> {
            auto self = weak.lock();
            return self ? self->presentedDetailsItem() : std::nullopt;
        },
        [weak](std::optional<VXItem> item) {
            if (auto self = std::const_pointer_cast<VXAccountPickerModel>(weak.lock())) self->setPresentedDetailsItem(item);
        });
}

std::vector<VXItem> VXAccountPickerModel::items(const std::unordered_set<RowTag>& selection) const {
    std::unordered_set<VXItem::ID> ids;
    for (const auto& tag : selection)
        ids.insert(tag.isAccount() ? VXItem::ID::account(tag.identifier) : VXItem::ID::wifi(VXWiFiNetwork::ID{tag.identifier}));
    std::vector<VXItem> found;
    for (const auto& item : listedItems.get())
        if (ids.contains(item.id())) found.push_back(item);
    return found;
}

void VXAccountPickerModel::addNewAccount() {
    if (addAccountSheetModel.get()) return;
    VXAddAccountModel::Configuration sheet;
    sheet.suggestedDomain = configuration_.suggestedDomainForNewAccount.value_or("");
    sheet.bundleIDForFallbackIcon = configuration_.bundleIDForFallbackIconForNewAccount;
    std::weak_ptr<VXAccountPickerModel> weak = weak_from_this();
    auto model = VXAddAccountModel::make(sheet, [weak](bool saved) {
        auto self = weak.lock();
        if (self && saved) self->expectingNewAccount.set(true);
    });
    addAccountSheetModel.set(VXIdentifiableObject<VXAddAccountModel>{std::move(model)});
}

void VXAccountPickerModel::newAccountSaved(const std::string& id) {
    // Only the account saved from this picker's sheet; one saved elsewhere is not chosen.
    if (!expectingNewAccount.get()) return;
    expectingNewAccount.set(false);
    if (configuration_.persona == Persona::universalAutoFill) presentedDetailsItemID.set(VXItem::ID::account(id));
    else chooseAccount(id);
}

void VXAccountPickerModel::deleteAccounts(std::vector<VXAccount> accounts, std::function<void()> completion) {
    auto store = accountStore_.get();
    if (!store) {
        if (completion) completion();
        return;
    }
    store->beginIgnoringAccountStoreChangeNotifications();
    // One after another; the store reloads once, when the last has gone.
    auto remaining = std::make_shared<std::vector<VXAccount>>(std::move(accounts));
    std::reverse(remaining->begin(), remaining->end());
    auto next = std::make_shared<std::function<void()>>();
    *next = [store, remaining, completion = std::move(completion), weakNext = std::weak_ptr<std::function<void()>>(next)]() {
        if (remaining->empty()) {
            store->endIgnoringAccountStoreChangeNotifications();
            if (completion) completion();
            return;
        }
        VXAccount account = std::move(remaining->back());
        remaining->pop_back();
        auto again = weakNext.lock();
        store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, account, [again] {
            if (again) (*again)();
        });
    };
    // Each pending step's completion keeps the chain until the last step has run.
    (*next)();
}
