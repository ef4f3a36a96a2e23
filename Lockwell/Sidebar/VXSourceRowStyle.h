// Which list a sidebar row is drawn in: a navigation list (the compact layout) or the
// sidebar's source list. Read from the environment as `sourceRowStyle`.
#pragma once

#include "Outside/UI/Environment.h"

enum class VXSourceRowStyle { navigationList = 0, sourceList = 1 };

inline const outside::ui::EnvironmentKey<VXSourceRowStyle> sourceRowStyle{"sourceRowStyle", VXSourceRowStyle::navigationList};
