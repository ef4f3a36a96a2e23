#include "Lockwell/Model/VXItemStoreManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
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
    const auto accounts = accountStore_->accounts.snapshot();
    const auto networks = wifiStore_->savedNetworks.snapshot();
    // `items` is a set in the stores' order: an item equal to one already there is held
    // once. The index is made in the same pass; a later item with an identifier already
    // indexed takes its place there.
    std::vector<VXItem> all;
    std::unordered_map<VXItem::ID, VXItem> byID;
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
    // The title order stays: a search after this one makes it anew only for an account list
    // other than the one it was made from (a list that comes back, as a picker's does while
    // its search fills and empties, keeps its order).
    const auto rebuild = ++rebuilds_;
    madeItems_ = std::make_shared<const std::vector<VXItem>>(std::move(all));
    madeItemsAccounts_ = collapsed ? nullptr : accounts;
    // Observers of `items` that look an item up while it is published still find the
    // previous index; the new one replaces it right after (unless an observer's change has
    // rebuilt the items again meanwhile).
    items.setShared(madeItems_);
    if (rebuild == rebuilds_) itemsByID_ = std::move(byID);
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

std::vector<VXItem> VXItemStoreManager::filter(const std::vector<VXItem>& items, std::string_view searchText, bool accountsOnly) const {
    return search(items, {}, searchText, accountsOnly);
}

std::vector<VXItem> VXItemStoreManager::filter(const std::vector<VXItem>& accounts, std::vector<VXWiFiNetwork> networks,
                                               std::string_view searchText) const {
    return search(accounts, std::move(networks), searchText, false);
}

std::vector<VXItem> VXItemStoreManager::search(const std::vector<VXItem>& items, std::vector<VXWiFiNetwork> moreNetworks,
                                               std::string_view searchText, bool accountsOnly) const {
    // The accounts are searched where they are; networks are few.
    std::vector<const VXAccount*> accountPointers;
    std::vector<VXWiFiNetwork> networks;
    accountPointers.reserve(items.size());
    for (const auto& item : items) {
        if (auto* a = item.account()) accountPointers.push_back(a);
        else if (!accountsOnly) networks.push_back(*item.wifi());
    }
    if (!accountsOnly)
        for (auto& network : moreNetworks) networks.push_back(std::move(network));
    std::optional<VXWiFiNetwork::ID> active;
    {
        std::lock_guard lock(activeMutex_);
        active = activeWiFiNetworkID_;
    }
    if (KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled())
        return rankedMatches(accountPointers, std::move(networks), searchText, active);
    std::vector<VXItem> out;
    std::vector<VXAccount> accounts;
    accounts.reserve(accountPointers.size());
    for (const VXAccount* a : accountPointers) accounts.push_back(*a);
    for (auto& a : accountStore_->filter(accounts, searchText)) out.emplace_back(std::move(a));
    for (auto& n : VXWiFiNetworksStore::filter(networks, searchText, active)) out.emplace_back(std::move(n));
    return out;
}

// The titles' keys of the account store's list, each once and in order; a record's rank is
// twice the place of its title's key. Made from `accounts`, which it keeps, so that a record
// found here by its address is the record it was made from.
struct VXItemStoreManager::TitleOrder {
    std::shared_ptr<const std::vector<VXAccount>> accounts;
    std::vector<std::string> keys;
    // The list's records in its order, and the rank of each.
    std::vector<const KRTSavedAccount*> records;
    std::vector<std::uint32_t> ranks;

    explicit TitleOrder(std::shared_ptr<const std::vector<VXAccount>> list) : accounts(std::move(list)) {
        std::vector<std::pair<std::string, std::uint32_t>> titled;
        titled.reserve(accounts->size());
        for (const auto& account : *accounts) {
            if (const KRTSavedAccount* record = account.savedAccountRecord()) {
                titled.emplace_back(outside::lockwell::localizedStandardSortKey(account.titleForSortingView()),
                                    static_cast<std::uint32_t>(records.size()));
                records.push_back(record);
            }
        }
        std::sort(titled.begin(), titled.end());
        ranks.resize(records.size());
        for (auto& [key, place] : titled) {
            if (keys.empty() || keys.back() != key) keys.push_back(std::move(key));
            ranks[place] = static_cast<std::uint32_t>(2 * keys.size());
        }
    }

    // The rank of a title not found by its record: its key's rank when the list holds it,
    // else the odd rank between the keys around it (`key` then settles ties of that rank).
    std::uint32_t rankOfKey(const std::string& key) const {
        const auto at = std::lower_bound(keys.begin(), keys.end(), key);
        const auto place = static_cast<std::uint32_t>(at - keys.begin());
        return at != keys.end() && *at == key ? 2 * (place + 1) : 2 * place + 1;
    }

    // The ranks by record, made when a search first needs them: most searches walk along the
    // list instead (the lists searched are the store's, or parts of it, in its order).
    const std::unordered_map<const KRTSavedAccount*, std::uint32_t>& rankOfRecord() const {
        std::call_once(indexOnce_, [this] {
            index_.reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) index_.emplace(records[i], ranks[i]);
        });
        return index_;
    }

private:
    mutable std::once_flag indexOnce_;
    mutable std::unordered_map<const KRTSavedAccount*, std::uint32_t> index_;
};

std::shared_ptr<const VXItemStoreManager::TitleOrder> VXItemStoreManager::titleOrder() const {
    auto accounts = accountStore_->accounts.snapshot();
    std::lock_guard lock(titleOrderMutex_);
    if (!titleOrder_ || titleOrder_->accounts != accounts) titleOrder_ = std::make_shared<const TitleOrder>(std::move(accounts));
    return titleOrder_;
}

namespace {

// Below this many matches a comparison sort is as quick as counting.
constexpr std::size_t kCountedSortSize = 256;

// Sorts entries by their `scoreAndRank` keeping the order of equal ones (the matches' order),
// in two counting passes: by rank (below `rankLimit`), then by score. Both are small numbers,
// and a comparison sort of ten thousand matches costs more than finding them. False, with
// nothing moved, where the scores spread too far for counting.
template <class Entry>
bool countingSort(std::vector<Entry>& entries, std::size_t rankLimit) {
    constexpr std::size_t kScoreSpread = 4096;
    auto scoreOf = [](const Entry& e) { return static_cast<std::uint32_t>(e.scoreAndRank >> 32); };
    auto rankOf = [](const Entry& e) { return static_cast<std::uint32_t>(e.scoreAndRank); };
    const auto [low, high] =
        std::minmax_element(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return scoreOf(a) < scoreOf(b); });
    const std::uint32_t lowScore = scoreOf(*low);
    if (scoreOf(*high) - lowScore >= kScoreSpread) return false;
    std::vector<Entry> scratch(entries.size());
    auto pass = [&](std::vector<Entry>& from, std::vector<Entry>& to, std::size_t limit, auto digit) {
        std::vector<std::uint32_t> starts(limit + 1, 0);
        for (const auto& e : from) ++starts[digit(e) + 1];
        for (std::size_t i = 1; i <= limit; ++i) starts[i] += starts[i - 1];
        for (const auto& e : from) to[starts[digit(e)]++] = e;
    };
    pass(entries, scratch, rankLimit, rankOf);
    pass(scratch, entries, kScoreSpread, [&](const Entry& e) { return scoreOf(e) - lowScore; });
    return true;
}

}  // namespace

std::vector<VXItem> VXItemStoreManager::rankedMatches(const std::vector<const VXAccount*>& accounts, std::vector<VXWiFiNetwork> networks,
                                                      std::string_view searchText, const std::optional<VXWiFiNetwork::ID>& active) const {
    // The accounts are offered for their associated domains too, as the store's own search
    // does; they are ranked here, with the networks. The order is itemsSortedByScore()'s:
    // higher scores first, then the titles' order, then the matches' order (the accounts'
    // before the networks'); the titles are compared through their ranks.
    const auto found =
        VXAccountStore::matchScores(accounts, searchText, accountStore_ ? accountStore_->associatedDomainsManager() : nullptr);
    auto nets = VXWiFiNetworksStore::filterWithScores(networks, searchText, active);
    if (found.empty() && nets.networks.empty()) return {};
    const auto order = titleOrder();
    struct Entry {
        std::uint64_t scoreAndRank;
        std::uint32_t place;
    };
    std::vector<Entry> entries;
    entries.reserve(found.size() + nets.networks.size());
    // Keys of titles ranked between the list's keys, by place; empty for the rest.
    std::vector<std::string> between;
    auto add = [&](int score, std::uint32_t rank, std::string key) {
        const auto place = static_cast<std::uint32_t>(entries.size());
        entries.push_back({(static_cast<std::uint64_t>(static_cast<std::uint32_t>(INT32_MAX - score)) << 32) | rank, place});
        if (rank % 2 == 1) {
            between.resize(entries.size());
            between[place] = std::move(key);
        }
    };
    auto rankOfTitle = [&](std::string_view title, std::string& key) {
        key = outside::lockwell::localizedStandardSortKey(title);
        return order->rankOfKey(key);
    };
    // The matches come in the accounts' order: their records are looked for further along the
    // store's list each time, and by address once one is not found there.
    std::size_t cursor = 0;
    bool walking = true;
    auto rankOfRecord = [&](const KRTSavedAccount* record) -> std::optional<std::uint32_t> {
        if (walking) {
            while (cursor < order->records.size() && order->records[cursor] != record) ++cursor;
            if (cursor < order->records.size()) return order->ranks[cursor++];
            walking = false;
        }
        const auto& index = order->rankOfRecord();
        const auto ranked = index.find(record);
        return ranked == index.end() ? std::nullopt : std::optional(ranked->second);
    };
    for (const auto& match : found) {
        const VXAccount& account = *accounts[match.index];
        std::string key;
        const auto ranked = rankOfRecord(account.savedAccountRecord());
        const std::uint32_t rank = ranked ? *ranked : rankOfTitle(account.titleForSortingView(), key);
        add(match.score, rank, std::move(key));
    }
    for (const auto& network : nets.networks) {
        auto s = nets.scores.find(network.id);
        std::string key;
        const std::uint32_t rank = rankOfTitle(network.ssid, key);
        add(s == nets.scores.end() ? 0 : s->second, rank, std::move(key));
    }
    auto before = [&](const Entry& a, const Entry& b) {
        if (a.scoreAndRank != b.scoreAndRank) return a.scoreAndRank < b.scoreAndRank;
        if (a.scoreAndRank % 2 == 1) {
            if (int c = between[a.place].compare(between[b.place]); c != 0) return c < 0;
        }
        return a.place < b.place;
    };
    if (entries.size() < kCountedSortSize || !countingSort(entries, 2 * order->keys.size() + 2)) {
        std::sort(entries.begin(), entries.end(), before);
    } else {
        // Ties of an odd rank are settled by their keys.
        for (auto run = entries.begin(); run != entries.end();) {
            const auto next = std::find_if(run, entries.end(), [&](const Entry& e) { return e.scoreAndRank != run->scoreAndRank; });
            if (run->scoreAndRank % 2 == 1 && next - run > 1) std::sort(run, next, before);
            run = next;
        }
    }
    std::vector<VXItem> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry.place < found.size()) out.emplace_back(*accounts[found[entry.place].index]);
        else out.emplace_back(std::move(nets.networks[entry.place - found.size()]));
    }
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
