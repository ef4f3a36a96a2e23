// The size an element's content takes when nothing constrains it (its intrinsic content size),
// as the renderer in this process lays it out. The renderer registers its measure when its
// library loads; in a process without one (nothing is drawn there) the size is unknown.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>

#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/Layout.h"

namespace outside::ui {

using IntrinsicSizeMeasure = std::function<std::optional<LayoutSize>(const Element&, const EnvironmentValues&)>;

// Replaces the process's measure (none removes it).
void setIntrinsicSizeMeasure(IntrinsicSizeMeasure measure);
std::optional<LayoutSize> intrinsicContentSize(const Element& element, const EnvironmentValues& environment = {});

}  // namespace outside::ui
