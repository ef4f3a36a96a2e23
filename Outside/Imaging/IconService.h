// The desktop's icons by type identifier: the icon the desktop's icon theme draws for a kind of
// thing, as an SVG image. The themes are looked for under "icons" in each folder of
// $XDG_DATA_DIRS (read on every call; "/usr/local/share:/usr/share" when unset), Adwaita first,
// then hicolor. Thread-safe.
#pragma once

#include <string_view>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

// A privacy graphic: the shield the desktop shows for protected things.
inline constexpr std::string_view kGraphicIconPrivacyType = "com.zantic.graphic-icon.privacy";

// None for a type the service draws no icon for, or when no theme has its icon.
ImagePtr iconForType(std::string_view typeIdentifier);

}  // namespace outside::imaging
