// The confirmation before items (accounts and Wi-Fi networks) are deleted. It shows while its
// binding holds a configuration, takes its texts from the configuration, and on confirmation
// hands the items to the caller's deletion, leaving out networks managed by a configuration
// profile (they cannot be forgotten here). Any button or dismissal clears the binding.
//
// A modifier value; build and apply it on the main queue. The deletion runs as main-queue
// work after the dialog has closed and is not awaited.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Outside/UI/UI.h"

struct VXItemsDeleteConfirmationDialog {
    outside::ui::Binding<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemsAlertConfiguration;
    std::function<void(std::vector<VXItem>)> deleteItems;

    outside::ui::Element apply(outside::ui::Element content) const;

    // What a confirmation deletes: every item, except profile-managed networks when the
    // configuration lists any.
    static std::vector<VXItem> itemsToDelete(const VXDeleteItemsAlertConfiguration& configuration);
};
