/*
 * Compares the icon's static functions for size, corner radius, symbol and colour with tables of
 * expected values, then builds the icon in an Inspector to see what it shows. The first two tests
 * need no environment, since the functions take everything they use as arguments. The last one
 * builds the view once for each colour scheme, with the default set before the build.
 */
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Placement = VXAccountIcon::Placement;

TEST(DiskwardRecoveryKeyIcon, SizeAndCornersFollowThePlacement) {
    struct Case {
        Placement placement;
        bool vitrelle;
        double size, radius;
    };
    const Case cases[] = {
        {Placement::accountRow, false, 30, 6},
        {Placement::accountRow, true, 30, 6},
        {Placement::accountHeader, false, 56, 11.2},
        {Placement::accountHeader, true, 60, 12},
        {Placement::zadoDiroverozDetail, true, 48, 9.6},
    };
    for (const auto& c : cases) {
        const double size = VXDiskwardRecoveryKeyIcon::size(c.placement, c.vitrelle);
        EXPECT_EQ(size, c.size);
        // The radius follows from the size alone, not from the placement, and is a fifth of it: 30
        // gives 6, 56 gives 11.2, 48 gives 9.6.
        EXPECT_DOUBLE_EQ(VXDiskwardRecoveryKeyIcon::cornerRadius(size), c.radius);
    }
}

TEST(DiskwardRecoveryKeyIcon, AnUnknownModelShowsTheLaptopSymbol) {
    EXPECT_EQ(VXDiskwardRecoveryKeyIcon::symbolName("com.zantic.computer.desktop"), "desktopcomputer");
    // An empty name, an unknown ending, a foreign type and the bare prefix with nothing after its
    // dot fall back alike.
    for (const char* unknown : {"", "com.zantic.computer.toaster", "public.data", "com.zantic.computer."})
        EXPECT_EQ(VXDiskwardRecoveryKeyIcon::symbolName(unknown), "halvobook") << unknown;
}

TEST(DiskwardRecoveryKeyIcon, TheDarkSchemeHasADarkerSquareAndSymbol) {
    struct Case {
        ColorScheme scheme;
        std::uint8_t square, symbol;
    };
    // The components are Display P3 ones, not sRGB.
    for (const auto& c : {Case{ColorScheme::light, 230, 172}, Case{ColorScheme::dark, 57, 107}}) {
        vx_defaults()->setBool(true, "KRTVitrelleEnabled");
        Inspector ui(Element(VXDiskwardRecoveryKeyIcon{"", Placement::accountHeader}), EnvironmentValues().with(env::colorScheme, c.scheme));
        auto icon = ui.byId("DiskwardRecoveryKeyIcon");
        ASSERT_TRUE(icon.exists());
        const auto* fill = icon.style("fill").get<Color>();
        // Null when the style holds no Color, so this must hold before the pointer is read.
        ASSERT_TRUE(fill);
        EXPECT_EQ(*fill, Color::displayP3(c.square, c.square, c.square));
        auto symbol = ui.byKind(Kind::image);
        EXPECT_EQ(symbol.symbol(), "halvobook");
        EXPECT_EQ(VXDiskwardRecoveryKeyIcon::symbolColor(c.scheme), Color::displayP3(c.symbol, c.symbol, c.symbol));
        vx_defaults()->removeObject("KRTVitrelleEnabled");
    }
}
