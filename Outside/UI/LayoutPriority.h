// Which views of a stack give way first when the stack has less room than its views want: a
// view of a higher layout priority than its siblings keeps its ideal width while those of a
// lower one narrow (the "layoutPriority" hint; 0 for a view that sets none).
#pragma once

#include "Outside/UI/Element.h"

namespace outside::ui {

inline Element layoutPriority(Element view, double priority) { return view.style("layoutPriority", priority); }

}  // namespace outside::ui
