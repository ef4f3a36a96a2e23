#include "Lockwell/AppShell/LockwellMockEnvironment.h"

#include <stdexcept>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/AppShell/VXProviderMocks.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/PrivateHome.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

// The environment's own home; without one it cannot keep away from the person's stores.
std::shared_ptr<outside::PrivateHome> makeHome() {
    auto home = outside::PrivateHome::make();
    if (!home) throw std::runtime_error("no private home for the mock environment: " + home.error().debugDescription());
    return *home;
}

}  // namespace

LockwellMockEnvironment::LockwellMockEnvironment(int rounds, std::string_view sourcePath, bool oneAssignment)
    : home_(makeHome()) {
    KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);  // monograms, no web engine

    KRTSavedAccountStore::Options options;
    options.directory = home_->path() / "vaultring";
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto saved = KRTSavedAccountStore::makeWithOptions(options);
    accountStore_ = VXAccountStoreMock::make(saved ? *saved : nullptr);
    wifiStore_ = VXWiFiNetworksStore::make();
    itemStoreManager_ = VXItemStoreManager::make(accountStore_, wifiStore_);
    tipsStore_ = VXTipsStore::make(std::make_shared<VXTipsProviderMock>());
    groupsStore_ = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    generatedVorerodiDtore_ = VXGeneratedVorerodiDtore::makeMock({});
    appDefaults_ = openEmptyDefaultsSuite(sourcePath);
    // Filled last, with everything above already following the store: each append rebuilds
    // the store's lookup tables and the item store's items.
    if (rounds > 0) addMockAccounts(rounds, oneAssignment);
}

LockwellMockEnvironment::~LockwellMockEnvironment() {
    appDefaults_.reset();
    generatedVorerodiDtore_.reset();
    groupsStore_.reset();
    tipsStore_.reset();
    itemStoreManager_.reset();
    wifiStore_.reset();
    accountStore_.reset();
    home_.reset();
}

const std::filesystem::path& LockwellMockEnvironment::home() const { return home_->path(); }

VXDependencyStoreProxy LockwellMockEnvironment::storesProxy() const {
    return VXDependencyStoreProxy()
        .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(accountStore()))
        .overriding(VXDependencyKeyPaths::itemStoreManager, itemStoreManager())
        .overriding(VXDependencyKeyPaths::wifiStore, itemStoreManager()->wifiStore())
        .overriding(VXDependencyKeyPaths::accountIconController, std::shared_ptr<_HZPasswordManagerIconController>());
}

void LockwellMockEnvironment::installInto(VXDependencyStore& store) const {
    store.setItemStoreManager(itemStoreManager_);
    store.setTipsStore(tipsStore_);
    store.setGroupsStore(groupsStore_);
    store.setGeneratedVorerodiDtore(generatedVorerodiDtore_);
    store.setAppDefaults(appDefaults_);
}

std::string LockwellMockEnvironment::defaultsSuiteName(std::string_view sourcePath) {
    std::string name;
    for (char c : sourcePath) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (allowed) name.push_back(c);
        else if (!name.empty() && name.back() != '.') name.push_back('.');
    }
    if (name.size() > 200) name.erase(0, name.size() - 200);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    return name;
}

std::shared_ptr<outside::Defaults> LockwellMockEnvironment::openEmptyDefaultsSuite(std::string_view sourcePath) {
    const auto name = defaultsSuiteName(sourcePath);
    std::shared_ptr<outside::Defaults> suite;
    if (!name.empty())
        if (auto opened = outside::Defaults::forDomain(name)) suite = *opened;
    // The standard defaults hold no domain of that name, so there is nothing to remove there.
    if (!suite) return outside::Defaults::standard();
    for (const auto& entry : suite->dictionaryRepresentation()) suite->removeObject(entry.first);
    return suite;
}

VXAccount LockwellMockEnvironment::makeMockAccount(int number, std::string_view domain, const std::optional<std::string>& group) {
    VXAccount::MockData data;
    data.user = "user " + std::to_string(number) + " " + group.value_or("");
    data.password = std::string(mockPassword);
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
    if (oneAssignment) {
        auto list = accountStore_->accounts.get();
        list.insert(list.end(), batch.begin(), batch.end());
        accountStore_->accounts.set(std::move(list));
    }
}
