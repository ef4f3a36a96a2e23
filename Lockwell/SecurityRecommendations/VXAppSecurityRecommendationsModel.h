// The model of the security recommendations list: the selected accounts, reported to the
// owner through the settable selectionUpdated closure with (old, new) after every real
// change, and whether the automatic upgrades sheet is to be presented.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Dispatch/Observable.h"

class VXAppSecurityRecommendationsModel : public std::enable_shared_from_this<VXAppSecurityRecommendationsModel> {
public:
    using AccountIDs = std::set<std::string>;

    static std::shared_ptr<VXAppSecurityRecommendationsModel> make();

    outside::Observable<std::string> searchText;
    outside::Observable<AccountIDs> selectedAccountIDs;
    outside::Observable<bool> shouldPresentAutomaticUpgradesModal{false};
    std::function<void(const AccountIDs& oldValue, const AccountIDs& newValue)> selectionUpdated = [](const AccountIDs&, const AccountIDs&) {};

    // Of the recommendations of these accounts (in the dependency store's account store):
    // none when no account has one, else whether every one found is hidden.
    std::optional<bool> allRecommendationsHidden(const AccountIDs& accountIDs) const;
    // Unhides them at once; nothing when there are none.
    void unhideRecommendations(const AccountIDs& accountIDs);
    // Hides them through the account store; `completion` (main queue) once that has finished,
    // at once when there are none.
    void hideRecommendations(const AccountIDs& accountIDs, std::function<void()> completion);

private:
    VXAppSecurityRecommendationsModel() = default;
};
