// The appearance a view is drawn in (light or dark) and the scale of the main screen, as
// environment values: a window's host sets them, views read them. Plain values.
#pragma once

#include <cstdint>
#include <optional>

#include "Outside/UI/Environment.h"

namespace outside::ui {

enum class ColorScheme : std::uint8_t { light, dark };

namespace env {
inline const EnvironmentKey<ColorScheme> colorScheme{"colorScheme", ColorScheme::light};
// Device pixels per point of the main screen; nothing when there is no main screen.
inline const EnvironmentKey<std::optional<double>> mainScreenBackingScaleFactor{"mainScreenBackingScaleFactor", std::nullopt};
}  // namespace env

}  // namespace outside::ui
