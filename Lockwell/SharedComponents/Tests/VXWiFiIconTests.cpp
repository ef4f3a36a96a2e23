// The Wi-Fi tile: its symbol by the kind of network, its colours by the joined state and the
// appearance it is drawn in.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

TEST(WiFiIcon, DrawsTheSymbolOfItsKindInTheColoursOfItsStateAndAppearance) {
    VXWiFiNetwork hotspot;
    hotspot.isPersonalHotspot = true;
    struct Case {
        const char* name;
        std::optional<VXWiFiNetwork> network;
        bool active;
        ColorScheme scheme;
        const char* symbol;
        std::uint32_t plate, glyph;
    } cases[] = {
        {"active, light", VXWiFiNetwork{}, true, ColorScheme::light, "wifi", 0x61ADD8, 0xFFFFFF},
        {"active, dark", VXWiFiNetwork{}, true, ColorScheme::dark, "wifi", 0x61ADD8, 0xFFFFFF},
        {"inactive, light", VXWiFiNetwork{}, false, ColorScheme::light, "wifi", 0xE6E6E6, 0xACACAC},
        {"inactive, dark", VXWiFiNetwork{}, false, ColorScheme::dark, "wifi", 0x393939, 0x6B6B6B},
        {"hotspot", hotspot, false, ColorScheme::light, "personalhotspot", 0xE6E6E6, 0xACACAC},
        {"no network", std::nullopt, false, ColorScheme::light, "wifi", 0xE6E6E6, 0xACACAC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(Element(VXWiFiIcon{{11.2, 56, 56, 32}, c.network, c.active}).environment(env::colorScheme, c.scheme));
        auto icon = ui.byId("WiFiIcon");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon.symbol(), c.symbol);
        const auto* plate = icon.style("fill").get<Color>();
        ASSERT_TRUE(plate);
        EXPECT_EQ(*plate, Color::rgb(c.plate));
        EXPECT_EQ(VXWiFiIcon::symbolColor(c.active, c.scheme), Color::rgb(c.glyph));
    }
}

}  // namespace
