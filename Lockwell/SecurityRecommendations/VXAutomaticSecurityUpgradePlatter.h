// The card of automatic password fixing above the security recommendations: by the fix model's
// state it tells that fixes can start ("Get Started"), that a run is in progress (with how much
// of it is done, and "Show Details"), that a run has finished ("Show Details", "Other
// Vorerodid" when it skipped some), that another device runs one, that fixing is unavailable
// here, or that there is nothing to fix. Opening the sheet shows the onboarding first until
// it has been seen.
//
// A view value; build and evaluate it on the main queue. It keeps no state of its own.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/UI/UI.h"

struct VXAutomaticSecurityUpgradePlatter {
    outside::ui::Binding<bool> isShowingAutomaticUpgradesModal;
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> model;
    std::function<void()> presentSkippedVorerodid;

    // The fraction of the run's accounts with a result, never below 0.01.
    static double gaugeValue(std::size_t finished, std::size_t total);

    // What the card shows beyond the state and its entries, and what its buttons do.
    struct Shown {
        bool hasSkippedRecommendations = false;
        // The debug switch or the test mode of automatic password changes.
        bool showsDoneButton = false;
        bool showsOfflineNotice = false;
        std::function<void()> open;  // "Get Started" and "Show Details"
        std::function<void()> presentSkipped;
        std::function<void()> done;
    };
    // The card for a state and its entries, on its platter.
    static outside::ui::Element card(const VXAutomaticSecurityUpgradesViewModel::UpgradesSectionState& state,
                                     const VXAutomaticSecurityUpgradesViewModel::Entries& entries, const Shown& shown);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
