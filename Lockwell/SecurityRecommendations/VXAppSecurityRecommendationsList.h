// The content column of the main window while "Security" is chosen: a small progress
// indicator until the store has loaded its recommendations, then the listed recommendations
// of the model, one selectable, draggable row each, under an explanation of the monitoring
// (while no search is typed). The title is "Security" and the subtitle counts the listed,
// hidden or selected recommendations. A compact window with nothing listed and no search
// shows the security empty page; a search that finds nothing shows the no-results
// placeholder. The toolbar holds the switch that shows hidden recommendations.
//
// The actions: each row's swipe buttons (delete, hide or unhide), the context menu of the row
// or of the selection it belongs to (hide or unhide, delete), and the list's "Delete"
// accessibility action for the selection. Deleting always goes through the confirmation the
// model holds for the list; confirming deletes the accounts and empties the selection.
//
// A view value; build and evaluate it on the main queue. Every change goes through the model.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXItem.h"
#include "Outside/UI/UI.h"

class VXAppSecurityRecommendationsModel;

struct VXAppSecurityRecommendationsList {
    using AccountIDs = std::set<std::string>;
    std::shared_ptr<VXAppSecurityRecommendationsModel> model;

    // The swipe buttons of one row: "Delete", then "Hide" or, for a hidden one, "Unhide".
    std::vector<outside::ui::Element> recommendationSwipeActions(const VXSecurityRecommendation& recommendation) const;
    // The menu of the rows it is opened on: for one row the manual change on the website and
    // the debug "Allow Automatic Password Fix"; hide or unhide; "Delete".
    std::vector<outside::ui::Element> recommendationContextMenu(const AccountIDs& ids) const;
    // Asks to delete the selected rows' accounts.
    void deleteSelection() const;
    // Deletes the accounts among the confirmed items and empties the selection.
    void deleteConfirmedItems(std::vector<VXItem> items) const;
    // The accounts of the recommendations under these ids; ids without one are skipped.
    std::vector<VXAccount> recommendationAccounts(const AccountIDs& ids) const;
    // Lets automatic upgrades change the row's saved account again, on a later turn.
    void allowAutomaticPasswordFix(const VXSecurityRecommendation& recommendation) const;

    // The explanation above the rows, by whether breach detection is on.
    static std::string monitoringText(bool breachDetectionEnabled);
    static std::string subtitleText(std::size_t listed, std::size_t selected, bool showsHidden, std::size_t listedHidden);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppSecurityRecommendationsList&, const VXAppSecurityRecommendationsList&) = default;
};
