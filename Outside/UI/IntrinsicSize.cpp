/*
 * Holds two replaceable measuring functions, one for unconstrained sizes and one for proposed
 * sizes, and answers nullopt while the one asked for is not installed.
 */
#include "Outside/UI/IntrinsicSize.h"

namespace outside::ui {

namespace {

// Built on first call, so a library registering its measure during its own loading does not depend
// on the order of static initialisation.
IntrinsicSizeMeasure& measure() {
    static IntrinsicSizeMeasure installed;
    return installed;
}

FittingSizeMeasure& fittingMeasure() {
    static FittingSizeMeasure installed;
    return installed;
}

}  // namespace

void setFittingSizeMeasure(FittingSizeMeasure m) { fittingMeasure() = std::move(m); }

std::optional<LayoutSize> sizeThatFits(const Element& element, const ProposedViewSize& proposal, const EnvironmentValues& environment) {
    if (!fittingMeasure()) return std::nullopt;
    return fittingMeasure()(element, proposal, environment);
}

void setIntrinsicSizeMeasure(IntrinsicSizeMeasure m) { measure() = std::move(m); }

std::optional<LayoutSize> intrinsicContentSize(const Element& element, const EnvironmentValues& environment) {
    if (!measure()) return std::nullopt;
    return measure()(element, environment);
}

}  // namespace outside::ui
