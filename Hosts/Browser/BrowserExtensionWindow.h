// The desktop window in which the browser shows a generated extension view of its own (the
// Extension Assistant): once its window group has opened it, the window is kept when the person
// closes it (the host decides its lifetime), floats over the browser's windows, takes its
// view's own size and stands in the middle of its screen, in front.
//
// Main queue only.
#pragma once

class QWidget;

namespace lumora::browser {

void showAsExtensionWindow(QWidget* window);

}  // namespace lumora::browser
