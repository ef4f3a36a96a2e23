// The sidebar's source tile: when it is highlighted, its fill, and its own pressed state.
#include <gtest/gtest.h>

#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"

using namespace outside::ui;
using Fill = VXSourceTile::BackgroundFill;

namespace {

struct TileHost {
    std::shared_ptr<bool> selected = std::make_shared<bool>(false);
    Binding<bool> binding() const {
        auto s = selected;
        return Binding<bool>([s] { return *s; }, [s](bool v) { *s = v; });
    }
    Element tile(bool circular, bool dragHovering = false) const {
        return Element(VXSourceTile{"All", std::nullopt, 3, Color::rgb(0x2F6EED), false, dragHovering, circular, binding(), Image("key.fill")});
    }
};

Fill fillOf(Inspector& ui) {
    const AnyTag style = ui.byId("AllTile").byText("All").style("backgroundFill");
    const Fill* fill = style.get<Fill>();
    return fill ? *fill : Fill::quinary;
}

}  // namespace

TEST(SourceTile, IsHighlightedOnlyWhenSelectedCircularAndInAnActiveWindow) {
    struct Case {
        bool selected, circular, active;
        Fill fill;
        bool whiteTitle;
    };
    const std::vector<Case> cases{
        {false, true, true, Fill::quinary, false},
        {true, true, true, Fill::tileColor, true},
        {true, true, false, Fill::tertiary, false},   // an inactive window
        {true, false, true, Fill::tertiary, false},   // no circular icon
    };
    for (const auto& c : cases) {
        TileHost host;
        *host.selected = c.selected;
        Inspector ui(host.tile(c.circular).environment(env::appearsActive, c.active));
        EXPECT_EQ(fillOf(ui), c.fill) << c.selected << c.circular << c.active;
        const auto title = ui.byId("AllTile").byText("All");
        const Color white{Color::Kind::white, 0};
        EXPECT_EQ(title->foreground() == white, c.whiteTitle) << c.selected << c.circular << c.active;
        // The symbol is white unless highlighted, where it takes the tile's colour.
        EXPECT_EQ(ui.byId("AllTile").byKind(Kind::image)->foreground() == Color::rgb(0x2F6EED), c.whiteTitle);
    }
}

TEST(SourceTile, PressingDeepensTheFillOfAnUnselectedTileUntilReleased) {
    TileHost host;
    Inspector ui(host.tile(true));
    auto tile = ui.byId("AllTile");
    EXPECT_EQ(fillOf(ui), Fill::quinary);

    EXPECT_TRUE(setPressing(tile, true));
    ui.update();
    EXPECT_EQ(fillOf(ui), Fill::quaternary);
    EXPECT_TRUE(setPressing(ui.byId("AllTile"), false));  // released outside: no click
    ui.update();
    EXPECT_EQ(fillOf(ui), Fill::quinary);
    EXPECT_FALSE(*host.selected);

    // A click selects; clicking a selected tile writes true again and never deselects. (The
    // sidebar re-evaluates its tiles when the selection changes; here the test does.)
    EXPECT_TRUE(ui.byId("AllTile").press());
    EXPECT_TRUE(*host.selected);
    ui.graph().setRoot(host.tile(true));
    ui.update();
    EXPECT_EQ(fillOf(ui), Fill::tileColor);
    setPressing(ui.byId("AllTile"), true);
    ui.update();
    EXPECT_EQ(fillOf(ui), Fill::tileColor);  // pressing changes only an unselected tile
    EXPECT_TRUE(ui.byId("AllTile").press());
    EXPECT_TRUE(*host.selected);

    // A drag hovering over an unselected tile deepens it the same way.
    TileHost other;
    Inspector hovered(other.tile(true, true));
    EXPECT_EQ(fillOf(hovered), Fill::quaternary);
}

TEST(SourceTile, AHiddenOrDisabledTileTakesNoPress) {
    TileHost host;
    Inspector ui(host.tile(true).disabled(true));
    EXPECT_FALSE(setPressing(ui.byId("AllTile"), true));
    EXPECT_FALSE(setPressing(NodeRef(), true));
    Inspector plain(Text("No control"));
    EXPECT_FALSE(setPressing(plain.byText("No control"), true));  // nothing observes it
}
