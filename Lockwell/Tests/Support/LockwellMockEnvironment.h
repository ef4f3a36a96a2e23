// The mock environment of the accounts list scenarios: a private home (so nothing touches
// the user's own stores or defaults), a saved-account store there, the mock account store
// filled with generated accounts, an empty Wi-Fi store and an item store manager over both,
// and tips and groups stores over providers that never deliver.
// For tests and benchmarks only. Create and use it on the main queue (or with no main queue
// running at all, as benchmarks do).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AccountStore/VXAccount.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"

namespace outside::testing {
class TemporaryDirectory;
}
class VXDependencyStore;
class VXItemStoreManager;
class VXWiFiNetworksStore;
class VXTipsStore;
class VXGroupsStore;

class LockwellMockEnvironment {
public:
    // The two fixed domains of the generated accounts.
    static constexpr std::string_view firstDomain = "zantic.com";
    static constexpr std::string_view secondDomain = "example.com";

    // Makes the stores; `rounds` × 4 accounts are added (200 rounds: the 800 of the scenarios).
    explicit LockwellMockEnvironment(int rounds = 200);
    ~LockwellMockEnvironment();

    const std::shared_ptr<VXAccountStoreMock>& accountStore() const { return accountStore_; }
    const std::shared_ptr<VXItemStoreManager>& itemStoreManager() const { return itemStoreManager_; }
    // A tips store following a provider that never shows a tip (its observation started),
    // and a groups store whose provider never delivers a group or an invitation.
    const std::shared_ptr<VXTipsStore>& tipsStore() const { return tipsStore_; }
    const std::shared_ptr<VXGroupsStore>& groupsStore() const { return groupsStore_; }

    // Puts the item store manager, the tips store and the groups store into `store`, in that
    // order, replacing (and releasing) what it held, as the scenarios' environment does.
    void installInto(VXDependencyStore& store) const;

    // One generated account: user "user <n> <group>", the fixed password, the domain as its
    // only site, one-time sharable, in the group named `group` (none when absent).
    static VXAccount makeMockAccount(int number, std::string_view domain, const std::optional<std::string>& group);
    // For n = 1 ... rounds, each domain, group "foo" then none: one account appended at a time,
    // as the scenarios fill the list. With `oneAssignment` the list is built first and set once.
    void addMockAccounts(int rounds, bool oneAssignment = false);

private:
    std::unique_ptr<outside::testing::TemporaryDirectory> home_;
    std::shared_ptr<VXAccountStoreMock> accountStore_;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore_;
    std::shared_ptr<VXItemStoreManager> itemStoreManager_;
    std::shared_ptr<VXTipsStore> tipsStore_;
    std::shared_ptr<VXGroupsStore> groupsStore_;
};
