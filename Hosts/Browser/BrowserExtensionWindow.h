// The desktop window in which the browser shows a generated extension view of its own (the
// Extension Assistant, KRTVimbleExtensionsWindow): once its window group has opened it, the
// window takes the group's style (made 440 by 440 points, kept when the person closes it, the
// host deciding its lifetime, floating over the browser's windows), then its view's own size,
// and stands in the middle of its screen, in front.
//
// Main queue only.
#pragma once

#include "Outside/UI/WindowStyle.h"

class QWidget;

namespace lumora::browser {

void showAsExtensionWindow(QWidget* window, const outside::ui::WindowStyle& style);

}  // namespace lumora::browser
