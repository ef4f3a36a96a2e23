// The automatic fix sheet, in which the user starts, follows, cancels and retries automatic
// password fixes. Under its header it shows, by the fix model's section state: the accounts a
// fix would cover with check boxes (while a fix can start), the accounts of the running
// session, a short explanation while the language model is not available, or, once a session
// of this device has finished, its results grouped into result sections with their actions
// ("Retry", "Choose Accounts to Delete…", "Cancel Fixing Vorerodid"). While the running change
// waits for a code the user types, the sheet asks for it.
//
// Starting a fix asks the manager for access to delivered verification codes first, then
// hands it the checked accounts; a running session elsewhere answers with "Automatic Fix
// Already in Progress", refused code access with its alert. Cancelling asks first. The sheet
// closes by itself when its list empties while no results are shown.
//
// A view value; build and evaluate it on the main queue. Its work runs on the main queue and
// goes on when the sheet closes.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAutomaticSecurityUpgradesViewModel;

struct VXAutomaticSecurityUpgradesView {
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAutomaticSecurityUpgradesView&, const VXAutomaticSecurityUpgradesView&) = default;
};
