// The desktop's preferred fonts of the text styles: the body style at the desktop's body text
// size (the size the person chose for text), the other styles in their fixed proportion to it,
// as the renderer draws a font given by its style. The desktop's renderer sets the body size
// when it starts; 13 points until one does (a process that draws nothing). Every read takes the
// size set at that moment. Thread-safe.
#pragma once

#include "Outside/UI/Style.h"

namespace outside::ui {

// The point size of the preferred font of `style` now.
double preferredFontPointSize(Font::Style style);
// The desktop's body text size in points; a size of 0 or less restores the default.
void setPreferredBodyFontPointSize(double pointSize);

}  // namespace outside::ui
