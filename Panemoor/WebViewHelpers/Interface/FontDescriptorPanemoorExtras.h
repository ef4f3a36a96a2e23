// The toolkit's preferred font for a text style: the style itself, at the size and weight the
// toolkit gives that style (no fixed size, no options). Pure; thread-safe.
#pragma once

#include "Outside/UI/Style.h"

inline outside::ui::Font lumora_preferredFontDescriptorWithTextStyle(outside::ui::Font::Style style) {
    outside::ui::Font font;
    font.style = style;
    return font;
}
