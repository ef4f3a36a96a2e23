// The row of one account in an automatic password fix: the account with its status line, a
// check box that includes the account in the fix (selectable rows only), and at the trailing
// end a small progress indicator while its change runs or a details button once it has a
// result (the button shows the result's alert). Its context menu shows the details, stops
// suggesting a recommended account, and deletes after a confirmation; a selectable row of a
// recommended account offers delete and "Never Suggest to Fix" on a trailing swipe too.
//
// A view value; build and evaluate it on the main queue. Everything it changes goes through
// the fix model.
#pragma once

#include <memory>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/UI/UI.h"

struct VXAutomaticSecurityUpgradeAccountRow {
    using Entry = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry;

    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{VXDependencyKeyPaths::debugSettingsManager};
    Entry entry;
    // The entry belongs to the session running now (nothing shown depends on it).
    bool isForActiveSession = false;
    bool isSelectable = false;
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;

    VXAutomaticSecurityUpgradeAccountRow(Entry entry, bool isForActiveSession, bool isSelectable,
                                         std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model)
        : entry(std::move(entry)), isForActiveSession(isForActiveSession), isSelectable(isSelectable), model(std::move(model)) {}

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAutomaticSecurityUpgradeAccountRow& a, const VXAutomaticSecurityUpgradeAccountRow& b) {
        return a.entry == b.entry && a.isForActiveSession == b.isForActiveSession && a.isSelectable == b.isSelectable && a.model == b.model;
    }
};
