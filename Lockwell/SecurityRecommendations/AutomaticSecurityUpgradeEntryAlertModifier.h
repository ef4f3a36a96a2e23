// The result alert of one account of an automatic fix, shown while its binding holds the entry;
// closing it empties the binding. Titled with the account and its result, it offers what fits
// the result: "Delete" (destructive) for a saved password found incorrect, when deleting is
// offered; "Change Password Manually" (the account's website) for another failure; "Show
// Account Details" otherwise, when presenting is offered; and always "Done".
//
// A modifier value; build and apply it on the main queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/UI/UI.h"

struct AutomaticSecurityUpgradeEntryAlertModifier {
    using Entry = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry;

    outside::ui::Binding<std::optional<Entry>> entry;
    // Writing an id asks for that account's details.
    std::optional<outside::ui::Binding<std::optional<std::string>>> accountToPresent;
    std::optional<outside::ui::Binding<std::optional<VXDeleteItemsAlertConfiguration>>> deleteItemsAlertConfiguration;
    std::vector<std::string> userEmailAddresses;
    outside::ui::OpenURLAction openURL;

    outside::ui::Element apply(outside::ui::Element content) const;
};
