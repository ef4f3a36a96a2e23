/*
 * Draws a source-list row's label by stacking one or two icon layers in a small square and setting
 * the title beside it. The background prominence in the environment picks the colours and decides
 * whether the glyph is painted on its disc or left as a hole.
 */
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"

using namespace outside::ui;

namespace {

// sRGB gray of the given white level, opaque.
Color gray(double white) {
    // Adding 0.5 before the cast rounds to the nearest level: 0.25 gives 64.25, so 64 and the
    // colour 0x404040, while 0.5 gives 128 and 0x808080. A level above 1 would spill into the
    // neighbouring channel.
    const auto level = static_cast<std::uint32_t>(white * 255 + 0.5);
    return Color::rgb((level << 16) | (level << 8) | level);
}

// A disc of `fill` with the icon's glyph cut out of it: what is behind shows through the glyph.
Element discWithGlyphCutOut(Color fill, const Element& icon) {
    return ZStack({icon.frame(24, 24).style("circleFill", fill).style("glyphCutOut", true)});
}

}  // namespace

Element VXAppSourceListRowLabelStyle::makeBody(Context& cx, const Configuration& configuration) const {
    const bool standard = cx.environment(env::backgroundProminence) == BackgroundProminence::standard;
    const Color white{Color::Kind::white, 0};
    std::vector<Element> layers;
    if (!useChicletIcon) {
        layers.push_back(configuration.icon);
    } else {
        layers.push_back(discWithGlyphCutOut(standard ? gray(0.25) : white, configuration.icon).accessibilityIdentifier("ChicletBase"));
        if (standard) {
            // Here the glyph is painted over a lighter disc, which hides the hole left in the base
            // layer beneath.
            layers.push_back(ZStack({Spacer().style("circleFill", gray(0.5)), configuration.icon.foregroundStyle(white)})
                                 .accessibilityIdentifier("ChicletGlyph"));
        } else {
            layers.push_back(discWithGlyphCutOut(white, configuration.icon).accessibilityIdentifier("ChicletGlyph"));
        }
    }
    Element iconPart = ZStack(std::move(layers))
                           .font(Font::system(13))
                           .frame(24, 24)
                           .style("accessibilityHidden", true)
                           .environment(env::appearsActive, false)
                           .accessibilityIdentifier("SourceListRowIcon");
    return HStack({iconPart, configuration.title}, 8, VerticalAlignment::center).padding(EdgeInsets{1, 0, 1, 0});
}
