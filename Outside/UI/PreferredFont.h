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
// The dynamic type size the desktop's body text size stands for: the one whose body text is
// nearest to it (large at the default size). Every view graph starts from it unless its host
// gives one, so lengths scaled by the type size follow the person's text size as fonts do.
DynamicTypeSize preferredDynamicTypeSize();
// A length of `base` points at the default type size, scaled with the type size `size` as body
// text is (a scaled metric of the body style).
double scaledMetric(double base, DynamicTypeSize size);
// The desktop's body text size in points; a size of 0 or less restores the default.
void setPreferredBodyFontPointSize(double pointSize);

}  // namespace outside::ui
