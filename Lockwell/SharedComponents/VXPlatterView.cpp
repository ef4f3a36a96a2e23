#include "Lockwell/SharedComponents/VXPlatterView.h"

using namespace outside::ui;

Color VXPlatterView::fill() { return Color::hierarchicalQuaternary(); }

Element VXPlatterView::body(Context&) const {
    const double inset = platterHorizontalPadding.value_or(defaultPlatterHorizontalPadding);
    const EdgeInsets insets = contentInsets.value_or(EdgeInsets{});
    // The content's own 5 points at its sides and the insets, as one padding (the renderer
    // keeps a view's margins as one set); the platter is the row's background, drawn by the
    // list behind the whole row and short of its sides by the inset.
    return content.padding(EdgeInsets{insets.top, insets.leading + 5, insets.bottom, insets.trailing + 5})
        .listRowBackground(ListRowBackground{fill(), cornerRadius, true, inset, inset})
        .style("selectionDisabled", true)
        .style("listRowSeparator", std::string("hidden"))
        .accessibilityIdentifier("Platter");
}
