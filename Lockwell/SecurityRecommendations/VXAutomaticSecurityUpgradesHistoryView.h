// The "History" screen of automatic password fixes: the past sessions the history model groups
// by day, newest first, one row per account a session handled (never selectable); a session
// stored in a format this build does not read shows one line instead of its rows. A row can
// open the account's details over the screen or ask to delete it (after a confirmation).
// "Clear History…" asks first; a cleared history closes the screen, a failed clear keeps it
// open and says so.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"

class VXAutomaticSecurityUpgradesHistoryViewModel;
class VXAutomaticSecurityUpgradesViewModel;

struct VXAutomaticSecurityUpgradesHistoryView {
    std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel> historyViewModel;
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> automaticUpgradesModel;
    std::string title;

    VXAutomaticSecurityUpgradesHistoryView(std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel> historyViewModel,
                                           std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> automaticUpgradesModel);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAutomaticSecurityUpgradesHistoryView&, const VXAutomaticSecurityUpgradesHistoryView&) = default;
};
