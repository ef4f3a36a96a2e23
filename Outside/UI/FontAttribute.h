// A font carried as an attribute of an attributed string's run: the attribute "font" holds
// the font's text style, weight and fixed size as a value, and reads back as the same font.
// Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

inline constexpr std::string_view kFontAttributeName = "font";

// {"textStyle": the style's name, "weight": the weight's name, "size": the fixed size (0: the
// style's), "monospaced": whether monospaced, and "continuousWeight" where the font has one}.
Value fontAttributeValue(const Font& font);
// None for a value that names no style or weight of a font.
std::optional<Font> fontFromAttributeValue(const Value& value);

}  // namespace outside::ui
