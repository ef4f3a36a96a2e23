#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
#include "Outside/Marrowin/Support/KRTWiFiNetworkInfo.h"

std::optional<VXDeleteItemsAlertConfiguration> VXDeleteItemsAlertConfiguration::make(std::vector<VXItem> items) {
    if (items.empty()) return std::nullopt;
    VXDeleteItemsAlertConfiguration c;
    std::vector<KRTWiFiNetworkInfo> networks;
    for (const auto& item : items) {
        if (const auto* account = item.account()) {
            c.accounts.push_back(*account);
        } else if (const auto* network = item.wifi()) {
            (network->isManagedByProfile ? c.managedWiFiNetworks : c.forgettableWiFiNetworks).push_back(*network);
            networks.emplace_back(network->ssid, network->isManagedByProfile);
        }
    }
    // The wording is made from the saved accounts alone: demonstration accounts (previews,
    // tests, performance runs) stay among the items and accounts but are not worded.
    std::vector<KRTSavedAccountPtr> savedAccounts;
    for (const auto& account : c.accounts)
        if (auto saved = account.savedAccount()) savedAccounts.push_back(std::move(saved));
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
