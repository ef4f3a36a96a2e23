// The sidebar's source tile: when it is highlighted, its fill, and its own pressed state.
#include <gtest/gtest.h>

#include "Lockwell/Sidebar/VXSourceBadgeProminence.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"

using namespace outside::ui;
using Fill = VXSourceTile::BackgroundFill;

namespace {

// Draws source tiles with chosen flags and checks their fill, text and answer to presses. TileHost
// keeps the selection in a shared bool that its tiles read and write through a binding, so a test
// can set or check it from outside. Writing that bool redraws nothing by itself; after a change of
// selection the test sets the root again and updates. fillOf reads a tile's fill level and checks
// the drawn colour against it. Highlighting needs selection, a circular icon and an active window
// together, while a press or a hovering drag deepens an unselected tile.
struct TileHost {
    std::shared_ptr<bool> selected = std::make_shared<bool>(false);
    // The lambdas hold the shared pointer and not the host, so the bool lives as long as any tile
    // that uses it.
    Binding<bool> binding() const {
        auto s = selected;
        return Binding<bool>([s] { return *s; }, [s](bool v) { *s = v; });
    }
    // The tile takes dragHovering before circular, the reverse of this helper's order. Both are
    // bool, so swapping them would still compile.
    Element tile(bool circular, bool dragHovering = false) const {
        return Element(VXSourceTile{"All", std::nullopt, 3, Color::rgb(0x2F6EED), false, dragHovering, circular, binding(), Image("key.fill")});
    }
};

// The level of the tile's fill, checked against what is drawn: an 18-point rounded rectangle
// of that level's colour (the tile's own colour when highlighted).
Fill fillOf(Inspector& ui) {
    // The fill, its level and the corner radius are all read from the title's node, not from the
    // tile's.
    const NodeRef title = ui.byId("AllTile").byText("All");
    const Fill* fill = title.style("backgroundFill").get<Fill>();
    // A title without a level counts as quinary, the resting level. The colour check below still
    // has to agree, so a missing style cannot hide a wrong fill.
    const Fill level = fill ? *fill : Fill::quinary;
    const Color* drawn = title.style("fill").get<Color>();
    // The last branch repeats the colour that TileHost gives its tiles, so the two must be changed
    // together.
    const Color expected = level == Fill::quinary      ? Color::hierarchicalQuinary()
                           : level == Fill::quaternary ? Color::hierarchicalQuaternary()
                           : level == Fill::tertiary   ? Color::hierarchicalTertiary()
                                                       : Color::rgb(0x2F6EED);
    EXPECT_TRUE(drawn && *drawn == expected) << "the drawn fill is the level's colour";
    EXPECT_EQ(title.style("cornerRadius"), AnyTag(18.0));
    return level;
}

}  // namespace

TEST(SourceTile, IsHighlightedOnlyWhenSelectedCircularAndInAnActiveWindow) {
    struct Case {
        bool selected, circular, active;
        Fill fill;
        bool whiteTitle;
    };
    // The second row is the highlighted one, and each other row switches off one of its three
    // flags. Losing the selection gives quinary; losing the active window or the circular icon
    // leaves the tile selected, but with the tertiary fill and no white title.
    const std::vector<Case> cases{
        {false, true, true, Fill::quinary, false},
        {true, true, true, Fill::tileColor, true},
        {true, true, false, Fill::tertiary, false},   // an inactive window
        {true, false, true, Fill::tertiary, false},   // no circular icon
    };
    for (const auto& c : cases) {
        // A fresh host for each case keeps the selection of one row out of the next. It is set
        // before the tile is built, so no update is needed.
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

    // Returns true when something under the node took the change. The pressed state belongs to the
    // tile, so an update is enough to show it and the root stays as it is.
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
    // Gives the graph a new tile with the same binding, which now reads true, so the fill goes to
    // the tile's own colour.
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
    // The host is not selected and nothing is pressed, so the quaternary fill comes from the hover
    // flag alone.
    Inspector hovered(other.tile(true, true));
    EXPECT_EQ(fillOf(hovered), Fill::quaternary);
}

TEST(SourceTile, AHiddenOrDisabledTileTakesNoPress) {
    TileHost host;
    // Three targets that must report false without failing: a disabled tile, an empty node
    // reference and a plain text with no control around it.
    Inspector ui(host.tile(true).disabled(true));
    EXPECT_FALSE(setPressing(ui.byId("AllTile"), true));
    EXPECT_FALSE(setPressing(NodeRef(), true));
    Inspector plain(Text("No control"));
    EXPECT_FALSE(setPressing(plain.byText("No control"), true));  // nothing observes it
}

TEST(SourceTile, ShowsTheCountOrWhileLoadingOnlyASpinnerAndSpeaksTheCountAsItems) {
    struct Case {
        std::optional<int> count;
        bool loading;
        const char* shown;  // null: no count
        const char* spoken;
    };
    // One item is spoken in the singular, and zero in the plural. With 5 and loading the count is
    // held back although it is known; with no count and no loading the tile shows neither a number
    // nor a spinner.
    const Case cases[] = {
        {3, false, "3", "3 Items"}, {1, false, "1", "1 Item"}, {0, false, "0", "0 Items"}, {std::nullopt, false, nullptr, ""}, {5, true, nullptr, ""},
    };
    for (const auto& c : cases) {
        // A trace of -1 marks the case without a count.
        SCOPED_TRACE(c.count.value_or(-1));
        auto selected = std::make_shared<bool>(false);
        Binding<bool> binding([selected] { return *selected; }, [selected](bool v) { *selected = v; });
        Inspector ui(VXSourceTile{"All", std::nullopt, c.count, Color::rgb(0x2F6EED), c.loading, false, true, binding, Image("key.fill")});
        NodeRef count = ui.byId("AllTileCount");
        ASSERT_EQ(count.exists(), c.shown != nullptr);
        if (count) {
            EXPECT_EQ(count.text(), c.shown);
            EXPECT_EQ(count.accessibilityLabel(), c.spoken);
        }
        EXPECT_EQ(ui.byId("AllTileLoading").exists(), c.loading);
        EXPECT_EQ(ui.byId("AllTile").byKind(Kind::image).style("accessibilityHidden"), AnyTag(true)) << "the icon is not read out";
        // The tile is read as one element, which is why the count needs a spoken form such as "3
        // Items" and not the bare number.
        EXPECT_EQ(ui.byId("AllTile").style("accessibilityElement"), AnyTag(std::string("combine")));
    }
}

TEST(SourceBadgeProminence, DecreasedOnlyInTheSourceList) {
    struct Row {
        // apply() needs the Context that body() receives. The identifier goes on the text so that
        // the tests can find the node carrying the style.
        Element body(Context& cx) const { return VXSourceBadgeProminence{}.apply(cx, Text(std::string("Family")).accessibilityIdentifier("Row")); }
    };
    // Without a row style in the environment the badge is "standard", the same as in a navigation
    // list, so a row has to be in a source list to get the quieter badge.
    Inspector unset(Row{});
    EXPECT_EQ(unset.byId("Row").style("badgeProminence"), AnyTag(std::string("standard")));
    Inspector navigation(Element(Row{}).environment(sourceRowStyle, VXSourceRowStyle::navigationList));
    EXPECT_EQ(navigation.byId("Row").style("badgeProminence"), AnyTag(std::string("standard")));
    Inspector source(Element(Row{}).environment(sourceRowStyle, VXSourceRowStyle::sourceList));
    EXPECT_EQ(source.byId("Row").style("badgeProminence"), AnyTag(std::string("decreased")));
}
