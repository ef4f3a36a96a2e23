// The Wi-Fi tile: its symbol by the kind of network, its colours by the joined state and the
// appearance it is drawn in.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// The network picks the symbol, and a missing one falls back to the ordinary Wi-Fi symbol. The
// joined state picks the colours, and the appearance matters only while inactive: the active plate
// is the same in light and dark.
TEST(WiFiIcon, DrawsTheSymbolOfItsKindInTheColoursOfItsStateAndAppearance) {
    // Differs from a default network in this flag alone, so the changed symbol can only come from
    // it.
    VXWiFiNetwork hotspot;
    hotspot.isPersonalHotspot = true;
    struct Case {
        const char* name;
        std::optional<VXWiFiNetwork> network;
        bool active;
        ColorScheme scheme;
        const char* symbol;
        Color plate, glyph;
    } cases[] = {
        {"active, light", VXWiFiNetwork{}, true, ColorScheme::light, "wifi", Color::displayP3(97, 173, 216), Color::displayP3(255, 255, 255)},
        {"active, dark", VXWiFiNetwork{}, true, ColorScheme::dark, "wifi", Color::displayP3(97, 173, 216), Color::displayP3(255, 255, 255)},
        {"inactive, light", VXWiFiNetwork{}, false, ColorScheme::light, "wifi", Color::displayP3(230, 230, 230), Color::displayP3(172, 172, 172)},
        {"inactive, dark", VXWiFiNetwork{}, false, ColorScheme::dark, "wifi", Color::displayP3(57, 57, 57), Color::displayP3(107, 107, 107)},
        {"hotspot", hotspot, false, ColorScheme::light, "personalhotspot", Color::displayP3(230, 230, 230), Color::displayP3(172, 172, 172)},
        {"no network", std::nullopt, false, ColorScheme::light, "wifi", Color::displayP3(230, 230, 230), Color::displayP3(172, 172, 172)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scheme is set on the element around the icon, so the icon has to read it from its
        // environment.
        Inspector ui(Element(VXWiFiIcon{{11.2, {56, 56}, 32}, c.network, c.active}).environment(env::colorScheme, c.scheme));
        auto icon = ui.byId("WiFiIcon");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon.symbol(), c.symbol);
        // Null when the style is missing or holds another type, so it is checked before being
        // dereferenced.
        const auto* plate = icon.style("fill").get<Color>();
        ASSERT_TRUE(plate);
        EXPECT_EQ(*plate, c.plate);
        // The plate is a rounded rectangle with smooth corners, framed to the metrics' size.
        ASSERT_TRUE(icon.style("continuousCorners").get<bool>());
        EXPECT_TRUE(*icon.style("continuousCorners").get<bool>());
        ASSERT_TRUE(icon.style("cornerRadius").get<double>());
        EXPECT_EQ(*icon.style("cornerRadius").get<double>(), 11.2);
        // The glyph's colour is checked through the function that chooses it, not on the drawn
        // node, unlike the plate's.
        EXPECT_EQ(VXWiFiIcon::symbolColor(c.active, c.scheme), c.glyph);
    }
}

}  // namespace
