// The full details of one account, whichever kind it is: the editable details of an ordinary
// account, or the details of a sign-in service account. It follows its model's
// state and reads the details context and presentation style from its environment.
//
// A plain view value; main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppAccountDetailsModel;

struct VXAppAccountDetailsView {
    std::shared_ptr<VXAppAccountDetailsModel> model;

    bool operator==(const VXAppAccountDetailsView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
