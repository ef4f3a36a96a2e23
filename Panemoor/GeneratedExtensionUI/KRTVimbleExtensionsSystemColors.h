// The system's neutral fills and its separator line as the generated extension views name
// them: the toolkit's dynamic colours, which follow the appearance the view is drawn in.
#pragma once

#include "Outside/UI/UI.h"

namespace KRTVimbleExtensionsSystemColors {
inline outside::ui::Color secondaryFill() { return outside::ui::Color::secondarySystemFill(); }
inline outside::ui::Color tertiaryFill() { return outside::ui::Color::tertiarySystemFill(); }
inline outside::ui::Color quaternaryFill() { return outside::ui::Color::quaternarySystemFill(); }
inline outside::ui::Color quinaryFill() { return outside::ui::Color::quinarySystemFill(); }
inline outside::ui::Color separator() { return outside::ui::Color::separator(); }
}  // namespace KRTVimbleExtensionsSystemColors
