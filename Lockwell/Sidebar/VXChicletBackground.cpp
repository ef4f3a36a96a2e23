#include "Lockwell/Sidebar/VXChicletBackground.h"

using namespace outside::ui;

Element VXChicletBackground(Element symbol, Color color, double width, double height, double cornerRadius) {
    // The tile is never smaller than the size and otherwise takes the room it is offered.
    Frame atLeast;
    atLeast.minWidth = width;
    atLeast.minHeight = height;
    Element tile = ZStack({})
                       .style("fill", color)
                       .style("fillGradient", true)
                       .style("cornerRadius", cornerRadius)
                       .style("cornerStyle", std::string("continuous"))
                       .frame(atLeast)
                       .accessibilityIdentifier("ChicletTile");
    return ZStack({std::move(tile), symbol.foregroundStyle(Color{Color::Kind::white, 0})})
        .style("chicletColor", color)
        .accessibilityIdentifier("Chiclet");
}
