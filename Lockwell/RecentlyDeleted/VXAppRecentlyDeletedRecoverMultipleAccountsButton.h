// The toolbar control that recovers the accounts selected in a recently deleted list, to the
// places they were deleted from. Disabled while nothing of the list is selected.
//
// A plain view value; main queue. The recovery runs in the account store and is not awaited.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXRecentlyDeletedAccountsViewModel;

struct VXAppRecentlyDeletedRecoverMultipleAccountsButton {
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> model;

    bool operator==(const VXAppRecentlyDeletedRecoverMultipleAccountsButton&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
