#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"

#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Log/Log.h"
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

}  // namespace

std::shared_ptr<VXAccountPickerModel> VXAccountPickerModel::make(VXAccountPickerConfiguration configuration, ItemHandler onItemChosen,
                                                                 TextToInsertHandler onTextToInsertChosen,
                                                                 std::optional<VXAccount> savedAccountForHistorySection,
                                                                 HistoryItemHandler didSelectHistoryItem) {
    std::shared_ptr<VXAccountPickerModel> model(new VXAccountPickerModel(std::move(configuration), std::move(onItemChosen),
                                                                         std::move(onTextToInsertChosen),
                                                                         std::move(savedAccountForHistorySection),
                                                                         std::move(didSelectHistoryItem)));
    model->start();
    return model;
}

VXAccountPickerModel::VXAccountPickerModel(VXAccountPickerConfiguration configuration, ItemHandler onItemChosen,
                                           TextToInsertHandler onTextToInsertChosen, std::optional<VXAccount> savedAccountForHistorySection,
                                           HistoryItemHandler didSelectHistoryItem)
    : configuration_(std::move(configuration)),
      onItemChosen_(std::move(onItemChosen)),
      onTextToInsertChosen_(std::move(onTextToInsertChosen)),
      savedAccountForHistorySection_(std::move(savedAccountForHistorySection)),
      didSelectHistoryItem_(std::move(didSelectHistoryItem)) {}

void VXAccountPickerModel::start() {
    std::weak_ptr<VXAccountPickerModel> weak = weak_from_this();
    if (auto store = accountStore_.get()) {
        subscriptions_.push_back(store->accounts.observe([weak](const std::vector<VXAccount>&, const std::vector<VXAccount>& accounts) {
            if (auto self = weak.lock()) self->updateListedItems(accounts, std::nullopt);
        }));
    }
    if (configuration_.persona != Persona::addVerificationCode) {
        auto manager = itemStoreManager_.get();
        if (auto wifi = manager ? manager->wifiStore() : nullptr) {
            subscriptions_.push_back(wifi->savedNetworks.observe([weak](const std::vector<VXWiFiNetwork>&, const std::vector<VXWiFiNetwork>& networks) {
                auto self = weak.lock();
                if (self && !self->searchText.get().empty()) self->updateListedItems(std::nullopt, networks);
            }));
        }
    }
    subscriptions_.push_back(searchText.observe([weak](const std::string&, const std::string& text) {
        auto self = weak.lock();
        if (!self) return;
        if (text.empty()) self->highlightSearchText.set("");
        self->updateListedItems(std::nullopt, std::nullopt);
    }));
    updateListedItems(std::nullopt, std::nullopt);
    if (configuration_.initialSearchQuery) searchText.set(*configuration_.initialSearchQuery);
}

void VXAccountPickerModel::updateListedItems(const std::optional<std::vector<VXAccount>>& accounts,
                                             const std::optional<std::vector<VXWiFiNetwork>>& networks) {
    auto store = accountStore_.get();
    std::vector<VXAccount> kept =
        accountsMatchingCredentialTypes(configuration_.credentialTypes, accounts ? *accounts : (store ? store->accounts.get() : std::vector<VXAccount>{}));
    const std::string query = searchText.get();
    if (query.empty()) {
        std::vector<VXItem> items;
        items.reserve(kept.size());
        for (auto& account : kept) items.emplace_back(std::move(account));
        listedItems.set(std::move(items));
        refreshSuggestionsAndSelection();
        return;
    }
    // Searched in place: the lists a picker shows are small enough not to need a worker.
    std::vector<VXItem> items;
    for (auto& account : kept) items.emplace_back(std::move(account));
    auto manager = itemStoreManager_.get();
    if (configuration_.persona != Persona::addVerificationCode) {
        auto wifi = manager ? manager->wifiStore() : nullptr;
        for (const auto& network : networks ? *networks : (wifi ? wifi->savedNetworks.get() : std::vector<VXWiFiNetwork>{}))
            items.emplace_back(network);
    }
    listedItems.set(manager ? manager->filter(items, query) : items);
    highlightSearchText.set(query);
    refreshSuggestionsAndSelection();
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
    const KRTSavedAccountPtr saved = account ? account->savedAccount() : nullptr;
    if (!saved) return std::nullopt;
    if (configuration_.persona == Persona::addVerificationCode && saved->hasTOTPGenerators()) return std::nullopt;
    if (!(saved->credentialTypes() & KRTSavedAccountCredentialTypePassword)) return std::nullopt;
    if (saved->password() == std::optional<std::string>("-")) return std::nullopt;
    for (const auto& hint : configuration_.serviceNameHintStrings) {
        if (saved->matchesServiceNameHintString(hint)) return *account;
    }
    if (!configuration_.domainNameHintStrings.empty()) {
        std::vector<std::optional<std::string>> domains{saved->highLevelDomain()};
        for (const auto& site : saved->additionalSites()) domains.push_back(lumora_highLevelDomainForPasswordManager(site));
        for (const auto& domain : domains) {
            if (domain && configuration_.domainNameHintStrings.contains(*domain)) return *account;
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

void VXAccountPickerModel::refreshSuggestionsAndSelection() {
    std::vector<VXAccount> suggested;
    if (!configuration_.serviceNameHintStrings.empty() || !configuration_.domainNameHintStrings.empty()) {
        for (const auto& item : listedItems.get()) {
            if (auto account = accountWithPasswordMatchingHintStrings(item)) suggested.push_back(std::move(*account));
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
    if (selection->isAccount()) chooseAccount(selection->identifier);
    else chooseWiFiNetwork(VXWiFiNetwork::ID{selection->identifier});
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
    const auto siteDomain = lumora_highLevelDomainForPasswordManager(*site);
    std::vector<std::optional<std::string>> domains;
    if (saved) {
        domains.push_back(saved->highLevelDomain());
        for (const auto& additional : saved->additionalSites()) domains.push_back(lumora_highLevelDomainForPasswordManager(additional));
    } else if (const auto* mock = account.mockData()) {
        domains.push_back(mock->highLevelDomain);
    }
    for (const auto& domain : domains)
        if (domain && siteDomain && *domain == *siteDomain) return false;
    if (siteDomain && *siteDomain == vendorWebDomain) return false;
    return !XJDomainAssociationUtilities::domainIsProhibitedForSavingCredentials(
        XJDomainAssociationUtilities::domainByStrippingSubdomainWildcardPrefixIfNecessary(*site));
}

void VXAccountPickerModel::useSelectedAccountAndAddSite() {
    auto account = selectedAccount();
    const auto& suggested = configuration_.suggestedDomainForNewAccount;
    auto store = accountStore_.get();
    if (!account || !suggested || !store) return;
    const std::string site = KRTSavedAccountAppURL::isAppURLString(*suggested)
                                 ? *suggested
                                 : lumora_highLevelDomainForPasswordManager(*suggested).value_or(*suggested);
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
