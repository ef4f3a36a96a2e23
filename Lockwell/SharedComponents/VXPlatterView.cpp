#include "Lockwell/SharedComponents/VXPlatterView.h"

using namespace outside::ui;

Color VXPlatterView::fill() { return Color::hierarchicalQuaternary(); }

Element VXPlatterView::body(Context&) const {
    const double inset = platterHorizontalPadding.value_or(defaultPlatterHorizontalPadding);
    const EdgeInsets insets = contentInsets.value_or(EdgeInsets{});
    // The platter is a stack of its own that fills the row's width less its inset and holds the
    // content padded inside it, so the content always stands on the platter. One padding
    // each: the renderer keeps a view's margins as one set.
    Element platter = VStack({content}, std::nullopt, HorizontalAlignment::leading)
                          .padding(EdgeInsets{insets.top, insets.leading + 5, insets.bottom, insets.trailing + 5})
                          .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                          .style("fill", fill())
                          .style("cornerRadius", cornerRadius)
                          .style("cornerStyle", std::string("continuous"))
                          .accessibilityIdentifier("Platter");
    return VStack({std::move(platter)})
        .padding(EdgeInsets{0, inset, 0, inset})
        .style("selectionDisabled", true)
        .style("listRowSeparator", std::string("hidden"));
}
