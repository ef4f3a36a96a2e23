#include "Lockwell/Model/VXItemStoreManager.h"

#include <algorithm>
#include <set>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<VXItemStoreManager> VXItemStoreManager::make(std::shared_ptr<VXAccountStore> accountStore,
                                                             std::shared_ptr<VXWiFiNetworksStore> wifiStore) {
    if (!accountStore) accountStore = VXAccountStore::make();
    if (!wifiStore) wifiStore = VXWiFiNetworksStore::make();
    std::shared_ptr<VXItemStoreManager> manager(new VXItemStoreManager(std::move(accountStore), std::move(wifiStore)));
    manager->install();
    return manager;
}

VXItemStoreManager::VXItemStoreManager(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXWiFiNetworksStore> wifiStore)
    : accountStore_(std::move(accountStore)), wifiStore_(std::move(wifiStore)) {}

void VXItemStoreManager::install() {
    std::weak_ptr<VXItemStoreManager> weak = weak_from_this();
    accountStore_->accounts.observe(weak, [](VXItemStoreManager& m, const auto&, const auto&) { m.rebuildItems(); });
    wifiStore_->savedNetworks.observe(weak, [](VXItemStoreManager& m, const auto&, const auto&) { m.rebuildItems(); });
    auto loaded = [](VXItemStoreManager& m) {
        m.hasLoadedItems.set(m.accountStore_->hasLoadedAccounts.get() && m.wifiStore_->loadedNetworks.get());
    };
    accountStore_->hasLoadedAccounts.observe(weak, [loaded](VXItemStoreManager& m, bool, bool) { loaded(m); });
    wifiStore_->loadedNetworks.observe(weak, [loaded](VXItemStoreManager& m, bool, bool) { loaded(m); });
    wifiStore_->activeWiFiNetwork.observe(weak, [](VXItemStoreManager& m, const auto&, const std::optional<VXWiFiNetwork>& n) {
        std::lock_guard lock(m.activeMutex_);
        m.activeWiFiNetworkID_ = n ? std::optional<VXWiFiNetwork::ID>(n->id) : std::nullopt;
    });
    // Observers hear only of changes: take the current values now.
    rebuildItems();
    loaded(*this);
    if (auto n = wifiStore_->activeWiFiNetwork.get()) activeWiFiNetworkID_ = n->id;
}

void VXItemStoreManager::rebuildItems() {
    std::vector<VXItem> all;
    const auto accounts = accountStore_->accounts.snapshot();
    const auto networks = wifiStore_->savedNetworks.snapshot();
    all.reserve(accounts->size() + networks->size());
    for (const auto& a : *accounts) all.emplace_back(a);
    for (const auto& n : *networks) all.emplace_back(n);
    madeItems_ = std::make_shared<const std::vector<VXItem>>(std::move(all));
    madeItemsAccounts_ = accounts;
    items.setShared(madeItems_);
    if (items.snapshot() != madeItems_) {
        // Equal to the list published: that one stays, and nothing keeps this one alive.
        madeItems_.reset();
        madeItemsAccounts_.reset();
    }
}

std::shared_ptr<const std::vector<VXAccount>> VXItemStoreManager::accountsOfItems(
    const std::shared_ptr<const std::vector<VXItem>>& published) const {
    return published && published == madeItems_ ? madeItemsAccounts_ : nullptr;
}

const std::unordered_map<VXItem::ID, VXItem>& VXItemStoreManager::itemsByID() const {
    auto current = items.snapshot();
    if (indexedItems_ != current) {
        itemsByID_.clear();
        itemsByID_.reserve(current->size());
        for (const auto& item : *current) itemsByID_.insert_or_assign(item.id(), item);
        indexedItems_ = std::move(current);
    }
    return itemsByID_;
}

std::optional<VXItem> VXItemStoreManager::item(const VXItem::ID& id) const {
    const auto& byID = itemsByID();
    if (auto it = byID.find(id); it != byID.end()) return it->second;
    return std::nullopt;
}

std::vector<VXItem> VXItemStoreManager::itemsForIDs(const std::vector<VXItem::ID>& ids) const {
    const auto& byID = itemsByID();
    std::vector<VXItem> out;
    for (const auto& id : ids) {
        if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second);
    }
    return out;
}

std::vector<VXItem> VXItemStoreManager::filter(const std::vector<VXItem>& items, std::string_view searchText, bool accountsOnly) const {
    // The accounts are searched where they are; networks are few.
    std::vector<const VXAccount*> accountPointers;
    std::vector<VXWiFiNetwork> networks;
    accountPointers.reserve(items.size());
    for (const auto& item : items) {
        if (auto* a = item.account()) accountPointers.push_back(a);
        else if (!accountsOnly) networks.push_back(*item.wifi());
    }
    std::optional<VXWiFiNetwork::ID> active;
    {
        std::lock_guard lock(activeMutex_);
        active = activeWiFiNetworkID_;
    }
    std::vector<VXItem> out;
    if (KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled()) {
        // The accounts are offered for their associated domains too, as the store's own search
        // does; they are ranked here, with the networks, so the store does not sort them first.
        auto found = VXAccountStore::unsortedMatches(accountPointers, searchText,
                                                     accountStore_ ? accountStore_->associatedDomainsManager() : nullptr);
        auto nets = VXWiFiNetworksStore::filterWithScores(networks, searchText, active);
        std::vector<ScoredItem> pairs;
        for (auto& a : found.accounts) {
            auto m = found.searchResults.find(a.id());
            int score = m == found.searchResults.end() ? 0 : m->second.score;
            pairs.push_back({VXItem(std::move(a)), score});
        }
        for (auto& n : nets.networks) {
            auto s = nets.scores.find(n.id);
            int score = s == nets.scores.end() ? 0 : s->second;
            pairs.push_back({VXItem(std::move(n)), score});
        }
        return itemsSortedByScore(std::move(pairs));
    }
    std::vector<VXAccount> accounts;
    accounts.reserve(accountPointers.size());
    for (const VXAccount* a : accountPointers) accounts.push_back(*a);
    for (auto& a : accountStore_->filter(accounts, searchText)) out.emplace_back(std::move(a));
    for (auto& n : VXWiFiNetworksStore::filter(networks, searchText, active)) out.emplace_back(std::move(n));
    return out;
}

std::vector<VXItem> VXItemStoreManager::itemsSortedByScore(std::vector<ScoredItem> pairs) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) keys.emplace_back(pairs[i].item.titleForSorting(), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        int sa = pairs[a.second].score, sb = pairs[b.second].score;
        if (sa != sb) return sa > sb;
        return outside::lockwell::localizedStandardCompare(a.first, b.first) < 0;
    });
    std::vector<VXItem> out;
    out.reserve(pairs.size());
    for (const auto& k : keys) out.push_back(std::move(pairs[k.second].item));
    return out;
}

void VXItemStoreManager::deleteItems(const std::vector<VXItem>& items, std::function<void()> completion) {
    std::vector<VXItem::ID> ids;
    for (const auto& item : items) ids.push_back(item.id());
    deleteItemIDs(ids, std::move(completion));
}

void VXItemStoreManager::deleteItemIDs(const std::vector<VXItem::ID>& ids, std::function<void()> completion) {
    std::set<std::string> accountIDs;
    std::set<VXWiFiNetwork::ID> networkIDs;
    for (const auto& id : ids) {
        if (auto* a = id.accountID()) accountIDs.insert(*a);
        else networkIDs.insert(*id.wifiNetworkID());
    }
    // Both deletions run side by side; the completion comes when both have finished.
    auto remaining = std::make_shared<int>(2);
    auto finishOne = [remaining, completion] {
        if (--*remaining == 0 && completion) completion();
    };
    if (!accountIDs.empty()) {
        accountStore_->deleteAccountsWithIDs(accountIDs, [finishOne](const std::optional<VXBulkOperationProgress::Error>& error) {
            if (error) KRTLog::main().error("Error while deleting account: {}", {outside::log::Hashed(error->logDescription())});
            finishOne();
        });
    } else {
        finishOne();
    }
    if (!networkIDs.empty()) wifiStore_->forgetNetworks(networkIDs, finishOne);
    else finishOne();
}
