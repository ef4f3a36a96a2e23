// Whether the user is pressing a control: true while the mouse button (or a finger) is held
// down on it, false once it is released, whether or not the release clicked it. A view learns
// of it with onPressingChanged; the renderer reports it from its buttons and from its menus'
// labels, and tests through setPressing. Every report reaches the view, also one that repeats the state; the view keeps
// the state and compares.
//
// Main queue only.
#pragma once

#include <functional>

#include "Outside/UI/Element.h"

namespace outside::ui {

class NodeRef;

// `control` with `action` called whenever its pressed state changes.
Element onPressingChanged(Element control, std::function<void(bool isPressed)> action);

// Reports that the user pressed (true) or released (false) the control `node` (or the control
// it is inside). False, and nothing reported, when the node is gone, hidden or disabled (a
// release is still reported then, so no press is left hanging) or nothing inside observes
// its pressed state. The graph is brought up to date by its next update.
bool setPressing(const NodeRef& node, bool isPressed);

}  // namespace outside::ui
