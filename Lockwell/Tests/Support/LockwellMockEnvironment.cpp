/*
 * Builds a linked set of stores over a temporary home and fills the mock account store with
 * generated accounts. The constructor redirects the home first, then makes the account and Wi-Fi
 * stores, the item store manager that joins them, and the tips and groups stores. The destructor
 * releases them in reverse and only then lifts the override, which is process-wide, so two
 * environments must not overlap.
 */
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"

#include "Lockwell/AccountStore/VXItemStoreManager.h"
#include "Lockwell/AppInfrastructure/VXDependencyStore.h"
#include "Lockwell/GroupSharing/VXGroupsStore.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworksStore.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

LockwellMockEnvironment::LockwellMockEnvironment(int rounds) : home_(std::make_unique<outside::testing::TemporaryDirectory>()) {
    outside::xdg::setHomeOverrideForTesting(home_->path());
    KRTSavedAccountStore::Options options;
    options.directory = home_->path() / "vaultring";
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto saved = KRTSavedAccountStore::makeWithOptions(options);
    // When the saved-account store can't be opened, the mock is made over null and construction
    // carries on without an error.
    accountStore_ = VXAccountStoreMock::make(saved ? *saved : nullptr);
    wifiStore_ = VXWiFiNetworksStore::make();
    itemStoreManager_ = VXItemStoreManager::make(accountStore_, wifiStore_);
    tipsStore_ = VXTipsStore::make(std::make_shared<VXTipsProviderMock>());
    tipsStore_->observeTips();
    groupsStore_ = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    if (rounds > 0) addMockAccounts(rounds);
}

// home_ is not reset here: as the first member declared it is destroyed last, after the stores and
// the override are gone.
LockwellMockEnvironment::~LockwellMockEnvironment() {
    groupsStore_.reset();
    tipsStore_.reset();
    itemStoreManager_.reset();
    wifiStore_.reset();
    accountStore_.reset();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

void LockwellMockEnvironment::installInto(VXDependencyStore& store) const {
    store.setItemStoreManager(itemStoreManager_);
    store.setTipsStore(tipsStore_);
    store.setGroupsStore(groupsStore_);
}

VXAccount LockwellMockEnvironment::makeMockAccount(int number, std::string_view domain, const std::optional<std::string>& group) {
    VXAccount::MockData data;
    // The space before the group is always added, so number 3 gives "user 3 foo" in group "foo"
    // and "user 3 " with a trailing space in none.
    data.user = "user " + std::to_string(number) + " " + group.value_or("");
    data.password = "abcdefgh";
    data.userVisibleDomain = std::string(domain);
    data.highLevelDomain = std::string(domain);
    data.creationDate = outside::Date::now();
    data.sites = {std::string(domain)};
    data.isOneTimeSharable = true;
    if (group) data.groupID = KRTSavedAccount::GroupID{*group};
    return VXAccount(std::move(data));
}

void LockwellMockEnvironment::addMockAccounts(int rounds, bool oneAssignment) {
    std::vector<VXAccount> batch;
    for (int n = 1; n <= rounds; ++n) {
        for (auto domain : {firstDomain, secondDomain}) {
            for (const auto& group : {std::optional<std::string>("foo"), std::optional<std::string>()}) {
                auto account = makeMockAccount(n, domain, group);
                if (oneAssignment) batch.push_back(std::move(account));
                else accountStore_->appendAccount(std::move(account));
            }
        }
    }
    // The batch goes after the accounts already present. With 2 rounds, 8 accounts arrive in one
    // set instead of 8 appendAccount calls.
    if (oneAssignment) {
        auto list = accountStore_->accounts.get();
        list.insert(list.end(), batch.begin(), batch.end());
        accountStore_->accounts.set(std::move(list));
    }
}
