// Colours a bundle keeps by name, with a variant per appearance: the resource
// "<name>.colorset" of the bundle, a JSON object whose "any" member is the colour and whose
// optional "dark" member is its dark-appearance variant, each "#RRGGBB" or "#RRGGBBAA" in sRGB:
//
//   {"any": "#000000", "dark": "#1C1C1E"}
//
// Reads the file at each call. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/Bundle.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

// The colour of that name in the appearance (the "any" colour when there is no dark variant);
// nothing when the bundle has no such colour or its file does not read as one.
std::optional<Color> namedColor(const Bundle& bundle, std::string_view name, ColorScheme scheme);

}  // namespace outside::ui
