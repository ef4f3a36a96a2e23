#include "Lockwell/Sidebar/VXChicletBackground.h"

using namespace outside::ui;

Element VXChicletBackground(Element symbol, Color color, double width, double height, double cornerRadius) {
    Element shape = ZStack({})
                        .style("fill", color)
                        .style("fillGradient", true)
                        .style("cornerRadius", cornerRadius)
                        .style("cornerStyle", std::string("continuous"));
    return symbol.foregroundStyle(Color{Color::Kind::white, 0})
        .frame(width, height)
        .background(std::move(shape))
        .style("chicletColor", color)
        .accessibilityIdentifier("Chiclet");
}
