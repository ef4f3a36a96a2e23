// The one set of items of the password manager: every account of an account store (in the
// store's order) and then every saved network of a Wi-Fi store (in its order) as VXItem
// values, each distinct item once, with an index by identifier made anew with every change
// (the stores' lists coming back as they were, the last items and index made before come back
// with them), whether both stores have loaded, combined search in score order, and deletion
// routed to the right store.
//
// Queue contract: create and use it on the main queue (the stores publish there); it follows
// the stores for its whole life and is filled when make() returns. filter() may run on any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/Dispatch/Observable.h"

class VXWiFiNetworksStore;

class VXItemStoreManager : public std::enable_shared_from_this<VXItemStoreManager> {
public:
    // A null store is replaced by a new one over the shared saved-account store, or by an
    // empty Wi-Fi store.
    static std::shared_ptr<VXItemStoreManager> make(std::shared_ptr<VXAccountStore> accountStore,
                                                    std::shared_ptr<VXWiFiNetworksStore> wifiStore);

    const std::shared_ptr<VXAccountStore>& accountStore() const { return accountStore_; }
    const std::shared_ptr<VXWiFiNetworksStore>& wifiStore() const { return wifiStore_; }

    // Every distinct item once (a set, iterated in the stores' orders: accounts, then networks).
    outside::Observable<std::vector<VXItem>> items;
    outside::Observable<bool> hasLoadedItems{false};

    // The account store's list that `published` (a value of `items`) was made from: its
    // accounts, in order. Null for any other list, such as one replaced since.
    std::shared_ptr<const std::vector<VXAccount>> accountsOfItems(const std::shared_ptr<const std::vector<VXItem>>& published) const;

    std::optional<VXItem> item(const VXItem::ID& id) const;
    std::vector<VXItem> itemsForIDs(const std::vector<VXItem::ID>& ids) const;
    // The items of `items` that `searchText` finds. With fuzzy search on, accounts and networks
    // ranked together by their scores (then titles); with it off, the matching accounts, then
    // the matching networks, each in its search's order. Any thread; changes nothing.
    std::vector<VXItem> filter(const std::vector<VXItem>& items, std::string_view searchText) const;

    struct ScoredItem {
        VXItem item;
        int score;
    };
    // Higher scores first; equal scores by title as people sort names ("2" before "10");
    // equal titles keep their order.
    static std::vector<VXItem> itemsSortedByScore(std::vector<ScoredItem> pairs);

    void deleteItems(const std::vector<VXItem>& items, std::function<void()> completion);
    void deleteItemIDs(const std::vector<VXItem::ID>& ids, std::function<void()> completion);

private:
    // itemsSortedByScore() of pairs whose first `ordered` stand in that order already.
    static std::vector<VXItem> sortedByScore(std::vector<ScoredItem> pairs, std::size_t ordered);
    VXItemStoreManager(std::shared_ptr<VXAccountStore> accountStore, std::shared_ptr<VXWiFiNetworksStore> wifiStore);
    void install();
    void rebuildItems();

    std::shared_ptr<VXAccountStore> accountStore_;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore_;
    // The last list made by rebuildItems() and the account list it was made from.
    std::shared_ptr<const std::vector<VXItem>> madeItems_;
    std::shared_ptr<const std::vector<VXAccount>> madeItemsAccounts_;
    // The items by identifier, made anew with every change of `items`.
    std::unordered_map<VXItem::ID, VXItem> itemsByID_;
    // The stores' lists the current items were made from, and the items and index made before
    // them: the lists coming back as they were (the same shared lists, as a picker's come and
    // go while its search fills and empties) take those back instead of making them anew.
    struct MadeItems {
        std::shared_ptr<const std::vector<VXAccount>> accounts;
        std::shared_ptr<const std::vector<VXWiFiNetwork>> networks;
        std::shared_ptr<const std::vector<VXItem>> items;
        std::shared_ptr<const std::vector<VXAccount>> itemsAccounts;
        std::unordered_map<VXItem::ID, VXItem> byID;
    };
    MadeItems indexed_;  // what itemsByID_ is of (its own index left empty)
    MadeItems previousItems_;
    std::uint64_t rebuilds_ = 0;
    mutable std::mutex activeMutex_;
    std::optional<VXWiFiNetwork::ID> activeWiFiNetworkID_;
    // One rebuild at a time: a manager made off the main thread (the first read of a dependency
    // store from a worker) makes its first items there while the stores' first answers already
    // rebuild them on the main queue. Recursive: an observer of the items may read them again.
    std::recursive_mutex rebuildMutex_;
};
