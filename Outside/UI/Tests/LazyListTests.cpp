// Lists that realise only the rows in view: which rows have nodes, identity and state across
// scrolling, finding rows that are not realised, and the scroll runner's cost.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/LazyVGrid.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

struct Line {
    int id;
    bool operator==(const Line&) const = default;
    Element body(Context& cx) const {
        auto taps = cx.state<int>("taps", 0);
        return Button("Line " + std::to_string(id) + (taps.get() ? " tapped" : ""), [taps] { taps.set(taps.get() + 1); })
            .accessibilityIdentifier("line-" + std::to_string(id));
    }
};

struct Lines {
    outside::Observable<std::vector<int>> ids;
    outside::Observable<std::set<int>> selected;
};

// A row before the ForEach (as a list's generated row stands before its items), the rows, and
// a selection the list binds without observing.
struct LinesList {
    std::shared_ptr<Lines> model;
    bool operator==(const LinesList&) const = default;
    Element body(Context& cx) const {
        return List(unobservedBinding(model, &Lines::selected),
                    {Text("Heading"), ForEach(observe(cx, model->ids), [](int id) { return id; }, [](int id) { return Line{id}; })});
    }
};

std::shared_ptr<Lines> linesOf(int count) {
    auto model = std::make_shared<Lines>();
    std::vector<int> ids(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ids[static_cast<std::size_t>(i)] = i;
    model->ids.set(std::move(ids));
    return model;
}

const Node& listOf(Inspector& ui) { return ui.byKind(Kind::list).node(); }
const Node& rowsOf(Inspector& ui) { return ui.byKind(Kind::forEach).node(); }

// The ids of the realised rows, in order.
std::vector<int> realised(Inspector& ui) {
    std::vector<int> out;
    for (const auto& row : rowsOf(ui).children)
        if (const int* id = row->key.id.get<int>()) out.push_back(*id);
    return out;
}

// An inspector whose lists show `visible` rows from their top, as a window's do, so that a
// long list is never realised whole.
std::unique_ptr<Inspector> showing(Element root, std::size_t visible) {
    auto ui = std::make_unique<Inspector>(Text(""));
    ui->graph().setDefaultVisibleListRows(visible);
    ui->graph().setRoot(std::move(root));
    ui->update();
    return ui;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace

TEST(LazyList, WithoutAViewportEveryRowIsRealised) {
    Inspector ui(LinesList{linesOf(300)});
    EXPECT_EQ(realised(ui), range(0, 300));
    EXPECT_EQ(listOf(ui).listRowCount(), 301u);
    EXPECT_FALSE(rowsOf(ui).isPartlyRealised());
}

TEST(LazyList, RealisesTheRowsInViewAndAMarginAroundThem) {
    const std::size_t m = ViewGraph::listRowMargin;
    auto shown = showing(LinesList{linesOf(10'000)}, 20);
    Inspector& ui = *shown;
    // The heading is row 0, so the ForEach's row i is the list's row i + 1.
    EXPECT_EQ(realised(ui), range(0, int(20 + m - 1)));
    EXPECT_EQ(ui.graph().bodyCount(), 1 + 20 + m - 1) << "the list's view and the rows in the window";
    EXPECT_EQ(rowsOf(ui).rowCount(), 10'000u);
    EXPECT_EQ(listOf(ui).listRowCount(), 10'001u);
    EXPECT_TRUE(rowsOf(ui).isPartlyRealised());

    struct Case {
        std::size_t first;
        int from, to;  // the realised ForEach rows
    } cases[] = {
        {5'000, int(5'000 - m - 1), int(5'000 + 20 + m - 1)},
        {9'981, int(9'981 - m - 1), 10'000},  // the last page
        {3, 0, int(3 + 20 + m - 1)},          // the margin stops at the top
    };
    for (const Case& c : cases) {
        auto list = ui.byKind(Kind::list).shared();
        ui.graph().setListViewport(*list, c.first, 20);
        ui.update();
        EXPECT_EQ(realised(ui), range(c.from, c.to)) << "first visible row " << c.first;
        EXPECT_EQ(rowsOf(ui).firstRealisedRow(), std::size_t(c.from));
        EXPECT_EQ(ViewGraph::listRowOffset(rowsOf(ui)), 1u);
    }
}

TEST(LazyList, RowsInBothWindowsKeepTheirIdentityAndStateAcrossAScroll) {
    auto shown = showing(LinesList{linesOf(1'000)}, 10);
    Inspector& ui = *shown;
    ASSERT_TRUE(ui.byId("line-12").press());
    const std::uint64_t serial = ui.byId("line-12").node().serial;

    auto list = ui.byKind(Kind::list).shared();
    const std::size_t bodies = ui.graph().bodyCount();
    ui.graph().setListViewport(*list, 14, 10);
    ui.update();
    EXPECT_EQ(ui.graph().bodyCount() - bodies, 14u) << "only the rows that came into the window are evaluated";
    EXPECT_EQ(ui.byId("line-12").node().serial, serial);
    EXPECT_EQ(ui.byId("line-12").text(), "Line 12 tapped");

    // Scrolled far away and back, a row is made anew (its state starts afresh), like any view
    // that left the tree.
    ui.graph().setListViewport(*list, 800, 10);
    ui.update();
    EXPECT_GT(realised(ui).front(), 12);
    ui.graph().setListViewport(*list, 10, 10);
    ui.update();
    EXPECT_EQ(ui.byId("line-12").text(), "Line 12");
}

TEST(LazyList, AListThatBecomesShorterShowsItsLastRows) {
    auto model = linesOf(5'000);
    auto shown = showing(LinesList{model}, 20);
    Inspector& ui = *shown;
    ui.graph().setListViewport(*ui.byKind(Kind::list).shared(), 4'000, 20);
    ui.update();
    model->ids.set(range(0, 50));
    ui.update();
    EXPECT_EQ(listOf(ui).firstVisibleRow(), 31u);
    EXPECT_EQ(realised(ui), range(int(31 - ViewGraph::listRowMargin - 1), 50));
    model->ids.set(range(0, 5));
    ui.update();
    EXPECT_EQ(listOf(ui).firstVisibleRow(), 0u);
    EXPECT_EQ(realised(ui), range(0, 5));
}

TEST(LazyList, ARowAddedBeforeTheRowsMovesTheirWindow) {
    struct Headed {
        std::shared_ptr<outside::Observable<bool>> heading;
        Element rows;  // the same element at every evaluation
        Element body(Context& cx) const { return List({observe(cx, *heading) ? Element(Text("Heading")) : Element(), rows}); }
    };
    auto heading = std::make_shared<outside::Observable<bool>>();
    auto shown = showing(Headed{heading, ForEach(range(0, 1'000), [](int id) { return id; }, [](int id) { return Line{id}; })}, 10);
    Inspector& ui = *shown;
    ui.graph().setListViewport(*ui.byKind(Kind::list).shared(), 500, 10);
    ui.update();
    const int m = int(ViewGraph::listRowMargin);
    EXPECT_EQ(realised(ui), range(500 - m, 510 + m));
    heading->set(true);
    ui.update();
    EXPECT_EQ(realised(ui), range(499 - m, 509 + m));
}

TEST(LazyList, RowOffsetsCountSectionHeadersAndTheRowsOfEarlierSections) {
    struct Sectioned {
        bool operator==(const Sectioned&) const = default;
        Element body(Context&) const {
            auto lines = [](int from, int to) { return ForEach(range(from, to), [](int id) { return id; }, [](int id) { return Line{id}; }); };
            return List({Section({lines(0, 100)}, Text("First")), Section({lines(100, 300)}, Text("Second")), lines(300, 400)});
        }
    };
    auto shown = showing(Sectioned{}, 10);
    Inspector& ui = *shown;
    EXPECT_EQ(listOf(ui).listRowCount(), 402u);
    auto sources = [&] {
        std::vector<std::vector<std::size_t>> out(3);  // offsets, first realised rows, realised counts
        for (const auto& s : ui.root().allByKind(Kind::forEach)) {
            out[0].push_back(ViewGraph::listRowOffset(s.node()));
            out[1].push_back(s->firstRealisedRow());
            out[2].push_back(s->children.size());
        }
        return out;
    };
    // Rows 0...17: the first header and the first section's first 17 rows.
    EXPECT_EQ(sources(), (std::vector<std::vector<std::size_t>>{{1, 102, 302}, {0, 0, 0}, {17, 0, 0}}));

    // Rows 292...317: the end of the second section, then the first rows of the last ForEach.
    ui.graph().setListViewport(*ui.byKind(Kind::list).shared(), 300, 10);
    ui.update();
    EXPECT_EQ(sources(), (std::vector<std::vector<std::size_t>>{{1, 102, 302}, {100, 190, 0}, {0, 10, 16}}));
}

TEST(LazyList, TheInspectorFindsAndSelectsRowsThatAreNotRealised) {
    auto model = linesOf(1'000);
    auto shown = showing(LinesList{model}, 20);
    Inspector& ui = *shown;

    // By identifier and by text: the list scrolls to the row, which then stays realised.
    NodeRef far = ui.byId("line-900");
    ASSERT_TRUE(far.exists());
    EXPECT_TRUE(far.select());
    EXPECT_EQ(model->selected.get(), std::set<int>{900});
    EXPECT_TRUE(ui.byText("Line 123").exists());
    const int was = realised(ui).front();
    EXPECT_FALSE(ui.byId("line-1000").exists());
    EXPECT_EQ(realised(ui).front(), was) << "a failed search leaves the list where it was";

    // By key, as a scroll view reader scrolls to a row.
    EXPECT_TRUE(ui.scrollTo(AnyTag(990)));
    EXPECT_LE(listOf(ui).firstVisibleRow(), 991u);
    EXPECT_GE(listOf(ui).firstVisibleRow() + 20, 992u);
    EXPECT_TRUE(ui.byKind(Kind::list).byId("line-990").exists());
    EXPECT_FALSE(ui.scrollTo(AnyTag(-1)));
}

TEST(LazyList, ScrollingAPageCostsTheSameWhateverTheLength) {
    auto bodiesToScroll = [](int count) {
        auto shown = showing(LinesList{linesOf(count)}, 25);
        Inspector& ui = *shown;
        auto handle = std::make_shared<perf::ScenarioHandle>(perf::ScenarioName("scroll"));
        const std::size_t before = ui.graph().bodyCount();
        const std::size_t read = perf::runScrollPerformanceTest(handle, ui.graph(), listOf(ui), 2000, 5);
        EXPECT_EQ(handle->outcome(), perf::ScenarioHandle::Outcome::finished);
        EXPECT_GT(read, 0u);
        EXPECT_EQ(listOf(ui).firstVisibleRow(), 0u) << "back where it started";
        return ui.graph().bodyCount() - before;
    };
    const std::size_t small = bodiesToScroll(800), large = bodiesToScroll(20'000);
    EXPECT_EQ(small, large);
    EXPECT_GT(small, 100u);  // about 71 rows down and as many back up
    EXPECT_LT(small, 200u);
}

namespace {

// The rows made from the shared list itself, counting the rows made.
struct OnDemandLines {
    std::shared_ptr<Lines> model;
    std::shared_ptr<int> made;
    bool operator==(const OnDemandLines&) const = default;
    Element body(Context& cx) const {
        observe(cx, model->ids);  // evaluated again at a new listing
        auto count = made;
        return List(unobservedBinding(model, &Lines::selected),
                    {Text("Heading"), ForEach(model->ids.snapshot(), [](int id) { return id; }, [count](int id) {
                         ++*count;
                         return Line{id};
                     })});
    }
};

}  // namespace

TEST(LazyList, OnDemandRowsAreMadeOnlyForTheRowsARealisedListShows) {
    const std::size_t m = ViewGraph::listRowMargin;
    struct Case {
        int rows;
        std::optional<std::size_t> visible;  // none: no viewport, every row
        std::size_t made;
    } cases[] = {{300, std::nullopt, 300}, {10'000, 20, 20 + m - 1}};
    for (const Case& c : cases) {
        auto model = linesOf(c.rows);
        auto made = std::make_shared<int>(0);
        auto ui = std::make_unique<Inspector>(Text(""));
        if (c.visible) ui->graph().setDefaultVisibleListRows(*c.visible);
        ui->graph().setRoot(OnDemandLines{model, made});
        ui->update();
        EXPECT_EQ(std::size_t(*made), c.made) << c.rows;
        EXPECT_EQ(realised(*ui).size(), c.made);
        EXPECT_EQ(rowsOf(*ui).rowCount(), std::size_t(c.rows));
        EXPECT_EQ(listOf(*ui).listRowCount(), std::size_t(c.rows) + 1);
        EXPECT_EQ(model->ids.snapshot().use_count(), 3) << "the model, this snapshot and the list's rows share one vector";
    }
}

TEST(LazyList, OnDemandRowsScrollFindAndSelectLikeMadeOnes) {
    auto model = linesOf(1'000);
    auto made = std::make_shared<int>(0);
    auto shown = showing(OnDemandLines{model, made}, 20);
    Inspector& ui = *shown;
    auto list = ui.byKind(Kind::list).shared();
    const int first = *made;
    ui.graph().setListViewport(*list, 500, 20);
    ui.update();
    EXPECT_EQ(realised(ui), range(int(500 - ViewGraph::listRowMargin - 1), int(500 + 20 + ViewGraph::listRowMargin - 1)));
    EXPECT_EQ(*made - first, int(realised(ui).size())) << "the new window's rows, and no others";

    EXPECT_TRUE(ui.scrollTo(AnyTag(990)));
    EXPECT_TRUE(ui.byKind(Kind::list).byId("line-990").exists());
    EXPECT_FALSE(ui.scrollTo(AnyTag(-1)));
    NodeRef near = ui.byId("line-20");
    ASSERT_TRUE(near.exists());
    EXPECT_TRUE(near.select());
    EXPECT_EQ(model->selected.get(), std::set<int>{20});

    // A new listing: the rows follow it.
    model->ids.set(range(0, 5));
    ui.update();
    EXPECT_EQ(realised(ui), range(0, 5));
}

namespace {

// A cell that counts how often it is built.
struct CountedCell {
    int id;
    std::shared_ptr<int> built;
    bool operator==(const CountedCell&) const = default;
    Element body(Context&) const {
        ++*built;
        return Text("Cell " + std::to_string(id)).accessibilityIdentifier("cell-" + std::to_string(id));
    }
};

// Six columns; three sections of 60 cells, each with a header: rows 0 (header), 1 to 10,
// then 11, 12 to 21, then 22, 23 to 32.
struct SectionedGrid {
    std::shared_ptr<int> built = std::make_shared<int>(0);
    bool operator==(const SectionedGrid&) const = default;
    Element body(Context&) const {
        std::vector<Element> sections;
        for (int s = 0; s < 3; ++s) {
            std::vector<Element> cells;
            for (int i = 0; i < 60; ++i) cells.push_back(CountedCell{s * 60 + i, built});
            sections.push_back(Section(std::move(cells), Text("Section " + std::to_string(s))));
        }
        return LazyVGrid(std::vector<GridItem>(6, GridItem::flexible()), std::move(sections));
    }
};

// The ids of the cells that have nodes, in order.
std::vector<int> builtCells(const Node& n) {
    std::vector<int> out;
    if (const std::string id = n.identifier(); id.rfind("cell-", 0) == 0) out.push_back(std::stoi(id.substr(5)));
    for (const auto& c : n.children) {
        auto more = builtCells(*c);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

}  // namespace

TEST(LazyGrid, BuildsTheCellsOfTheRowsInViewAndAMarginAroundThem) {
    const int m = int(ViewGraph::listRowMargin);
    auto concat = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::optional<std::size_t> first;  // none: no viewport, every cell
        std::vector<int> built;
    };
    const std::vector<Case> cases{
        {"no viewport", std::nullopt, range(0, 180)},
        {"the top", 0, range(0, 6 * (2 + m - 1))},  // rows 0 to 9: the header and 9 rows of cells
        // rows 7 to 24: the last four rows of the first section, the second whole, two rows of the third
        {"across three sections", 15, concat(range(6 * (15 - m - 1), 120), range(120, 132))},
        {"the bottom", 31, range(120 + 6 * (31 - m - 23), 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionedGrid view;
        Inspector ui(view);
        auto grid = ui.byKind(Kind::grid).shared();
        ASSERT_EQ(grid->lazyGridColumns(), 6u);
        EXPECT_EQ(grid->listRowCount(), 33u);
        if (c.first) {
            *view.built = 0;
            ui.graph().setListViewport(*grid, *c.first, 2);
            ui.update();
        }
        EXPECT_EQ(builtCells(ui.byKind(Kind::grid).node()), c.built);
    }
}

TEST(LazyGrid, ACellOutOfViewIsBuiltWhenLookedForAndOnlyTheCellsInViewAreBuiltAtFirst) {
    SectionedGrid view;
    auto shown = showing(view, 2);
    Inspector& ui = *shown;
    EXPECT_EQ(*view.built, 6 * (2 + int(ViewGraph::listRowMargin) - 1)) << "a cell out of view is built";
    ASSERT_TRUE(ui.byId("cell-170").exists()) << "looking for a cell scrolls the grid to it";
    EXPECT_LT(builtCells(ui.byKind(Kind::grid).node()).size(), 180u);
}
