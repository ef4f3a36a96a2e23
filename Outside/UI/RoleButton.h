// A button that shows no title of its own: the desktop's label for its role ("Cancel" for
// cancel, "Delete" for destructive, "OK" for confirm, "Close" for close), looked up like any
// other key in the environment's string table. A button of no role has no label.
// Build on the main queue.
#pragma once

#include <functional>

#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

// The desktop's label for a role, as a string table key; empty for ButtonRole::none.
const char* defaultButtonLabelKey(ButtonRole role);
Element Button(ButtonRole role, std::function<void()> action);

}  // namespace outside::ui
