// The intrinsic content size of an element as this renderer lays it out: the element is
// rendered, off screen and never shown, and its widgets' preferred size is the answer. It is
// the measure of every process that loads this library and has a widget application.
#include <algorithm>

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/Qt/_OffScreenRendering.h"

namespace outside::ui::qt {

namespace {

std::optional<LayoutSize> fitting(const Element& element, const ProposedViewSize& proposal, const EnvironmentValues& environment) {
    const OffScreenRendering rendering(element, environment);
    QWidget* root = rendering.root();
    if (!root) return std::nullopt;
    QLayout* layout = root->layout();
    const QSize preferred = root->sizeHint().expandedTo(root->minimumSizeHint());
    double width = std::max(preferred.width(), 0);
    double height = std::max(preferred.height(), 0);
    if (proposal.width) {
        // Within a narrower width a wrapping text breaks its lines there and grows taller.
        const int proposed = std::max(static_cast<int>(*proposal.width), 0);
        width = std::min(width, double(proposed));
        if (root->hasHeightForWidth()) height = std::max(root->heightForWidth(proposed), 0);
        else if (layout && layout->hasHeightForWidth()) height = std::max(layout->totalHeightForWidth(proposed), 0);
    }
    if (proposal.height) height = std::min(height, std::max(*proposal.height, 0.0));
    return LayoutSize{width, height};
}

std::optional<LayoutSize> measure(const Element& element, const EnvironmentValues& environment) {
    return fitting(element, ProposedViewSize::unspecified(), environment);
}

[[maybe_unused]] const bool installed = [] {
    setIntrinsicSizeMeasure(measure);
    setFittingSizeMeasure(fitting);
    return true;
}();

}  // namespace

}  // namespace outside::ui::qt
