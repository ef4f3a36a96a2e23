// The toolbar control of the detail column that recovers the accounts selected in a recently
// deleted list: a "Recover" menu (to their groups, or into the personal list and no longer
// shared) when the selection can go back to its groups, else a "Recover" button that
// recovers them where they were. Disabled while nothing of the list is selected. The
// "Recover and Stop Sharing" confirmation and the failure alert are the list's, shown for the
// same model.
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
