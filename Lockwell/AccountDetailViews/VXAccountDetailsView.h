// Shows one account's details without the caller knowing how they are built: it makes the
// account's editing model and keeps it while it is handed an equal account, so uncommitted
// edits survive redraws; an account that compares unequal (even with the same identifier)
// starts over with a fresh model.
//
// A value; main queue.
#pragma once

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXAccountDetailsView {
    VXAccount account;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
