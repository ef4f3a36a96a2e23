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
#include <utility>

#include "Lockwell/Model/VXDependency.h"
#include "Outside/UI/UI.h"

class VXAutomaticSecurityUpgradesViewModel;
class VXDebugSettingsManager;

// Its state (the alerts, the start in progress, the retry, the incorrect-password screen and
// the mail setup step) is kept by the view graph for the sheet; the dismiss action and the
// window the sheet is in are read from the environment at each evaluation.
struct VXAutomaticSecurityUpgradesView {
    explicit VXAutomaticSecurityUpgradesView(std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model) : model(std::move(model)) {}

    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{VXDependencyKeyPaths::debugSettingsManager};
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    // Views of one model are the same view; the dependency is the same key path for all.
    friend bool operator==(const VXAutomaticSecurityUpgradesView& a, const VXAutomaticSecurityUpgradesView& b) { return a.model == b.model; }
};
