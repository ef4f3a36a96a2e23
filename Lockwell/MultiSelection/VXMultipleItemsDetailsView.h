// The detail column for a selection that may mix accounts and Wi-Fi networks: the details of
// the one account (as embedded details), the one network, a summary of several items with a
// delete button, or an empty page that keeps the toolbar's layout.
//
// A plain view value; main queue. The delete confirmation lives in the model.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXMultipleItemsDetailsModel;

struct VXMultipleItemsDetailsView {
    std::shared_ptr<VXMultipleItemsDetailsModel> model;

    bool operator==(const VXMultipleItemsDetailsView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
