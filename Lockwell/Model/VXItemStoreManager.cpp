#include "Lockwell/Model/VXItemStoreManager.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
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
    std::lock_guard lock(rebuildMutex_);
    const auto accounts = accountStore_->accounts.snapshot();
    const auto networks = wifiStore_->savedNetworks.snapshot();
    MadeItems made;
    if (previousItems_.items && previousItems_.accounts == accounts && previousItems_.networks == networks) {
        made = std::move(previousItems_);
    } else {
        // `items` is a set in the stores' order: an item equal to one already there is held
        // once. The index is made in the same pass; a later item with an identifier already
        // indexed takes its place there.
        std::vector<VXItem> all;
        auto& byID = made.byID;
        all.reserve(accounts->size() + networks->size());
        byID.reserve(accounts->size() + networks->size());
        bool collapsed = false;
        auto add = [&](VXItem item) {
            auto [at, added] = byID.try_emplace(item.id(), item);
            if (!added) {
                // Identifiers shared by unequal items are rare: look for an equal one only then.
                if (std::find(all.begin(), all.end(), item) != all.end()) {
                    collapsed = true;
                    return;
                }
                at->second = item;
            }
            all.push_back(std::move(item));
        };
        for (const auto& a : *accounts) add(VXItem(a));
        for (const auto& n : *networks) add(VXItem(n));
        made.accounts = accounts;
        made.networks = networks;
        made.items = std::make_shared<const std::vector<VXItem>>(std::move(all));
        made.itemsAccounts = collapsed ? nullptr : accounts;
    }
    previousItems_ = {};
    // The title order stays: a search after this one makes it anew only for an account list
    // other than the one it was made from (a list that comes back, as a picker's does while
    // its search fills and empties, keeps its order).
    const auto rebuild = ++rebuilds_;
    madeItems_ = made.items;
    madeItemsAccounts_ = made.itemsAccounts;
    // Observers of `items` that look an item up while it is published still find the
    // previous index; the new one replaces it right after (unless an observer's change has
    // rebuilt the items again meanwhile).
    items.setShared(madeItems_);
    if (rebuild == rebuilds_) {
        // The index before is kept with the lists and items it is of.
        MadeItems before = std::move(indexed_);
        before.byID = std::exchange(itemsByID_, std::move(made.byID));
        indexed_ = {made.accounts, made.networks, made.items, made.itemsAccounts, {}};
        if (before.items) previousItems_ = std::move(before);
    }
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

std::optional<VXItem> VXItemStoreManager::item(const VXItem::ID& id) const {
    const auto& byID = itemsByID_;
    if (auto it = byID.find(id); it != byID.end()) return it->second;
    return std::nullopt;
}

std::vector<VXItem> VXItemStoreManager::itemsForIDs(const std::vector<VXItem::ID>& ids) const {
    const auto& byID = itemsByID_;
    std::vector<VXItem> out;
    for (const auto& id : ids) {
        if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second);
    }
    return out;
}

std::vector<VXItem> VXItemStoreManager::filter(const std::vector<VXItem>& items, std::string_view searchText) const {
    std::vector<VXAccount> accounts;
    std::vector<VXWiFiNetwork> networks;
    for (const auto& item : items) {
        if (const auto* account = item.account()) accounts.push_back(*account);
        else networks.push_back(*item.wifi());
    }
    std::optional<VXWiFiNetwork::ID> active;
    {
        std::lock_guard lock(activeMutex_);
        active = activeWiFiNetworkID_;
    }
    if (KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled()) {
        const auto& quirks = accountStore_->autoFillQuirksManager();
        auto foundAccounts = VXAccountStore::searchMatches(accounts, searchText, quirks ? quirks->associatedDomainsManager() : nullptr);
        auto foundNetworks = VXWiFiNetworksStore::filterWithScores(networks, searchText, active);
        std::vector<ScoredItem> pairs;
        pairs.reserve(foundAccounts.accounts.size() + foundNetworks.networks.size());
        for (auto& account : foundAccounts.accounts) {
            const auto match = foundAccounts.searchResults.find(account.id());
            const int score = match == foundAccounts.searchResults.end() ? 0 : static_cast<int>(match->second.score);
            pairs.push_back({VXItem(std::move(account)), score});
        }
        for (auto& network : foundNetworks.networks) {
            const auto score = foundNetworks.scores.find(network.id);
            pairs.push_back({VXItem(std::move(network)), score == foundNetworks.scores.end() ? 0 : score->second});
        }
        return itemsSortedByScore(std::move(pairs));
    }
    std::vector<VXItem> out;
    for (auto& account : accountStore_->filter(accounts, searchText)) out.emplace_back(std::move(account));
    for (auto& network : VXWiFiNetworksStore::filter(networks, searchText, active)) out.emplace_back(std::move(network));
    return out;
}

namespace {

// The score order: higher scores first, then titles as people sort names.
bool scoredBefore(const VXItemStoreManager::ScoredItem& a, std::string_view titleA, const VXItemStoreManager::ScoredItem& b,
                  std::string_view titleB) {
    if (a.score != b.score) return a.score > b.score;
    return outside::lockwell::localizedStandardCompare(titleA, titleB) < 0;
}

}  // namespace

std::vector<VXItem> VXItemStoreManager::itemsSortedByScore(std::vector<ScoredItem> pairs) {
    // Most pairs come in order already (an account search sorts its matches the same way):
    // what stands in order from the start costs one comparison with its neighbour.
    std::size_t run = pairs.empty() ? 0 : 1;
    std::string_view previous = run ? pairs[0].item.titleForSortingView() : std::string_view();
    for (; run < pairs.size(); ++run) {
        const std::string_view title = pairs[run].item.titleForSortingView();
        if (scoredBefore(pairs[run], title, pairs[run - 1], previous)) break;
        previous = title;
    }
    return sortedByScore(std::move(pairs), run);
}

std::vector<VXItem> VXItemStoreManager::sortedByScore(std::vector<ScoredItem> pairs, std::size_t ordered) {
    // A stable sort: equal pairs keep their order. The pairs after the ordered ones are sorted,
    // then each is placed after every ordered pair it does not precede.
    auto before = [](const ScoredItem& a, const ScoredItem& b) {
        return scoredBefore(a, a.item.titleForSortingView(), b, b.item.titleForSortingView());
    };
    const auto runEnd = pairs.begin() + static_cast<std::ptrdiff_t>(std::min(ordered, pairs.size()));
    std::stable_sort(runEnd, pairs.end(), before);
    std::vector<VXItem> out;
    out.reserve(pairs.size());
    auto from = pairs.begin();
    for (auto rest = runEnd; rest != pairs.end(); ++rest) {
        const auto at = std::upper_bound(from, runEnd, *rest, before);
        for (; from != at; ++from) out.push_back(std::move(from->item));
        out.push_back(std::move(rest->item));
    }
    for (; from != runEnd; ++from) out.push_back(std::move(from->item));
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
