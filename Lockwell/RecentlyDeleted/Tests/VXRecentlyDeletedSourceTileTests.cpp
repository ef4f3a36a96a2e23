/*
 * Builds the sidebar's tile for deleted items over the fixture's store and reads the resulting
 * element tree through an Inspector. The tests cover the count before and after loading, the
 * highlight during a drag and the colour of the icon. The two helpers give inert bindings, so a
 * test supplies a live value only for the input it is about.
 */
#include <gtest/gtest.h>

#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedSourceTile.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;

namespace {

using SidebarSource = VXAppSourceListModel::Source;

// Reads as false and drops writes, so the tile is never the selected one here.
Binding<bool> notSelected() {
    return Binding<bool>([] { return false; }, [](bool) {});
}

Binding<std::optional<SidebarSource>> noDrag() { return Binding<std::optional<SidebarSource>>::constant(std::nullopt); }

TEST_F(RecentlyDeletedFixture, TheDeletedTileCountsEveryDeletedAccountZeroIncludedOnceLoaded) {
    store->hasLoadedAccounts.set(false);
    Inspector ui(VXRecentlyDeletedSourceTile{notSelected(), noDrag(), store});
    ASSERT_NE(ui.byId("DeletedTile").kind(), Kind::empty);
    EXPECT_NE(ui.byId("DeletedTileLoading").kind(), Kind::empty) << "loading until the accounts are in";

    store->hasLoadedAccounts.set(true);
    // The tree read below is the one built last, so it has to be brought up to date after the
    // store changes.
    ui.update();
    EXPECT_EQ(ui.byId("DeletedTileLoading").kind(), Kind::empty);
    EXPECT_NE(ui.byId("DeletedTile").byText("0").kind(), Kind::empty) << "0 is shown, not left out";

    publish({deletedAccount({"ann"}), deletedAccount({"bea", "g1"})});
    ui.update();
    EXPECT_NE(ui.byId("DeletedTile").byText("2").kind(), Kind::empty) << "shared groups' accounts count too";
}

TEST_F(RecentlyDeletedFixture, TheDeletedTileIsHighlightedOnlyWhileADragHoversOverIt) {
    const std::pair<std::optional<SidebarSource>, bool> cases[] = {
        {std::nullopt, false}, {SidebarSource::allVorerodid(), false}, {SidebarSource::recentlyDeleted(), true}};
    for (const auto& [hovering, highlighted] : cases) {
        // The drag value is a constant binding, so each case needs a tile of its own.
        Inspector ui(VXRecentlyDeletedSourceTile{notSelected(), Binding<std::optional<SidebarSource>>::constant(hovering), store});
        const bool* drag = ui.byId("DeletedTile").byText("Deleted").style("dragHovering").get<bool>();
        // Null means that the style is absent or holds another type; stopping here keeps the
        // dereference below valid.
        ASSERT_TRUE(drag);
        EXPECT_EQ(*drag, highlighted);
    }
}

TEST_F(RecentlyDeletedFixture, TheDeletedTilesOrangeIsGivenInDisplayP3) {
    store->hasLoadedAccounts.set(true);
    Inspector ui(VXRecentlyDeletedSourceTile{notSelected(), noDrag(), store});
    // Opaque red 231, green 144, blue 52 of 255, in Display P3 (not the same numbers in sRGB).
    const auto* orange = ui.byId("DeletedTile").byKind(Kind::image).style("circleFill").get<Color>();
    ASSERT_TRUE(orange);
    EXPECT_EQ(orange->kind, Color::Kind::custom);
    EXPECT_EQ(orange->space, Color::Space::displayP3);
    // Red is in the highest byte and alpha in the lowest: 231 is 0xE7, 144 is 0x90, 52 is 0x34,
    // and opaque is 0xFF.
    EXPECT_EQ(orange->rgba(), 0xE79034FFu);
}

}  // namespace
