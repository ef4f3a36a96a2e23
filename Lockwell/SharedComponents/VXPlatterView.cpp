#include "Lockwell/SharedComponents/VXPlatterView.h"

using namespace outside::ui;

Color VXPlatterView::fill() { return Color::custom(0x8080801a); }

Element VXPlatterView::body(Context&) const {
    const double inset = platterHorizontalPadding.value_or(defaultPlatterHorizontalPadding);
    Element platter = ZStack({})
                          .style("fill", fill())
                          .style("cornerRadius", cornerRadius)
                          .style("cornerStyle", std::string("continuous"))
                          .padding(EdgeInsets{0, inset, 0, inset})
                          .accessibilityIdentifier("Platter");
    return content.padding(EdgeInsets{0, 5, 0, 5})
        .padding(contentInsets.value_or(EdgeInsets{}))
        .background(std::move(platter))
        .style("selectionDisabled", true)
        .style("listRowSeparator", std::string("hidden"));
}
