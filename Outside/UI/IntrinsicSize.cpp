#include "Outside/UI/IntrinsicSize.h"

namespace outside::ui {

namespace {

IntrinsicSizeMeasure& measure() {
    static IntrinsicSizeMeasure installed;
    return installed;
}

}  // namespace

void setIntrinsicSizeMeasure(IntrinsicSizeMeasure m) { measure() = std::move(m); }

std::optional<LayoutSize> intrinsicContentSize(const Element& element, const EnvironmentValues& environment) {
    if (!measure()) return std::nullopt;
    return measure()(element, environment);
}

}  // namespace outside::ui
