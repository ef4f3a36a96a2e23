// The model of the verification codes list: the one selected account, reported to the owner
// through the settable selectionUpdated closure with (old, new) after every real change.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Observable.h"

class VXVerificationCodesListModel : public std::enable_shared_from_this<VXVerificationCodesListModel> {
public:
    using AccountID = std::optional<std::string>;

    static std::shared_ptr<VXVerificationCodesListModel> make();

    outside::Observable<std::string> searchText;
    outside::Observable<AccountID> selectedAccountID;
    std::function<void(const AccountID& oldValue, const AccountID& newValue)> selectionUpdated = [](const AccountID&, const AccountID&) {};

private:
    VXVerificationCodesListModel() = default;
};
