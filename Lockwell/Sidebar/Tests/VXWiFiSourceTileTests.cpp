// The Wi-Fi tile of the sidebar, as a view: its title by the device's terminology, its count
// and spinner by the store's loading.
#include <gtest/gtest.h>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/Sidebar/VXWiFiSourceTile.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

// The binding reads and writes `selected` through `this`, so a press on the tile ends up in a
// plain bool that the test can check.
struct WiFiSourceTileTest : WiFiTest {
    bool selected = false;
    Binding<bool> isSelected{[this] { return selected; }, [this](bool v) { selected = v; }};
};

TEST_F(WiFiSourceTileTest, SpinsUntilLoadedThenCountsTheSavedNetworks) {
    wifi = VXWiFiNetworksStoreTestAccess::make({TestNetwork("Home"), TestNetwork("Office")});
    Inspector ui(Element(VXWiFiSourceTile{isSelected, wifi}));
    EXPECT_TRUE(ui.byId("Wi-FiTileLoading").exists());
    EXPECT_EQ(ui.byId("Wi-FiTile").byKind(Kind::image).symbol(), "wifi");
    const auto* colour = ui.byId("Wi-FiTile").byKind(Kind::image).style("circleFill").get<Color>();
    // Stops the test when the style holds no Color, since the next line dereferences the pointer.
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, Color::displayP3(97, 173, 216)) << "the Wi-Fi blue, in Display P3";

    // The spinner has to be checked before the scheduler runs. After that the tree still needs an
    // update before it shows the count: 2, for Home and Office.
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_FALSE(ui.byId("Wi-FiTileLoading").exists());
    EXPECT_TRUE(ui.byId("Wi-FiTile").byText("2").exists());
    ASSERT_TRUE(ui.byId("Wi-FiTile").press());
    EXPECT_TRUE(selected);
}

TEST_F(WiFiSourceTileTest, IsTitledWLANWhereTheDeviceNamesNetworksSo) {
    // Declared before the Inspector, so the capability is set when the tile is built and outlives
    // it.
    outside::ScopedDeviceCapability wapi("wapi", true);
    Inspector ui(Element(VXWiFiSourceTile{isSelected, wifi}));
    EXPECT_TRUE(ui.byId("WLANTile").byText("WLAN").exists());
}

}  // namespace
