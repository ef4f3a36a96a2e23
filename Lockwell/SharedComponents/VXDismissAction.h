// The password manager's dismiss action: what a view calls to close itself. It wraps the
// environment's own dismiss action with an optional override; while an ancestor has put an
// override in the environment, calling it runs the override instead (and only that). With
// no override, one call is one call of the environment's dismiss action. The entry that
// holds an override (named "vxOverrideDismissAction") is private to this unit and nothing in
// the system writes it, so every call reaches the environment's dismiss action.
//
// Read it with vxDismiss(cx) where the environment's dismiss would be read. Main queue only.
#pragma once

#include <functional>
#include <optional>

#include "Outside/UI/UI.h"

struct VXOverrideDismissAction {
    std::function<void()> onDismiss;
};

struct VXDismissAction {
    outside::ui::DismissAction dismissAction;
    std::optional<VXOverrideDismissAction> overrideDismissAction;

    void operator()() const;
};

// A new value from the environment of the reading view.
VXDismissAction vxDismiss(outside::ui::Context& cx);
