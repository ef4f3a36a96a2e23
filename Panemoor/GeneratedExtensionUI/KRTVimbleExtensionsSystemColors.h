// The system's neutral fills and its separator line, as the generated extension views draw them:
// the platform's dynamic fills have no names in this view layer, so they are fixed translucent
// greys here.
#pragma once

#include "Outside/UI/UI.h"

namespace KRTVimbleExtensionsSystemColors {
inline outside::ui::Color secondaryFill() { return outside::ui::Color::custom(0x80808033); }
inline outside::ui::Color tertiaryFill() { return outside::ui::Color::custom(0x8080803d); }
inline outside::ui::Color quaternaryFill() { return outside::ui::Color::custom(0x8080801a); }
inline outside::ui::Color quinaryFill() { return outside::ui::Color::custom(0x80808014); }
inline outside::ui::Color separator() { return outside::ui::Color::custom(0x3c3c434a); }
}  // namespace KRTVimbleExtensionsSystemColors
