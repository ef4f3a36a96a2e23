// The result alert of one account of an automatic fix, shown while its binding holds the entry;
// closing it empties the binding. Titled with the account and its result, it offers what fits
// the result: "Delete" (destructive) for a saved password found incorrect, when deleting is
// offered; "Change Password Manually" (the account's website) for another failure; "Show
// Account Details" otherwise, when presenting is offered; and always "Done".
//
// The modifier is private to its file; build and apply it on the main queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/UI/UI.h"

// `content` with the alert of `entry`. With no `accountPresentationBinding` there is no details
// button, with no `deleteItemsAlertConfiguration` no delete button; `userEmailAddresses` are
// the person's addresses in lower case, in order, each once. The settings pane for a new mail
// account opens through the environment's open-URL action where the view stands.
outside::ui::Element automaticSecurityUpgradeEntryAlert(
    outside::ui::Element content, outside::ui::Binding<std::optional<VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry>> entry,
    std::optional<outside::ui::Binding<std::optional<std::string>>> accountPresentationBinding,
    std::optional<outside::ui::Binding<std::optional<VXDeleteItemsAlertConfiguration>>> deleteItemsAlertConfiguration,
    std::vector<std::string> userEmailAddresses);
