// A WindowStyle (Outside/UI/WindowStyle.h) given to a Qt window: its content size, the window
// manager's hints for its style mask (a title bar with only the buttons the mask has, none
// without `titled`) and level (kept above other windows while floating), and whether it is
// deleted when closed. What the window system has no hint for (a hidden title, a transparent
// title bar, content under the title bar) is left out.
//
// Qt's GUI thread only.
#pragma once

#include "Outside/UI/WindowStyle.h"

class QWidget;

namespace outside::ui::qt {

// Applies `style` to a top-level window: a window already made gets the hints on its native
// window (`windowHandle()`), one not made yet on the widget.
void applyWindowStyle(QWidget* window, const WindowStyle& style);

}  // namespace outside::ui::qt
