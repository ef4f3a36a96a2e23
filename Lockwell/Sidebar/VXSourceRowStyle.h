// Which list a sidebar row is drawn in: a navigation list (the compact layout) or the
// sidebar's source list. Read from the environment as `sourceRowStyle` (key `VXSourceRowStyleKey`); unset: a
// navigation list.
#pragma once

#include "Outside/UI/Environment.h"

enum class VXSourceRowStyle { navigationList = 0, sourceList = 1 };

// The key, and the value's name as its readers use it.
inline const outside::ui::EnvironmentKey<VXSourceRowStyle> VXSourceRowStyleKey{"sourceRowStyle", VXSourceRowStyle::navigationList};
inline const outside::ui::EnvironmentKey<VXSourceRowStyle>& sourceRowStyle = VXSourceRowStyleKey;
