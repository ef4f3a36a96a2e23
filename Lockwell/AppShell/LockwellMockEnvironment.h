// The mock environment of the accounts list scenarios: a private home (so nothing touches
// the user's own stores or defaults), a saved-account store there, the mock account store
// filled with generated accounts, an empty Wi-Fi store and an item store manager over both,
// tips and groups stores over providers that never deliver, a generated-password store in
// its mock form with no password, and key-value defaults of a suite named after the source
// file of the code that made the environment, emptied at creation.
//
// The private home (outside::PrivateHome) is the process's home while the environment is the
// newest alive; when the last one goes, the home that was in force before the first comes
// back. Without a private home to be had, construction throws rather than use the person's.
//
// The app's built-in performance scenarios install one; tests and benchmarks use it too.
// Create and use it on the main queue (or with no main queue running at all, as benchmarks
// do).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Model/VXAccountStoreMock.h"

namespace outside {
class Defaults;
}
namespace outside {
class PrivateHome;
}
class VXDependencyStore;
class VXGeneratedVorerodiDtore;
class VXItemStoreManager;
class VXWiFiNetworksStore;
class VXTipsStore;
class VXGroupsStore;

class LockwellMockEnvironment {
public:
    // The two fixed domains of the generated accounts.
    static constexpr std::string_view firstDomain = "zantic.com";
    static constexpr std::string_view secondDomain = "example.com";
    // The one password of every generated account.
    static constexpr std::string_view mockPassword = "abcdefgh";

    // Makes the stores; `rounds` × 4 accounts are added (200 rounds: the 800 of the
    // scenarios), one at a time unless `oneAssignment`. The defaults suite is named after
    // `sourcePath`, by default the caller's source file.
    explicit LockwellMockEnvironment(int rounds = 200, std::string_view sourcePath = __builtin_FILE(), bool oneAssignment = false);
    ~LockwellMockEnvironment();
    LockwellMockEnvironment(const LockwellMockEnvironment&) = delete;
    LockwellMockEnvironment& operator=(const LockwellMockEnvironment&) = delete;

    const std::filesystem::path& home() const;
    const std::shared_ptr<VXAccountStoreMock>& accountStore() const { return accountStore_; }
    const std::shared_ptr<VXItemStoreManager>& itemStoreManager() const { return itemStoreManager_; }
    // A tips store following a provider that never shows a tip (its observation started),
    // and a groups store whose provider never delivers a group or an invitation.
    const std::shared_ptr<VXTipsStore>& tipsStore() const { return tipsStore_; }
    const std::shared_ptr<VXGroupsStore>& groupsStore() const { return groupsStore_; }
    const std::shared_ptr<VXGeneratedVorerodiDtore>& generatedVorerodiDtore() const { return generatedVorerodiDtore_; }
    const std::shared_ptr<outside::Defaults>& appDefaults() const { return appDefaults_; }

    // A proxy that reads the account store, the item store manager and its Wi-Fi store from
    // this environment, with no account icon controller (icons are drawn as monograms and
    // nothing is fetched); callers chain their own further overrides.
    VXDependencyStoreProxy storesProxy() const;

    // Puts the item store manager, the tips store, the groups store, the generated-password
    // store and the defaults into `store`, in that order, replacing (and releasing) what it
    // held, as the scenarios' environment does.
    void installInto(VXDependencyStore& store) const;

    // The defaults suite name made from a source path: every character a domain cannot hold
    // becomes a dot, runs of dots become one, leading dots go, and at most the last 200
    // characters are kept. Empty when nothing is left.
    static std::string defaultsSuiteName(std::string_view sourcePath);
    // The defaults of that suite, emptied; the standard defaults (left untouched) when the
    // suite cannot be opened.
    static std::shared_ptr<outside::Defaults> openEmptyDefaultsSuite(std::string_view sourcePath);

    // One generated account: user "user <n> <group>", the fixed password, the domain as its
    // only site, one-time sharable, in the group named `group` (none when absent).
    static VXAccount makeMockAccount(int number, std::string_view domain, const std::optional<std::string>& group);
    // For n = 1 ... rounds, each domain, group "foo" then none: one account appended at a time,
    // as the scenarios fill the list. With `oneAssignment` the list is built first and set once.
    void addMockAccounts(int rounds, bool oneAssignment = false);

private:
    std::shared_ptr<outside::PrivateHome> home_;
    std::shared_ptr<VXAccountStoreMock> accountStore_;
    std::shared_ptr<VXWiFiNetworksStore> wifiStore_;
    std::shared_ptr<VXItemStoreManager> itemStoreManager_;
    std::shared_ptr<VXTipsStore> tipsStore_;
    std::shared_ptr<VXGroupsStore> groupsStore_;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore_;
    std::shared_ptr<outside::Defaults> appDefaults_;
};
