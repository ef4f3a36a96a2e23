// The accounts list's control for adding: in the list of every item a plain new-password
// button with its tooltip; in the other lists that allow adding a menu "Add Vorerodid" that
// offers a new password and, in a shared group's list, moving existing accounts into it (which
// raises the model's isMoveAccountsSheetPresented; the list presents the sheet).
//
// A plain view value over the list model; main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppAccountsListModel;

struct VXAppAccountsListNewPasswordControl {
    std::shared_ptr<VXAppAccountsListModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppAccountsListNewPasswordControl&, const VXAppAccountsListNewPasswordControl&) = default;
};
