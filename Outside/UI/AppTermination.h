// Whether content on the screen keeps the application from quitting. A presentation (a sheet,
// a window's content) that must not be cut short says so with
// `presentationPreventsAppTermination(content, true)`: while it is shown, quitting does
// nothing and the app goes on. Content marked false, like unmarked content, lets the quit go
// ahead; a view that is often shown over others says so explicitly to make plain that it
// never holds the app.
//
// Hosts ask `preventsAppTermination` before they quit (AppHost does for its windows), ahead of
// any dismissal confirmation. Main queue only.
#pragma once

#include "Outside/UI/Element.h"

namespace outside::ui {

class Node;

Element presentationPreventsAppTermination(Element content, bool prevents);

// True when content under `root` is marked as keeping the application from quitting.
bool preventsAppTermination(const Node& root);

}  // namespace outside::ui
