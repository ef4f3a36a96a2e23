// One account's details shown as a sheet over the automatic fix screens, and the modifier
// through which those screens present it: the sheet shows while the fix model names an
// account to present (accountIDToPresent) and shows the details model the fix model built for
// it; closing it clears the name, and with it the details model.
//
// View values; main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXCombinedAccountDetailsModel;
class VXAutomaticSecurityUpgradesViewModel;

struct VXAutomaticSecurityUpgradesPresentedDetailSheet {
    std::shared_ptr<VXCombinedAccountDetailsModel> detailModel;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAutomaticSecurityUpgradesPresentedDetailSheet&, const VXAutomaticSecurityUpgradesPresentedDetailSheet&) = default;
};

// The sheet of the account the fix model names, over `content`; no action runs when it closes.
outside::ui::Element accountDetailsSheet(outside::ui::Element content, std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model,
                                         outside::ui::Context& cx);
// The same sheet under the name the fix sheet applies it by.
outside::ui::Element automaticSecurityUpgradesDetailSheet(outside::ui::Element content, std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model,
                                                         outside::ui::Context& cx);
