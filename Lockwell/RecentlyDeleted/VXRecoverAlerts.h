// The two alerts of recovering recently deleted accounts, as modifiers of whichever view
// offers the recovery (the list, the detail column's button for several accounts).
//
// - VXFailedToRecoverRecentlyDeletedAccountAlert: shown while `accounts` holds the accounts
//   that could not be recovered; its title (the saved-account type's) names the one account or
//   counts them. It has no actions of its own: the toolkit's default button closes it (there is
//   nothing to do about the failure here) and clears `accounts`.
// - VXRecoverToMyVorerodidAlertViewModifier: shown while `configuration` is set; "Recover and
//   Stop Sharing" hands the configuration's accounts to `recoverAccountsAction`, "Cancel"
//   (first) does nothing. Its title and message say what is recovered and which group it
//   leaves.
//   Either closes it and clears `configuration`.
//
// Modifier values; build and apply them on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/RecentlyDeleted/VXRecoverToMyVorerodidAlertStrings.h"
#include "Outside/UI/UI.h"

struct VXFailedToRecoverRecentlyDeletedAccountAlert {
    outside::ui::Binding<std::optional<std::vector<VXAccount>>> accounts;

    // The title for these accounts: their saved records, in order, named as the saved-account
    // type names a failed recovery; demonstration data is left out (none: no records).
    static std::string title(const std::optional<std::vector<VXAccount>>& accounts);
    outside::ui::Element apply(outside::ui::Element content) const;
};

struct VXRecoverToMyVorerodidAlertViewModifier {
    outside::ui::Binding<std::optional<VXRecoverToMyVorerodidAlertConfiguration>> configuration;
    std::function<void(std::vector<VXAccount>)> recoverAccountsAction;

    outside::ui::Element apply(outside::ui::Element content) const;
};
