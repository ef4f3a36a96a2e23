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

// The size an element takes within a proposed size, as the renderer lays it out: no wider than
// a proposed width (a wrapping text breaks its lines for it and grows taller) and no taller than
// a proposed height. An unspecified length is the intrinsic one. Unknown without a renderer.
using FittingSizeMeasure = std::function<std::optional<LayoutSize>(const Element&, const ProposedViewSize&, const EnvironmentValues&)>;

// Replaces the process's fitting measure (none removes it).
void setFittingSizeMeasure(FittingSizeMeasure measure);
std::optional<LayoutSize> sizeThatFits(const Element& element, const ProposedViewSize& proposal, const EnvironmentValues& environment = {});

}  // namespace outside::ui
