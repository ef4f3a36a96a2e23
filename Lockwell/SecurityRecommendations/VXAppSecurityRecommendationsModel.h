// The model of the security recommendations list: the selected accounts, reported to the
// owner through the settable selectionUpdated closure with (old, new) after every real
// change, and whether the automatic upgrades sheet is to be presented.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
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

private:
    VXAppSecurityRecommendationsModel() = default;
};
