#include "Lockwell/Sidebar/VXChicletBackground.h"

using namespace outside::ui;

namespace {

// The tile behind the content; reached through chicletBackground only.
struct VXChicletBackgroundModifier {
    Color color;
    outside::imaging::Size size;
    double cornerRadius = 0;
    Element content;

    Element body(Context&) const {
        // The tile is never smaller than the size and otherwise takes the room it is offered.
        Frame atLeast;
        atLeast.minWidth = size.width;
        atLeast.minHeight = size.height;
        Element tile = ZStack({})
                           .style("fill", color)
                           .style("fillGradient", true)
                           .style("cornerRadius", cornerRadius)
                           .style("cornerStyle", std::string("continuous"))
                           .frame(atLeast)
                           .accessibilityIdentifier("ChicletTile");
        return ZStack({std::move(tile), content.foregroundStyle(Color{Color::Kind::white, 0})})
            .style("chicletColor", color)
            .accessibilityIdentifier("Chiclet");
    }
};

}  // namespace

Element chicletBackground(Element view, Color color, outside::imaging::Size size, double cornerRadius) {
    return Element(VXChicletBackgroundModifier{color, size, cornerRadius, std::move(view)});
}
