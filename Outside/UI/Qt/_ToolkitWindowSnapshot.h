// The toolkit's view of a shown window (ToolkitWindow.h), taken from its widgets as they are
// laid out now: the content view stands for `content` (the window's content area), each visible
// child widget for a view with its geometry (y turned to grow upwards), and a scroll area for a
// scroll view whose document view is as high as what it scrolls. The desktop's coordinates are
// Qt's global ones with y measured upwards from the bottom of the primary screen. A window that
// is not shown is on no screen. Qt's GUI thread only.
#pragma once

#include <memory>

#include "Outside/UI/ToolkitWindow.h"

class QWidget;

namespace outside::ui::qt {

std::shared_ptr<const ToolkitWindow> toolkitWindowOf(const QWidget* window, const QWidget* content);

}  // namespace outside::ui::qt
