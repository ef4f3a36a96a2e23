// The direction the interface is laid out in, as the environment tells views ("layoutDirection",
// left to right unless a host sets it): views that turn a symbol toward the reading direction
// read it. A plain value; main queue like the environment.
#pragma once

#include "Outside/UI/Environment.h"

namespace outside::ui {

enum class LayoutDirection { leftToRight, rightToLeft };

namespace env {
inline const EnvironmentKey<LayoutDirection> layoutDirection{"layoutDirection", LayoutDirection::leftToRight};
}  // namespace env

}  // namespace outside::ui
