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

    // Whether the recommendations of these accounts are hidden, counting only those that
    // still carry their password warning (resolved ones are skipped): none when there is no
    // such recommendation, true when every one is hidden, false otherwise. The accounts come
    // from the dependency store's account store.
    std::optional<bool> areRecommendationsHidden(const AccountIDs& accountIDs) const;
    // Marks the recommendations of these accounts hidden (or no longer hidden) through the
    // account store; `done` runs once the store has written them.
    void hideRecommendations(const AccountIDs& accountIDs, std::function<void()> done = {});
    void unhideRecommendations(const AccountIDs& accountIDs);

private:
    VXAppSecurityRecommendationsModel() = default;
};
