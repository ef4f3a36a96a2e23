// An element drawn into a bitmap, as the renderer in this process draws it: at the element's
// own size, `scale` pixels a point, on a clear background. The renderer registers its drawing
// when its library loads; in a process without one (nothing is drawn there) there is no image.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>

#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

using ImageRendering = std::function<std::optional<BitmapImage>(const Element&, double scale, const EnvironmentValues&)>;

// Replaces the process's drawing (none removes it).
void setImageRendering(ImageRendering rendering);
// None without a renderer, for a scale that is not positive, or for an element of no size.
std::optional<BitmapImage> renderImage(const Element& element, double scale, const EnvironmentValues& environment = {});

}  // namespace outside::ui
