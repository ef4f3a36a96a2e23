#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"

namespace {

// The record the texts are worded from. Demonstration data has none: a stand-in with the same
// kinds of credential and the same group is worded alike.
KRTSavedAccountPtr wordingRecord(const VXAccount& account) {
    if (auto saved = account.savedAccount()) return saved;
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = account.id();
    fields.password = account.password();
    fields.passkeyCredentialID = account.passkeyCredentialID();
    fields.sharedGroupID = account.groupID();
    return KRTSavedAccount::make(std::move(fields));
}

}  // namespace

std::optional<VXDeleteItemsAlertConfiguration> VXDeleteItemsAlertConfiguration::make(std::vector<VXItem> items) {
    if (items.empty()) return std::nullopt;
    VXDeleteItemsAlertConfiguration c;
    std::vector<KRTSavedAccountPtr> savedAccounts;
    std::vector<_HZPasswordManagerDeleteAlertConfiguration::WiFiNetwork> networks;
    for (const auto& item : items) {
        if (const auto* account = item.account()) {
            c.accounts.push_back(*account);
            savedAccounts.push_back(wordingRecord(*account));
        } else if (const auto* network = item.wifi()) {
            (network->isManagedByProfile ? c.managedWiFiNetworks : c.forgettableWiFiNetworks).push_back(*network);
            networks.push_back({network->ssid, network->isManagedByProfile});
        }
    }
    c.items = std::move(items);
    c.deleteAlertConfiguration = _HZPasswordManagerDeleteAlertConfiguration::configurationForDeletingSavedAccounts(savedAccounts, networks);
    return c;
}

std::optional<VXDeleteItemsAlertConfiguration> VXDeleteItemsAlertConfiguration::make(const std::vector<VXAccount>& accounts) {
    std::vector<VXItem> items;
    items.reserve(accounts.size());
    for (const auto& a : accounts) items.emplace_back(a);
    return make(std::move(items));
}

std::size_t VXDeleteItemsAlertConfiguration::hash() const {
    std::size_t h = std::hash<const void*>{}(deleteAlertConfiguration.get());
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(items.size());
    for (const auto& item : items) mix(item.hash());
    return h;
}

std::vector<VXAccount> accountsOfItems(const std::vector<VXItem>& items) {
    std::vector<VXAccount> accounts;
    accounts.reserve(items.size());
    for (const auto& item : items)
        if (const auto* account = item.account()) accounts.push_back(*account);
    return accounts;
}
