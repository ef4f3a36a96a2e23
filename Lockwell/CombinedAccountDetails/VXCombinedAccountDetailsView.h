// The details of one ordinary account: its title, user name, password (hidden until the
// pointer rests on it), verification code, websites and notes, shown read-only and, in edit
// mode, as fields bound to the model's edit values; with Edit, Cancel and Save controls in
// the toolbar. The model is published to the window as its focused object, so menu commands
// and field rows find the details in front.
//
// A plain view value; main queue. The view keeps no account data of its own; passwords are
// only shown, copied (marked sensitive) or edited, never logged.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXCombinedAccountDetailsModel;

struct VXCombinedAccountDetailsView {
    std::shared_ptr<VXCombinedAccountDetailsModel> model;

    bool operator==(const VXCombinedAccountDetailsView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
