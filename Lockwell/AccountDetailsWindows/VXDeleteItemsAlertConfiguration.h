// A pending delete confirmation: the items to delete in the order the user chose them, the
// accounts and Wi-Fi networks among them, and the confirmation's texts. Two configurations are
// equal when their items are equal and they carry the same texts object (the derived lists
// are not compared), so a list that asks again for the same items raises a new confirmation.
//
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/Model/VXItem.h"

class _HZPasswordManagerDeleteAlertConfiguration;

struct VXDeleteItemsAlertConfiguration {
    std::vector<VXItem> items;
    std::vector<VXAccount> accounts;
    std::vector<VXWiFiNetwork> managedWiFiNetworks;
    std::vector<VXWiFiNetwork> forgettableWiFiNetworks;
    std::shared_ptr<const _HZPasswordManagerDeleteAlertConfiguration> deleteAlertConfiguration;

    // The confirmation for these items (accounts, managed and other networks); none for an
    // empty list.
    static std::optional<VXDeleteItemsAlertConfiguration> make(std::vector<VXItem> items);
    // Each account wrapped as an item.
    static std::optional<VXDeleteItemsAlertConfiguration> make(const std::vector<VXAccount>& accounts);

    friend bool operator==(const VXDeleteItemsAlertConfiguration& a, const VXDeleteItemsAlertConfiguration& b) {
        return a.deleteAlertConfiguration == b.deleteAlertConfiguration && a.items == b.items;
    }
    std::size_t hash() const;
};

// The accounts among `items`, in item order; networks are skipped. For every place that
// narrows a selection of items to its accounts.
std::vector<VXAccount> accountsOfItems(const std::vector<VXItem>& items);

template <>
struct std::hash<VXDeleteItemsAlertConfiguration> {
    std::size_t operator()(const VXDeleteItemsAlertConfiguration& c) const noexcept { return c.hash(); }
};
