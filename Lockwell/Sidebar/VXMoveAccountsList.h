// The sheet that moves the accounts the person ticks into one shared group, or back into My
// Vorerodid when the group is absent: a header, a search field, one section per listed group
// of rows (a toggle, the account's row, a warning symbol for a reused password), "Move", the
// cancel button ("Cancel", or "Not Now" while onboarding) and the number selected. "Move"
// either starts the move and calls `actionPerformed`, or raises one of the model's two
// confirmations, whose "Continue" moves and calls it; the move runs on after the sheet closed
// and its failure raises "Unable to Move" while the sheet shows. The model is made on the
// sheet's first evaluation and kept while it shows.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <optional>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

struct VXMoveAccountsList {
    enum class Context { onboarding, default_ };

    std::optional<VXSharingGroup> group;
    Context context = Context::default_;
    std::function<void()> actionPerformed;
    // The sheet's state "storage" holds one Storage box of the list model: empty when the
    // sheet is made, filled on its first evaluation and kept while the sheet shows.

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    template <class T>
    struct Storage {
        std::optional<T> value;
    };
};
