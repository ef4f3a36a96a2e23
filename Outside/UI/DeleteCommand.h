// The platform's Delete command for a view: the Edit menu's "Delete" and the Delete key, each
// while the view, or a view inside it, has the keyboard focus. The innermost view around the
// focus that has an action takes the command; a text or password field with the focus keeps
// the key for its own text, and the menu's item then runs nothing. A view without an action
// offers no Delete handling: the command is not available for it.
//
// The view publishes its action as a focused value (`deleteCommandFocusedValueKey`): the
// host's menu bar reads it through the focused window as it reads any other, and the
// renderer's Delete key asks the same chain. The headless inspector's `shortcut` with the
// Delete key ("delete", no modifiers) that no control carries runs the command too.
//
// Main queue only.
#pragma once

#include <functional>

#include "Outside/UI/Element.h"

namespace outside::ui {

class Node;
class ViewGraph;

inline constexpr const char* deleteCommandFocusedValueKey = "deleteCommand";

// `content` with its Delete command set to `action`; no action leaves it unchanged.
Element onDeleteCommand(Element content, std::function<void()> action);

// The Delete command `node` itself publishes; none when it publishes none.
std::function<void()> deleteCommandOf(const Node& node);
// The Delete command that the focus of `graph` reaches now; none without focus, while a text
// or password field has it, or when no view around it has one.
std::function<void()> focusedDeleteCommand(const ViewGraph& graph);
// Whether a Delete command is published where the focus of `graph` (or of its focus source)
// is; records the read for `reader`, so that the reader is evaluated again when that changes.
bool deleteCommandIsPublished(ViewGraph& graph, Node& reader);

}  // namespace outside::ui
