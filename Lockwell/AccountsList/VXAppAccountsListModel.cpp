#include "Lockwell/AccountsList/VXAppAccountsListModel.h"

#include <algorithm>

#include "Lockwell/AccountStore/LocalizedStandardCompare.h"
#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AccountStore/VXItemStoreManager.h"
#include "Lockwell/AppInfrastructure/VXDependency.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworksStore.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"

namespace {

std::vector<VXItem> accountItems(const std::vector<VXAccount>& accounts) {
    std::vector<VXItem> out;
    out.reserve(accounts.size());
    for (const auto& account : accounts) out.emplace_back(account);
    return out;
}

}  // namespace

VXAppAccountsListModel::VXAppAccountsListModel(Configuration configuration)
    : configuration_(std::move(configuration)), id_(outside::UUID::random().uuidString()) {}

std::shared_ptr<VXAppAccountsListModel> VXAppAccountsListModel::make(Configuration configuration) {
    std::shared_ptr<VXAppAccountsListModel> model(new VXAppAccountsListModel(std::move(configuration)));
    model->install();
    return model;
}

std::shared_ptr<VXAppAccountsSearchListModel> VXAppAccountsSearchListModel::make() {
    std::shared_ptr<VXAppAccountsSearchListModel> model(new VXAppAccountsSearchListModel());
    model->install();
    return model;
}

void VXAppAccountsListModel::install() {
    // The observer runs only for a real change, after the new set is stored.
    selectedItemIDs.observe(weak_from_this(), [](VXAppAccountsListModel& self, const ItemIDs& oldValue, const ItemIDs& newValue) {
        auto action = self.performAction;  // the handler may replace itself while it runs
        action(Action{Action::SelectionUpdated{oldValue, newValue}});
    });
    searchText.observe(weak_from_this(), [](VXAppAccountsListModel& self, const std::string&, const std::string& text) {
        if (text.empty()) self.highlightSearchText.set("");
        self.updateListedItems();
    });
    observeItems();
    observeLoadingState();
}

void VXAppAccountsListModel::observeItems() {
    using Kind = Configuration::Kind;
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    auto weak = weak_from_this();
    // Each publication is handled at once; the current value is gathered before returning.
    auto follow = [this, weak](auto& observable, auto gather) {
        subscriptions_.push_back(observable.observe([weak, gather](const auto&, const auto& value) {
            if (auto self = weak.lock()) self->setItems(gather(value));
        }));
        setItems(gather(observable.get()));
    };
    switch (configuration_.kind) {
    case Kind::all:
        if (auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get())
            follow(manager->items, [](const std::unordered_set<VXItem>& set) { return std::vector<VXItem>(set.begin(), set.end()); });
        break;
    case Kind::passkeys:
        if (auto store = accountStore.get()) follow(store->accountsWithPasskeys, accountItems);
        break;
    case Kind::myVorerodid:
        if (auto store = accountStore.get()) follow(store->accountsInPersonalVaultring, accountItems);
        break;
    case Kind::group:
        if (auto store = accountStore.get())
            follow(store->accountsByGroupID, [id = *configuration_.groupID](const VXAccountStore::AccountsByGroup& byGroup) {
                auto found = byGroup.find(id);
                return found == byGroup.end() ? std::vector<VXItem>{} : accountItems(found->second);
            });
        break;
    case Kind::exportList:
        // Only accounts backed by a saved account can leave through an export.
        if (auto store = accountStore.get())
            follow(store->accounts, [](const std::vector<VXAccount>& all) {
                std::vector<VXItem> out;
                for (const auto& account : all)
                    if (account.savedAccount()) out.emplace_back(account);
                return out;
            });
        break;
    case Kind::wifi:
        if (auto wifi = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get())
            follow(wifi->savedNetworks, [](const std::vector<VXWiFiNetwork>& networks) {
                std::vector<VXItem> out;
                for (const auto& network : networks) out.emplace_back(network);
                return out;
            });
        break;
    }
}

void VXAppAccountsListModel::observeLoadingState() {
    auto weak = weak_from_this();
    auto mirror = [this, weak](outside::Observable<bool>& loaded) {
        subscriptions_.push_back(loaded.observe([weak](bool, bool value) {
            if (auto self = weak.lock()) self->hasLoadedItems.set(value);
        }));
        hasLoadedItems.set(loaded.get());
    };
    if (configuration_.kind == Configuration::Kind::wifi) {
        if (auto wifi = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get()) mirror(wifi->loadedNetworks);
    } else if (auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()) {
        mirror(store->hasLoadedAccounts);
    }
}

void VXAppAccountsListModel::setItems(std::vector<VXItem> gathered) {
    items.set(gathered);
    std::vector<VXAccount> payloads;
    for (const auto& item : gathered)
        if (auto* account = item.account()) payloads.push_back(*account);
    accounts.set(std::move(payloads));
    // Title order; the identifier breaks ties so equal titles never swap between publications.
    std::vector<std::pair<std::string, VXItem>> keyed;
    keyed.reserve(gathered.size());
    for (auto& item : gathered) keyed.emplace_back(item.titleForSorting(), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = outside::lockwell::localizedStandardCompare(a.first, b.first);
        if (order != 0) return order < 0;
        return a.second.id() < b.second.id();
    });
    std::vector<VXItem> sorted;
    sorted.reserve(keyed.size());
    for (auto& [title, item] : keyed) sorted.push_back(std::move(item));
    sortedItems.set(std::move(sorted));
    updateListedItems();
}

void VXAppAccountsListModel::updateListedItems() {
    if (!searchText.get().empty()) {
        startSearch();
        return;
    }
    if (searchCancelled_) *searchCancelled_ = true;
    std::vector<VXItem> listed;
    for (const auto& item : sortedItems.get())
        if (configuration_.kind == Configuration::Kind::wifi || item.account()) listed.push_back(item);
    listedItems.set(std::move(listed));
    highlightSearchText.set("");
}

void VXAppAccountsListModel::startSearch() {
    if (searchCancelled_) *searchCancelled_ = true;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    searchCancelled_ = cancelled;
    const bool everyKind = configuration_.kind == Configuration::Kind::all || configuration_.kind == Configuration::Kind::wifi;
    std::vector<VXItem> candidates;
    for (const auto& item : sortedItems.get())
        if (everyKind || item.account()) candidates.push_back(item);
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)
        ->async([weak = weak_from_this(), cancelled, text = searchText.get(), candidates = std::move(candidates), manager] {
            if (*cancelled || !manager) return;
            auto results = manager->filter(candidates, text);
            if (*cancelled) return;
            outside::dispatch::Queue::main()->async([weak, cancelled, text, results = std::move(results)]() mutable {
                auto self = weak.lock();
                if (!self || *cancelled) return;
                self->listedItems.set(std::move(results));
                self->highlightSearchText.set(text);
            });
        });
}

void VXAppAccountsListModel::selectAndScrollToItem(const VXItem::ID& itemID) {
    selectedItemIDs.set(ItemIDs{itemID});
    itemIDToScrollTo.set(itemID);
}

std::vector<VXItem> VXAppAccountsListModel::listedItemsWithIDs(const ItemIDs& ids) const {
    std::vector<VXItem> found;
    for (auto& item : listedItems.get()) {
        if (ids.contains(item.id())) found.push_back(item);
    }
    return found;
}
