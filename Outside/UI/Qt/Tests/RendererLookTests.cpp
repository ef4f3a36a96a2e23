// How the Qt renderer draws and behaves beyond placing widgets: layout that fills the window,
// selected and hovered rows, rows kept whole in a small window or a sheet, sheets that must
// not be dismissed, texts that never clip (also with strings 40% longer), and what reaches
// the accessibility tree.
#include <gtest/gtest.h>

#include <cmath>

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVariantAnimation>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QMouseEvent>
#include <QWindow>

#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/LazyVGrid.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;

namespace {

class RendererLookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { application(); }
};

// A row drawn by a view of its own: its ForEach key stands on the view, above the row's widgets.
struct RowView {
    int i = 0;
    bool operator==(const RowView&) const = default;
    Element body(Context&) const { return HStack({Text("Row " + std::to_string(i)), Spacer()}); }
};

// Three columns: a short sidebar list, a list of many selectable rows and a detail text.
struct Columns {
    int rows = 30;
    bool rowViews = false;  // rows drawn by a view of their own rather than a text
    Element body(Context& cx) const {
        auto selection = cx.state<std::optional<int>>("selection", std::optional<int>(2));
        std::vector<int> ids;
        for (int i = 0; i < rows; ++i) ids.push_back(i);
        return NavigationSplitView({
            List({Text("Sidebar one"), Text("Sidebar two")}).frame(Frame::widths(150, 180)),
            List(selection.binding(), {ForEach(ids, [](int i) { return i; },
                                               [custom = rowViews](int i) { return custom ? Element(RowView{i}) : Text("Row " + std::to_string(i)); })})
                .frame(Frame::widths(200, 260)),
            Text("Detail"),
        });
    }
};

TEST_F(RendererLookTest, ColumnsFillTheWindowAndTheSelectedRowIsHighlighted) {
    for (bool rowViews : {false, true}) {
        SCOPED_TRACE(rowViews ? "rows drawn by views" : "rows of text");
        Window window(Columns{30, rowViews}, "Columns");
        window.resize(900, 600);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        keepShot(shot, "columns");

        // Every list's area reaches the bottom of the window.
        const auto areas = w->findChildren<QScrollArea*>();
        ASSERT_EQ(areas.size(), 2);
        for (QScrollArea* area : areas) EXPECT_GE(placeOf(w, area).bottom(), w->height() - 2) << "a column stops short of the bottom";

        // The selected row's pixels differ from an unselected row's, in the same column.
        QWidget* selected = widgetShowing(w, "Row 2");
        QWidget* other = widgetShowing(w, "Row 3");
        ASSERT_TRUE(selected && other);
        const QRect a = placeOf(w, selected->parentWidget()), b = placeOf(w, other->parentWidget());
        const QPoint inA(a.right() - 4, a.center().y()), inB(b.right() - 4, b.center().y());
        EXPECT_NE(shot.pixelColor(inA), shot.pixelColor(inB)) << "the selected row is not highlighted";
    }
}

// A detail column as the app builds it: a column frame without an upper bound around a page
// that fills it (spacers above and below) and carries a toolbar, showing an empty state.
struct EmptyDetail {
    Element body(Context&) const {
        Frame fill;
        fill.maxWidth = Frame::infinity;
        fill.maxHeight = Frame::infinity;
        Element page = VStack({Spacer(), ContentUnavailableView(Label("Nothing Selected", "key"), Text("Choose a row")), Spacer()})
                           .frame(fill)
                           .toolbar({Spacer()});
        return NavigationSplitView({
            List({Text("Sidebar one")}).frame(Frame::widths(150, 180)),
            Group({page}).frame(Frame::widths(300, 360, Frame::infinity)),
        });
    }
};

TEST_F(RendererLookTest, AnEmptyStateSitsInTheMiddleOfItsColumnWithItsIconAboveItsTitle) {
    Window window(EmptyDetail{}, "Empty detail");
    window.resize(800, 600);
    window.show();
    settle();
    QWidget* w = window.widget();
    keepShot(w->grab().toImage(), "empty-detail");
    QWidget* title = widgetShowing(w, "Nothing Selected");
    QWidget* description = widgetShowing(w, "Choose a row");
    ASSERT_TRUE(title && description);
    const QRect shown = placeOf(w, title).united(placeOf(w, description));
    EXPECT_NEAR(shown.center().y(), w->height() / 2, w->height() / 10) << "the empty state is not in the middle of its column";
    EXPECT_GT(shown.center().x(), 180 + (w->width() - 180) / 3) << "the empty state is not in its column's middle";
    auto* label = qobject_cast<QToolButton*>(title);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_GE(label->iconSize().height(), 40) << "the empty state's icon is drawn at the size of a text";
}

// A window whose content does not grow (a lock screen's prompt) shows it in its middle, not
// along its top edge.
struct Prompt {
    Element body(Context&) const { return VStack({Text("Locked"), Button(std::string("Unlock"), [] {})}); }
};

TEST_F(RendererLookTest, AWindowsContentThatDoesNotGrowSitsInItsMiddle) {
    Window window(Prompt{}, "Prompt");
    window.resize(600, 500);
    window.show();
    settle();
    QWidget* w = window.widget();
    QWidget* text = widgetShowing(w, "Locked");
    QWidget* button = widgetShowing(w, "Unlock");
    ASSERT_TRUE(text && button);
    const QRect shown = placeOf(w, text).united(placeOf(w, button));
    EXPECT_NEAR(shown.center().y(), w->height() / 2, w->height() / 10);
}

// A window's prompt giving way to content that grows and back, in the one framed view around
// both (a lock screen before the accounts it covers, and after they are locked again).
struct PromptThenList {
    std::shared_ptr<outside::Observable<bool>> locked = std::make_shared<outside::Observable<bool>>(true);
    bool operator==(const PromptThenList&) const = default;
    Element body(Context& cx) const {
        // The prompt's field grows across the window, its column does not grow down it.
        Element content = observe(cx, *locked)
                              ? Element(VStack({Text("Locked"), SecureField("Password", Binding<std::string>::constant("")),
                                                Button(std::string("Unlock"), [] {})}))
                              : Element(VStack({TextField("Search", Binding<std::string>::constant("")), List({Text("Row one")})}));
        Frame least;
        least.minHeight = 100;
        return Group({content}).frame(least);
    }
};

TEST_F(RendererLookTest, ContentThatGrowsInPlaceOfAPromptFillsTheWindowAsItGrowsAndThePromptComesBackInTheMiddle) {
    PromptThenList view;
    Window window(view, "Prompt then list");
    window.resize(600, 500);
    window.show();
    settle();
    QWidget* w = window.widget();
    auto promptInTheMiddle = [w] {
        QWidget* text = widgetShowing(w, "Locked");
        QWidget* button = widgetShowing(w, "Unlock");
        ASSERT_TRUE(text && button);
        EXPECT_NEAR(placeOf(w, text).united(placeOf(w, button)).center().y(), w->height() / 2, w->height() / 10);
    };
    promptInTheMiddle();
    view.locked->set(false);
    settle();
    for (const QSize size : {QSize(600, 500), QSize(760, 680)}) {
        SCOPED_TRACE(size.height());
        window.resize(size.width(), size.height());
        settle();
        QLineEdit* field = nullptr;
        for (QLineEdit* edit : w->findChildren<QLineEdit*>())
            if (edit->placeholderText() == "Search" && edit->isVisibleTo(w)) field = edit;
        auto* list = w->findChild<QScrollArea*>();
        ASSERT_TRUE(field && list);
        EXPECT_LE(placeOf(w, field).top(), 2) << "the field does not stand at the top";
        EXPECT_GE(placeOf(w, list).bottom(), w->height() - 2) << "the list stops short of the bottom";
    }
    view.locked->set(true);
    settle();
    promptInTheMiddle();
}

// A page with a toolbar: an ordinary item, and the buttons that cancel, confirm and destroy.
struct ConfirmPage {
    Element body(Context&) const {
        return VStack({Text("Welcome"), Spacer()})
            .toolbar({Button(std::string("Not Now"), [] {}).style("toolbarPlacement", std::string("cancellationAction")),
                      Button(std::string("Continue"), [] {}).style("toolbarPlacement", std::string("confirmationAction")),
                      Button(std::string("Share"), [] {}),
                      Button(std::string("Delete"), [] {}, ButtonRole::destructive).style("toolbarPlacement", std::string("destructiveAction"))});
    }
};

TEST_F(RendererLookTest, ConfirmingButtonsStandBelowThePageWithTheConfirmingOneProminentAtTheEnd) {
    Window window(ConfirmPage{}, "Confirm");
    window.resize(500, 400);
    window.show();
    settle();
    QWidget* w = window.widget();
    const QImage shot = w->grab().toImage();
    keepShot(shot, "confirm-page");
    auto* cancel = qobject_cast<QPushButton*>(widgetShowing(w, "Not Now"));
    auto* confirm = qobject_cast<QPushButton*>(widgetShowing(w, "Continue"));
    QWidget* share = widgetShowing(w, "Share");
    QWidget* text = widgetShowing(w, "Welcome");
    QWidget* destroy = widgetShowing(w, "Delete");
    ASSERT_TRUE(cancel && confirm && share && text && destroy);
    EXPECT_LT(placeOf(w, destroy).right(), placeOf(w, cancel).left()) << "the destructive button comes first, before cancelling";
    EXPECT_GT(placeOf(w, destroy).top(), w->height() * 3 / 4) << "the destructive button stands with the others at the bottom";
    // The toolbar's own item stays above the page; the other two stand at its bottom right.
    EXPECT_LT(placeOf(w, share).bottom(), placeOf(w, text).top());
    EXPECT_GT(placeOf(w, confirm).top(), w->height() * 3 / 4) << "the confirming button is not at the bottom";
    EXPECT_GT(placeOf(w, confirm).right(), w->width() - 40) << "the confirming button is not at the trailing end";
    EXPECT_LT(placeOf(w, cancel).right(), placeOf(w, confirm).left()) << "cancelling does not come before confirming";
    EXPECT_TRUE(confirm->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    const QRect a = placeOf(w, confirm), b = placeOf(w, cancel);
    EXPECT_NE(shot.pixelColor(a.left() + 6, a.center().y()), shot.pixelColor(b.left() + 6, b.center().y()))
        << "the confirming button is drawn like any other";
}

// A narrow row of a number, a long title and a badge, the number and the badge of higher layout
// priorities; a toolbar with a back button at the navigation placement, an ordinary item and a
// primary action.
struct PriorityPage {
    Element body(Context&) const {
        return VStack({HStack({Text(std::string("500")).style("layoutPriority", 2.0),
                               Text(std::string("A title far too long to fit in this narrow row")).lineLimit(1),
                               Spacer(),
                               Text(std::string("badge")).style("layoutPriority", 1.0)}),
                       Spacer()})
            .toolbar({Button(std::string("Share"), [] {}), Button(std::string("Go"), [] {}).style("toolbarPlacement", std::string("primaryAction")),
                      Button(std::string("Back"), [] {}).style("toolbarPlacement", std::string("navigation"))});
    }
};

TEST_F(RendererLookTest, HigherLayoutPrioritiesKeepTheirWidthAndTheNavigationItemLeadsTheToolbar) {
    Window window(PriorityPage{}, "Priorities");
    window.resize(220, 200);
    window.show();
    settle();
    QWidget* w = window.widget();
    QWidget* number = widgetShowing(w, "500");
    QWidget* title = widgetShowing(w, "A title far too long to fit in this narrow row");
    QWidget* badge = widgetShowing(w, "badge");
    QWidget* back = widgetShowing(w, "Back");
    QWidget* share = widgetShowing(w, "Share");
    QWidget* go = widgetShowing(w, "Go");
    ASSERT_TRUE(number && title && badge && back && share && go);
    EXPECT_GE(number->width(), number->sizeHint().width()) << "the number column keeps its width";
    EXPECT_GE(badge->width(), badge->sizeHint().width()) << "the badge keeps its width";
    EXPECT_LT(title->width(), title->sizeHint().width()) << "the title gives way";
    EXPECT_LT(std::abs(placeOf(w, back).center().y() - placeOf(w, share).center().y()), 4) << "the navigation item stands in the toolbar row";
    EXPECT_LT(placeOf(w, back).right(), placeOf(w, share).left()) << "the navigation item leads the toolbar row";
    EXPECT_GT(placeOf(w, go).right(), w->width() - 40) << "the primary action stands at the trailing end";
}

// A page whose navigation title is a menu: a menu button leads the toolbar row, labelled with
// the title, and its menu lists the items; without a title menu there is no such button.
struct TitleMenuPage {
    std::shared_ptr<int> chosen;
    bool withMenu = true;
    Element body(Context&) const {
        Element page = VStack({Text("Welcome"), Spacer()})
                           .toolbar({Button(std::string("Continue"), [] {}).style("toolbarPlacement", std::string("confirmationAction"))});
        if (withMenu) {
            auto chosen = this->chosen;
            page = page.toolbarTitleMenu({Section({Button(std::string("First"), [chosen] { *chosen = 1; }),
                                                   Button(std::string("Second"), [chosen] { *chosen = 2; })})});
        }
        return page.navigationTitle("Pick One");
    }
};

TEST_F(RendererLookTest, ATitleMenuLeadsTheToolbarRowLabelledWithTheTitleAndListsItsItems) {
    auto chosen = std::make_shared<int>(0);
    Window window(TitleMenuPage{chosen}, "Title Menu");
    window.resize(500, 400);
    window.show();
    settle();
    QWidget* w = window.widget();
    keepShot(w->grab().toImage(), "title-menu");
    auto* menuButton = w->findChild<QToolButton*>("ToolbarTitleMenu");
    ASSERT_TRUE(menuButton);
    EXPECT_TRUE(menuButton->isVisible());
    EXPECT_EQ(menuButton->text(), QString("Pick One"));
    EXPECT_LT(placeOf(w, menuButton).left(), w->width() / 4) << "the title menu leads the row";
    ASSERT_TRUE(menuButton->menu());
    emit menuButton->menu()->aboutToShow();
    QStringList titles;
    for (QAction* a : menuButton->menu()->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"First", "Second"}));
    menuButton->menu()->actions().back()->trigger();
    settle();
    EXPECT_EQ(*chosen, 2);

    Window plain(TitleMenuPage{chosen, false}, "No Title Menu");
    plain.show();
    settle();
    EXPECT_FALSE(plain.widget()->findChild<QToolButton*>("ToolbarTitleMenu"));
}

// Rows of a grid line their columns up, and growing cells share the width evenly.
struct TileGrid {
    Element body(Context&) const {
        auto cell = [](const char* title) { return Text(title).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity)); };
        return VStack({Grid({GridRow({cell("All"), cell("Passkeys")}), GridRow({cell("Security"), cell("Recently Deleted Items")})}), Spacer()});
    }
};

TEST_F(RendererLookTest, GridColumnsLineUpFromRowToRow) {
    Window window(TileGrid{}, "Grid");
    window.resize(400, 200);
    window.show();
    settle();
    QWidget* w = window.widget();
    QWidget* first = widgetShowing(w, "Passkeys");
    QWidget* second = widgetShowing(w, "Recently Deleted Items");
    QWidget* lead = widgetShowing(w, "Security");
    ASSERT_TRUE(first && second && lead);
    EXPECT_EQ(placeOf(w, first).left(), placeOf(w, second).left()) << "the second column starts at different places";
    EXPECT_NEAR(placeOf(w, lead).width(), placeOf(w, second).width(), 2) << "growing columns do not share the width";
}

// A grid's own spacings stand between its columns and rows, and cells smaller than their place
// sit in it by the grid's alignment.
struct SpacedGrid {
    Alignment alignment;
    bool operator==(const SpacedGrid&) const = default;
    Element body(Context&) const {
        auto cell = [](const char* title, double width, double height) { return Text(title).frame(width, height); };
        return VStack({Grid({GridRow({cell("A", 30, 20), cell("B", 30, 20)}), GridRow({cell("Wide", 120, 60), cell("C", 30, 20)})}, alignment,
                            4, 16),
                       Spacer()},
                      std::nullopt, HorizontalAlignment::leading);
    }
};

TEST_F(RendererLookTest, AGridKeepsItsSpacingsAndAlignsItsCells) {
    struct Case {
        const char* name;
        Alignment alignment;
        bool leadingTop;  // else trailing and bottom
    };
    for (const Case& c : {Case{"top leading", {HorizontalAlignment::leading, VerticalAlignment::top}, true},
                          Case{"bottom trailing", {HorizontalAlignment::trailing, VerticalAlignment::bottom}, false}}) {
        SCOPED_TRACE(c.name);
        Window window(SpacedGrid{c.alignment}, "Grid");
        window.resize(400, 300);
        window.show();
        settle();
        QWidget* w = window.widget();
        QWidget *a = widgetShowing(w, "A"), *wide = widgetShowing(w, "Wide"), *below = widgetShowing(w, "C");
        ASSERT_TRUE(a && wide && below);
        bool spaced = false;
        for (const QGridLayout* grid : w->findChildren<QGridLayout*>())
            spaced = spaced || (grid->horizontalSpacing() == 4 && grid->verticalSpacing() == 16);
        EXPECT_TRUE(spaced) << "no grid with 4 between its columns and 16 between its rows";
        const QRect ra = placeOf(w, a), rw = placeOf(w, wide), rc = placeOf(w, below);
        EXPECT_EQ(rw.top() - ra.bottom() - 1, 16) << "the rows are not 16 apart";
        if (c.leadingTop) {
            EXPECT_EQ(ra.left(), rw.left()) << "the narrow cell is not at its column's leading edge";
            EXPECT_EQ(rc.top(), rw.top()) << "the low cell is not at its row's top";
        } else {
            EXPECT_EQ(ra.right(), rw.right()) << "the narrow cell is not at its column's trailing edge";
            EXPECT_EQ(rc.bottom(), rw.bottom()) << "the low cell is not at its row's bottom";
        }
    }
}

// A grid of flexible columns holding `count` cells: a 2-point red ring 44 points across over
// a 36-point blue disc, padded by 8 points on every side (60 points in all), in a grid of
// `width` points, after a section header that takes a row of its own.
struct RingGrid {
    int columns = 6;
    double width = 300;
    int count = 8;
    bool operator==(const RingGrid&) const = default;
    Element body(Context&) const {
        std::vector<Element> cells;
        for (int i = 0; i < count; ++i) {
            Element ring = ZStack({})
                               .frame(44, 44)
                               .style("circleFill", Color::clear())
                               .style("strokeBorder", Color::red())
                               .style("strokeWidth", 2.0)
                               .accessibilityIdentifier("Ring " + std::to_string(i));
            Element disc = ZStack({}).frame(36, 36).style("circleFill", Color::blue());
            cells.push_back(ZStack({ring, disc}).frame(44, 44).padding(8));
        }
        return VStack({LazyVGrid(std::vector<GridItem>(std::size_t(columns), GridItem::flexible(10)),
                                 {Section(std::move(cells), HStack({Text("Rings"), Spacer()}))}, 8)
                           .frame(width, std::nullopt)
                           .accessibilityIdentifier("RingGrid"),
                       Spacer()});
    }
};

TEST_F(RendererLookTest, AGridOfFlexibleColumnsCentresEachCellInItsColumnAndDrawsItWhole) {
    struct Case {
        const char* name;
        int columns;
        double width;
        int column;  // each column's width
    };
    for (const Case& c : {Case{"cells wider than their columns", 6, 300, 50}, Case{"cells narrower than their columns", 3, 300, 100}}) {
        SCOPED_TRACE(c.name);
        const int count = c.columns + 2;  // a full row and a part of the next
        Window window(RingGrid{c.columns, c.width, count}, "Rings");
        window.resize(500, 400);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        keepShot(shot, c.columns == 6 ? "ring-grid-6" : "ring-grid-3");
        QWidget* grid = w->findChild<QWidget*>("RingGrid");
        QWidget* header = widgetShowing(w, "Rings");
        ASSERT_TRUE(grid && header);
        const QRect g = placeOf(w, grid);
        EXPECT_EQ(g.width(), int(c.width));
        int firstTop = -1;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE("ring " + std::to_string(i));
            QWidget* ring = w->findChild<QWidget*>(QString("Ring %1").arg(i));
            ASSERT_TRUE(ring);
            const QRect r = placeOf(w, ring);
            EXPECT_EQ(r.size(), QSize(44, 44)) << "the ring is squeezed";
            EXPECT_EQ(ring->visibleRegion().boundingRect(), ring->rect()) << "the ring is cut off";
            const int column = i % c.columns, row = i / c.columns;
            EXPECT_NEAR(r.center().x() - g.left(), column * c.column + c.column / 2.0, 1) << "the ring is not centred in its column";
            if (row == 0 && column == 0) firstTop = r.top();
            if (row == 1) EXPECT_EQ(r.top() - firstTop, 60 + 8) << "a row is not as tall as its cells";
            // Its stroke is drawn at each of its four sides, the disc inside it.
            for (const QPoint& edge : {QPoint(r.left(), r.center().y()), QPoint(r.right(), r.center().y()), QPoint(r.center().x(), r.top()),
                                       QPoint(r.center().x(), r.bottom())}) {
                const QColor ink = shot.pixelColor(edge);
                EXPECT_TRUE(ink.red() > 150 && ink.green() < 110 && ink.blue() < 110) << "no red stroke at " << edge.x() << "," << edge.y();
            }
            const QColor middle = shot.pixelColor(r.center());
            EXPECT_TRUE(middle.blue() > 150 && middle.red() < 110) << "no disc in the ring";
        }
        EXPECT_GT(firstTop, placeOf(w, header).bottom()) << "the header does not take a row of its own above the cells";
        EXPECT_GE(g.height(), placeOf(w, header).height() + 2 * 60 + 8) << "the rows are squeezed";
    }
}

// A blue box 80 by 60 points whose fill rounds `radii` and whose 4-point red border stands on
// `edges` only.
struct UnevenBox {
    CornerRadii radii;
    StrokeEdges edges;
    bool operator==(const UnevenBox&) const = default;
    Element body(Context&) const {
        return VStack({HStack({ZStack({})
                                   .frame(80, 60)
                                   .style("fill", Color::rgb(0x0000ff))
                                   .style("cornerRadii", radii)
                                   .style("strokeBorder", Color::rgb(0xff0000))
                                   .style("strokeWidth", 4.0)
                                   .style("strokeEdges", edges)
                                   .accessibilityIdentifier("Box"),
                               Spacer()}),
                       Spacer()})
            .padding(20);
    }
};

TEST_F(RendererLookTest, AFillRoundsEachCornerByItsOwnRadiusAndABorderStandsOnTheEdgesItNames) {
    const auto isBlue = [](const QColor& c) { return c.blue() > 150 && c.red() < 110 && c.green() < 110; };
    const auto isRed = [](const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; };
    struct Case {
        const char* name;
        CornerRadii radii;
        StrokeEdges edges;
        bool topLeftRound, bottomRightRound, leftInk, rightInk, topInk;
    };
    for (const Case& c : {Case{"leading corners, trailing edge", {20, 20, 0, 0}, {false, false, false, true}, true, false, false, true, false},
                          Case{"trailing corners, leading edge", {0, 0, 20, 20}, {false, true, false, false}, false, true, true, false, false},
                          Case{"every corner, no edge", {20, 20, 20, 20}, {}, true, true, false, false, false},
                          Case{"no corner, top edge", {}, {true, false, false, false}, false, false, false, false, true}}) {
        SCOPED_TRACE(c.name);
        Window window(UnevenBox{c.radii, c.edges}, "Box");
        window.resize(240, 160);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        keepShot(shot, "uneven-box");
        QWidget* box = w->findChild<QWidget*>("Box");
        ASSERT_TRUE(box);
        const QRect r = placeOf(w, box);
        ASSERT_EQ(r.size(), QSize(80, 60));
        // A rounded corner leaves its very corner undrawn; a square one is filled there.
        EXPECT_EQ(!isBlue(shot.pixelColor(r.left() + 2, r.top() + 2)) && !isRed(shot.pixelColor(r.left() + 2, r.top() + 2)), c.topLeftRound);
        EXPECT_EQ(!isBlue(shot.pixelColor(r.right() - 2, r.bottom() - 2)) && !isRed(shot.pixelColor(r.right() - 2, r.bottom() - 2)), c.bottomRightRound);
        EXPECT_TRUE(isBlue(shot.pixelColor(r.center()))) << "the fill";
        // The border's lines, each along its own edge only.
        EXPECT_EQ(isRed(shot.pixelColor(r.left() + 1, r.center().y())), c.leftInk) << "left edge";
        EXPECT_EQ(isRed(shot.pixelColor(r.right() - 1, r.center().y())), c.rightInk) << "right edge";
        EXPECT_EQ(isRed(shot.pixelColor(r.center().x(), r.top() + 1)), c.topInk) << "top edge";
        EXPECT_FALSE(isRed(shot.pixelColor(r.center().x(), r.bottom() - 1))) << "bottom edge";
    }
}

// A bare icon button in a frame narrower than the button asks for draws its icon whole, smaller
// and centred in the frame: the ink is as wide as it is tall and stands in the frame's middle.
TEST_F(RendererLookTest, ABareIconButtonNarrowerThanItsIconDrawsTheIconWholeInItsMiddle) {
    Window window(HStack({Button(Image("circle"), [] {}).buttonStyle("plain").frame(10, std::nullopt), Text("Beside")}), "Narrow");
    window.show();
    settle();
    QWidget* w = window.widget();
    const auto buttons = w->findChildren<QPushButton*>();
    const auto found = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isVisible() && b->isFlat() && b->text().isEmpty(); });
    QPushButton* button = found == buttons.end() ? nullptr : *found;
    ASSERT_TRUE(button);
    ASSERT_FALSE(button->icon().isNull());
    const QRect place = placeOf(w, button);
    EXPECT_EQ(place.width(), 10);
    const QRect ink = inkBounds(w->grab().toImage(), place);
    ASSERT_FALSE(ink.isEmpty()) << "no icon drawn";
    EXPECT_NEAR(ink.width(), ink.height(), 1) << "the icon is cut off";
    EXPECT_NEAR(ink.left() - place.left(), place.right() - ink.right(), 1) << "the icon is not centred";
}

// A scrolling grid of six columns of 600 cells 60 points tall, that counts the cells built.
struct ScrollingGrid {
    std::shared_ptr<int> built = std::make_shared<int>(0);
    bool operator==(const ScrollingGrid&) const = default;
    struct Cell {
        int id;
        std::shared_ptr<int> built;
        bool operator==(const Cell&) const = default;
        Element body(Context&) const {
            ++*built;
            return ZStack({}).frame(44, 44).style("circleFill", Color::blue()).padding(8).accessibilityIdentifier("Cell " + std::to_string(id));
        }
    };
    Element body(Context&) const {
        std::vector<Element> cells;
        for (int i = 0; i < 600; ++i) cells.push_back(Element(Cell{i, built}).id(i));
        return ScrollView(LazyVGrid(std::vector<GridItem>(6, GridItem::flexible(10)), std::move(cells), 8).frame(300, std::nullopt));
    }
};

TEST_F(RendererLookTest, AScrollingLazyGridBuildsOnlyTheCellsInViewAsItScrolls) {
    ScrollingGrid view;
    Window window(view, "Grid");
    window.resize(340, 300);
    window.show();
    settle();
    settle();
    QWidget* w = window.widget();
    auto cellsDrawn = [&] {
        int drawn = 0;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->objectName().startsWith("Cell ")) ++drawn;
        return drawn;
    };
    const std::size_t rowsShown = 300 / 68 + 2, rowsBuilt = rowsShown + 2 * ViewGraph::listRowMargin;
    EXPECT_LE(cellsDrawn(), int(6 * rowsBuilt)) << "cells out of view have widgets";
    EXPECT_GE(cellsDrawn(), int(6 * (300 / 68))) << "the cells in view are drawn";
    EXPECT_LT(*view.built, 600) << "every cell was built";
    EXPECT_TRUE(w->findChild<QWidget*>("Cell 0"));
    EXPECT_FALSE(w->findChild<QWidget*>("Cell 599"));
    auto* area = w->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 100 * 60) << "the rows not built keep their room";
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    settle();
    QWidget* last = w->findChild<QWidget*>("Cell 599");
    ASSERT_TRUE(last) << "the last cell is built once scrolled to";
    EXPECT_TRUE(area->viewport()->rect().intersects(QRect(last->mapTo(area->viewport(), QPoint(0, 0)), last->size()))) << "the last cell is in view";
    EXPECT_FALSE(w->findChild<QWidget*>("Cell 0")) << "the first row's cells are let go";
    EXPECT_LE(cellsDrawn(), int(6 * rowsBuilt));
    keepShot(w->grab().toImage(), "lazy-grid-bottom");
}

// A plain 44-point button over a layer that counts the taps reaching it; its pointer shape
// is the circle inside it when `round`.
// With `laidOut`, the button's label is a stack of that size with that shape, drawn as a
// plain tile.
struct ButtonOverLayer {
    bool round = true;
    bool laidOut = false;
    std::shared_ptr<int> presses = std::make_shared<int>(0);
    std::shared_ptr<int> beneath = std::make_shared<int>(0);
    bool operator==(const ButtonOverLayer&) const = default;
    Element body(Context&) const {
        auto pressed = presses;
        auto tapped = beneath;
        Element button;
        if (laidOut) {
            Element label = ZStack({Image("star")}).frame(44, 44);
            if (round) label = label.style("contentShape", std::string("circle"));
            button = Button(label, [pressed] { ++*pressed; }).buttonStyle("plain").accessibilityIdentifier("Round");
        } else {
            button = Button(Image("star"), [pressed] { ++*pressed; }).buttonStyle("plain").frame(44, 44).accessibilityIdentifier("Round");
            if (round) button = button.style("contentShape", std::string("circle"));
        }
        Element layer = ZStack({}).frame(80, 80).style("fill", Color::blue()).onTapGesture([tapped] { ++*tapped; });
        return VStack({ZStack({layer, button}), Spacer()});
    }
};

// Clicks where the pointer is, as the window hands a click to the view under the pointer.
void clickAt(QWidget* window, QPoint at) {
    QWidget* hit = window->childAt(at);
    ASSERT_TRUE(hit);
    const QPointF local = hit->mapFrom(window, QPointF(at));
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &release);
    settle();
}

TEST_F(RendererLookTest, AButtonShapedAsACircleTakesOnlyTheClicksInsideIt) {
    struct Case {
        const char* name;
        bool round;
        QPoint offset;  // from the button's top left corner
        bool presses;   // else the layer beneath hears the click
        bool laidOut = false;
    };
    for (const Case& c : {Case{"the middle of a round button", true, {22, 22}, true},
                          Case{"inside a round button's edge", true, {3, 22}, true},
                          Case{"a corner of a round button", true, {3, 3}, false},
                          Case{"below and right of a round button's circle", true, {40, 40}, false},
                          Case{"a corner of a square button", false, {3, 3}, true},
                          Case{"the middle of a plain tile with a round label", true, {22, 22}, true, true},
                          Case{"a corner of a plain tile with a round label", true, {3, 3}, false, true},
                          Case{"a corner of a plain tile with a square label", false, {3, 3}, true, true}}) {
        SCOPED_TRACE(c.name);
        ButtonOverLayer view{c.round, c.laidOut};
        Window window(view, "Shapes");
        window.resize(300, 200);
        window.show();
        settle();
        QWidget* w = window.widget();
        QWidget* button = w->findChild<QWidget*>("Round");
        ASSERT_TRUE(button);
        const QRect r = placeOf(w, button);
        ASSERT_EQ(r.size(), QSize(44, 44));
        if (c.laidOut) {
            // A plain tile draws nothing of its own: where its label leaves the layer bare, the
            // layer's blue shows through.
            const QImage shot = w->grab().toImage();
            const QColor corner = shot.pixelColor(r.topLeft() + QPoint(2, 2));
            EXPECT_GT(corner.blue(), 150) << "the tile painted over the layer";
            EXPECT_LT(corner.red(), 100);
        }
        clickAt(w, r.topLeft() + c.offset);
        EXPECT_EQ(*view.presses, c.presses ? 1 : 0);
        EXPECT_EQ(*view.beneath, c.presses ? 0 : 1) << "a click outside the button's shape reaches the layer beneath";
    }
}

// A sheet whose content asks (or not) not to be dismissed.
struct SheetHolder {
    bool dismissDisabled = false;
    std::shared_ptr<bool> presented = std::make_shared<bool>(true);
    bool operator==(const SheetHolder&) const = default;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        *presented = shown.get();
        const bool disabled = dismissDisabled;
        return Text("Behind").sheet(shown.binding(), [disabled] {
            return VStack({Text("Answer first"), Button(std::string("Done"), [] {})}).style("interactiveDismissDisabled", disabled);
        });
    }
};

TEST_F(RendererLookTest, EscapeClosesASheetOnlyWhenItMayBeDismissed) {
    struct Case {
        const char* name;
        bool dismissDisabled;
        bool staysOpen;
    };
    for (const Case& c : {Case{"dismissible", false, false}, Case{"dismiss disabled", true, true}}) {
        SheetHolder holder{c.dismissDisabled};
        Window window(holder, "Sheet");
        window.show();
        settle();
        ASSERT_EQ(window.renderer().presentedDialogCount(), 1u) << c.name;
        auto* dialog = static_cast<QDialog*>(window.renderer().presentedDialog(0));
        ASSERT_TRUE(dialog->isVisible()) << c.name;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
        dialog->close();  // the window's close button asks the same
        settle();
        EXPECT_EQ(*holder.presented, c.staysOpen) << c.name;
        EXPECT_EQ(window.renderer().presentedDialogCount(), c.staysOpen ? 1u : 0u) << c.name;
        if (c.staysOpen) {
            EXPECT_TRUE(window.renderer().presentedDialog(0)->isVisible()) << c.name;
        }
    }
}

// Shows `window` and gives the one dialog it presents; null when it presents none or more.
QWidget* shownDialog(Window& window) {
    window.show();
    settle();
    return window.renderer().presentedDialogCount() == 1u ? window.renderer().presentedDialog(0) : nullptr;
}

// People's rows, each a picture beside a name and a second line, in a frame whose smallest
// height is far below what the rows need (as a form sheet keeps one); "Add" puts another row in.
Element peopleRows(const std::string& name, const State<int>& count) {
    std::vector<Element> rows;
    for (int i = 0; i < count.get(); ++i)
        rows.push_back(HStack({Image("person.crop.circle.fill").frame(32, 32),
                               VStack({Text(name + " " + std::to_string(i)), Text("View only")}, std::nullopt, HorizontalAlignment::leading),
                               Spacer()},
                              std::nullopt, VerticalAlignment::center)
                           .padding(EdgeInsets{4, 0, 4, 0})
                           .accessibilityIdentifier("Person" + std::to_string(i)));
    rows.push_back(Button(std::string("Add"), [count] { count.set(count.get() + 1); }));
    return VStack(std::move(rows)).frame(Frame::heights(40, std::nullopt));
}

// The rows in a window of their own, or in a sheet over it.
struct PeopleHolder {
    std::string name;
    bool inSheet = false;
    bool operator==(const PeopleHolder&) const = default;
    Element body(Context& cx) const {
        auto count = cx.state<int>("count", 3);
        if (!inSheet) return peopleRows(name, count);
        auto shown = cx.state<bool>("shown", true);
        return Text("Behind").sheet(shown.binding(), [name = name, count] { return peopleRows(name, count); });
    }
};

// Every one of the first `rows` people's rows in `in` holds its whole picture and both texts,
// each as tall as its lines.
void expectWholeRows(QWidget* in, int rows) {
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto* row = in->findChild<QWidget*>("Person" + QString::number(i));
        ASSERT_TRUE(row);
        EXPECT_GE(row->height(), 32 + 8) << "the row is cut to less than its picture";
        int texts = 0;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            const QRect inRow(label->mapTo(row, QPoint(0, 0)), label->size());
            EXPECT_TRUE(row->rect().contains(inRow)) << label->text().toStdString() << " reaches past its row";
            if (label->text().isEmpty()) continue;  // the picture
            ++texts;
            const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString() << " is cut off";
        }
        EXPECT_EQ(texts, 2);
    }
}

// Presses the button titled `title` in `in`; false when there is none.
bool pressButton(QWidget* in, const QString& title) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == title) {
            b->click();
            settle();
            return true;
        }
    return false;
}

TEST_F(RendererLookTest, AWindowMadeSmallerThanItsContentKeepsTheContentWhole) {
    // The frame's smallest height is a floor, not a size the rows may be squeezed to.
    Window window(PeopleHolder{"Otto Berg"}, "People");
    window.show();
    window.resize(300, 30);
    settle();
    expectWholeRows(window.widget(), 3);
    ASSERT_TRUE(pressButton(window.widget(), "Add"));
    window.resize(300, 30);
    settle();
    expectWholeRows(window.widget(), 4);
}

TEST_F(RendererLookTest, ASheetsRowsGetTheHeightTheirPictureAndTextsNeed) {
    std::string words;
    for (int i = 0; i < 40; ++i) words += " Featherstone";
    struct Case {
        const char* name;
        std::string person;
    };
    for (const Case& c : {Case{"a short name", "Otto Berg"}, Case{"a name that wraps", "Wilhelmina" + words}}) {
        SCOPED_TRACE(c.name);
        Window window(PeopleHolder{c.person, true}, "People");
        window.resize(1000, 900);  // a sheet is never larger than its window: room for the rows
        QWidget* dialog = shownDialog(window);
        ASSERT_TRUE(dialog);
        expectWholeRows(dialog, 3);
        if (c.person != "Otto Berg")
            EXPECT_GT(dialog->findChild<QWidget*>("Person0")->height(), 3 * dialog->fontMetrics().height()) << "the long name does not wrap";
        // A row put in after the sheet opened is whole too: the sheet grows for it.
        ASSERT_TRUE(pressButton(dialog, "Add"));
        expectWholeRows(dialog, 4);
    }
}

// A sheet of each kind of content: a scroll view in a frame that gives its ideal size, a form
// with a line of text and a field, and a scroll view around a large picture.
struct SizedSheet {
    enum class Content { framedScrollView, form, scrollView } content;
    bool operator==(const SizedSheet&) const = default;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        const Content kind = content;
        return Text("Behind").sheet(shown.binding(), [kind] {
            if (kind == Content::form)
                return Form({Text("To invite someone to the group, they must be in your contacts."),
                             TextField("Name", Binding<std::string>::constant(""))});
            if (kind == Content::scrollView) return ScrollView(Text("Picture").frame(600, 400));
            std::vector<Element> lines;
            for (int i = 0; i < 40; ++i) lines.push_back(Text("Line " + std::to_string(i)));
            Frame frame = Frame::widths(std::nullopt, 506, 800);
            frame.minHeight = 300;
            frame.idealHeight = 500;
            frame.maxHeight = 1e300;
            return ScrollView(VStack(std::move(lines))).frame(frame);
        });
    }
};

TEST_F(RendererLookTest, ASheetOpensAtTheSizeItsContentAsksWithinItsWindowInTheWindowsMiddle) {
    using Content = SizedSheet::Content;
    struct Case {
        const char* name;
        Content content;
        QSize window;
    };
    const Case cases[] = {
        {"a framed scroll view takes its frame's ideal size", Content::framedScrollView, {760, 560}},
        {"a form is as wide as its line of text", Content::form, {760, 560}},
        {"a scroll view shows all of its content", Content::scrollView, {760, 560}},
        {"a scroll view larger than its window is no larger than it", Content::scrollView, {420, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(SizedSheet{c.content}, "Sheet");
        window.resize(c.window.width(), c.window.height());
        window.show();
        settle();
        ASSERT_EQ(window.renderer().presentedDialogCount(), 1u);
        QWidget* sheet = window.renderer().presentedDialog(0);
        settle();
        const QWidget* over = window.widget()->window();
        EXPECT_LE(sheet->width(), c.window.width());
        EXPECT_LE(sheet->height(), c.window.height());
        EXPECT_LE((sheet->frameGeometry().center() - over->frameGeometry().center()).manhattanLength(), 4) << "the sheet is not over its window's middle";
        auto* area = sheet->findChild<QScrollArea*>();
        if (c.content == Content::framedScrollView) {
            ASSERT_TRUE(area);
            EXPECT_EQ(area->size(), QSize(506, 500));
        } else if (c.content == Content::form) {
            auto* line = qobject_cast<QLabel*>(widgetShowing(sheet, "To invite someone to the group, they must be in your contacts."));
            auto* field = sheet->findChild<QLineEdit*>();
            ASSERT_TRUE(line && field);
            EXPECT_LT(line->height(), 2 * line->fontMetrics().lineSpacing()) << "the line wraps";
            EXPECT_GE(field->width(), field->sizeHint().width());
        } else if (c.window.width() > 600) {
            ASSERT_TRUE(area);
            EXPECT_GE(area->viewport()->width(), 600);
            EXPECT_GE(area->viewport()->height(), 400);
            EXPECT_FALSE(area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible());
        }
    }
}

// A sheet of two buttons, the second one the default action or not.
struct TwoButtonSheet {
    bool secondIsDefault = false;
    bool operator==(const TwoButtonSheet&) const = default;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        const bool named = secondIsDefault;
        return Text("Behind").sheet(shown.binding(), [named] {
            Element keep = Button(std::string("Keep"), [] {});
            if (named) keep = keep.keyboardShortcut(KeyboardShortcut::defaultAction());
            return VStack({Button(std::string("Throw Away"), [] {}), keep});
        });
    }
};

TEST_F(RendererLookTest, ReturnInASheetPressesOnlyTheButtonItsViewsMakeTheDefault) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "the second is the default" : "none is the default");
        Window window(TwoButtonSheet{named}, "Sheet");
        window.show();
        settle();
        ASSERT_EQ(window.renderer().presentedDialogCount(), 1u);
        QWidget* sheet = window.renderer().presentedDialog(0);
        auto* first = qobject_cast<QPushButton*>(widgetShowing(sheet, "Throw Away"));
        auto* second = qobject_cast<QPushButton*>(widgetShowing(sheet, "Keep"));
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(first->isDefault());
        EXPECT_EQ(second->isDefault(), named);
    }
}

// A list whose rows and header hold what grows down: a text between spacers, a layer with a
// spacer beside a name (a picture in a row), a header with a spacer under its title.
struct GrowingRows {
    Element body(Context&) const {
        return List({Section({VStack({Spacer(), Text("Between spacers"), Spacer()}),
                              HStack({ZStack({Spacer(), Text("Layer")}), Text("Family")})},
                             VStack({Text("Header"), Spacer()}))});
    }
};

TEST_F(RendererLookTest, ListRowsAndHeadersKeepTheirOwnHeightWithTheListsRoomBelowThem) {
    Window window(GrowingRows{}, "Rows");
    window.resize(400, 600);
    window.show();
    settle();
    QWidget* w = window.widget();
    auto* list = w->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    int bottom = 0;
    for (const char* text : {"Header", "Between spacers", "Family"}) {
        // The row (or header) as it stands in the list's column.
        QWidget* row = widgetShowing(w, text);
        while (row && row->parentWidget() != list->widget()) row = row->parentWidget();
        ASSERT_TRUE(row) << text;
        EXPECT_LE(row->height(), row->sizeHint().height() + 1) << text << " is stretched";
        bottom = std::max(bottom, placeOf(w, row).bottom());
    }
    EXPECT_LT(bottom, w->height() / 3) << "the rows do not stand at the list's top";
}

// A 32-point red square saved as NAME in `dir`; its path, or empty when it cannot be written.
QString redPictureFile(const QTemporaryDir& dir, const char* name) {
    if (!dir.isValid()) return {};
    const QString file = dir.filePath(name);
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(220, 0, 0));
    return red.save(file) ? file : QString();
}

// An alert presented from inside a view that gives its dialogs an icon.
struct IconAlertHolder {
    std::optional<std::string> icon;
    bool operator==(const IconAlertHolder&) const = default;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        return VStack({Text("Behind").alert("Delete?", shown.binding(), {Button(std::string("Delete"), [] {})})}).dialogIcon(icon);
    }
};

TEST_F(RendererLookTest, AnAlertShowsTheIconItsPresenterGivesAndNoneWithout) {
    QTemporaryDir dir;
    const QString file = redPictureFile(dir, "icon.png");
    ASSERT_FALSE(file.isEmpty());
    struct Case {
        const char* name;
        std::optional<std::string> icon;
        bool shown;
    };
    const Case cases[] = {
        {"an image file", "file:" + file.toStdString(), true},
        {"none: the default", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(IconAlertHolder{c.icon}, "Alert");
        QWidget* dialog = shownDialog(window);
        ASSERT_TRUE(dialog);
        auto* icon = dialog->findChild<QLabel*>("AlertIcon");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->isVisible(), c.shown);
        if (!c.shown) continue;
        // The file's picture, drawn in the dialog itself.
        const QImage shot = dialog->grab().toImage();
        const QPoint middle = icon->mapTo(dialog, icon->rect().center()) * shot.devicePixelRatio();
        const QColor drawn = shot.pixelColor(middle);
        EXPECT_GT(drawn.red(), 180);
        EXPECT_LT(drawn.green(), 60);
    }
}

// Every text 40% longer, in brackets, as a pseudo-locale makes them.
Localizer pseudoLocale() {
    return Localizer{[](const std::string& key, const std::string&, std::optional<long long>) {
        std::string longer = "[" + key;
        const std::size_t extra = key.size() * 4 / 10;
        for (std::size_t i = 0; i < extra; ++i) longer += i % 5 == 4 ? ' ' : '~';
        return longer + "]";
    }};
}

struct Settings {
    Element body(Context&) const {
        return VStack({
                   Text("Saved passwords and passkeys").font(Font{Font::Style::title}).lineLimit(1),
                   Text("Your saved passwords are available on your computers, tablets and phones signed in to the same account."),
                   LabeledContent(Text("Website"), Text("accounts.shop.example")),
                   HStack({Text("Show compromised passwords"), Spacer(), Text("Recommended")}),
                   Spacer(),
               })
            .padding(12)
            .environment(env::localizer, pseudoLocale());
    }
};

TEST_F(RendererLookTest, TextsWrapOrEllipsiseWithTheFullTextAsTooltipEvenFortyPercentLonger) {
    for (int width : {520, 300}) {
        Window window(Settings{}, "Settings");
        window.resize(width, 420);
        window.show();
        settle();
        QWidget* w = window.widget();
        keepShot(w->grab().toImage(), width == 300 ? "long-texts-narrow" : "long-texts");
        int seen = 0;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(w) || label->text().isEmpty()) continue;
            ++seen;
            const QString text = label->text();
            EXPECT_TRUE(text.startsWith('[') && text.endsWith(']')) << "not localised: " << text.toStdString();
            const QRect place = placeOf(w, label);
            EXPECT_LE(place.right(), w->width()) << text.toStdString() << " runs off the window at width " << width;
            const bool fitsOnItsLines = label->wordWrap() ? label->heightForWidth(label->contentsRect().width()) <= label->height() + 1
                                                          : label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
            if (fitsOnItsLines) continue;
            // Cut short: the whole text is its tooltip.
            QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(label, &tip);
            EXPECT_TRUE(label->toolTip().contains(text)) << text.toStdString() << " is clipped without a tooltip at width " << width;
        }
        EXPECT_EQ(seen, 6) << "width " << width;
    }
}

struct Accessible {
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    bool operator==(const Accessible&) const = default;
    // A view of ours around one control: it has no widget, its label names the control.
    struct Wrapper {
        Element content;
        Element body(Context&) const { return content.onHover([](bool) {}); }
    };
    Element body(Context&) const {
        auto count = copies;
        return VStack({
            Element(Wrapper{Button(std::string("x"), [] {}).accessibilityIdentifier("close")}).accessibilityLabel("Dismiss"),
            Text("hunter2").accessibilityLabel("Password").accessibilityIdentifier("password").accessibilityAction("Copy", [count] { ++*count; }),
            Text("492 113").accessibilityLabel("492 113").style("privacySensitive", true).accessibilityIdentifier("code"),
            Button(std::string("Unlock"), [] {}).accessibilityIdentifier("unlock"),
        });
    }
};

TEST_F(RendererLookTest, LabelsIdentifiersAndNamedActionsReachTheAccessibilityTree) {
    Accessible view;
    Window window(view, "Accessible");
    window.show();
    settle();
    QWidget* w = window.widget();
    struct Case {
        const char* identifier;
        const char* name;
        QAccessible::Role role;
        bool hasCopy;
    };
    for (const Case& c : {Case{"password", "Password", QAccessible::StaticText, true},
                          Case{"code", nullptr, QAccessible::StaticText, false},
                          Case{"unlock", "Unlock", QAccessible::Button, false},
                          Case{"close", "Dismiss", QAccessible::Button, false}}) {
        auto* widget = w->findChild<QWidget*>(c.identifier);
        ASSERT_NE(widget, nullptr) << c.identifier;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr) << c.identifier;
        EXPECT_EQ(face->object()->objectName().toStdString(), c.identifier);
        EXPECT_EQ(face->role(), c.role) << c.identifier;
        if (c.name) {
            EXPECT_EQ(face->text(QAccessible::Name).toStdString(), c.name) << c.identifier;
        }
        QAccessibleActionInterface* actions = face->actionInterface();
        const bool hasCopy = actions && actions->actionNames().contains("Copy");
        EXPECT_EQ(hasCopy, c.hasCopy) << c.identifier;
    }
    // A privacy-sensitive value is never read out, whatever its label says.
    QAccessibleInterface* code = QAccessible::queryAccessibleInterface(w->findChild<QWidget*>("code"));
    for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        EXPECT_FALSE(code->text(t).contains("492")) << "text " << int(t);

    // A named action runs the view's action.
    QAccessible::queryAccessibleInterface(w->findChild<QWidget*>("password"))->actionInterface()->doAction("Copy");
    settle();
    EXPECT_EQ(*view.copies, 1);
}

}  // namespace

namespace {

// Squares of plain colours, each named so that its laid-out place can be found.
// Where the widget of the view with this identifier is in the window; empty when none is.
QRect namedPlace(QWidget* window, const char* name) {
    QWidget* found = window->findChild<QWidget*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found ? placeOf(window, found) : QRect();
}

Element effectSquare(const char* name, std::uint32_t rgb) {
    return Spacer().style("fill", Color::rgb(rgb)).frame(40, 40).accessibilityIdentifier(name);
}

struct EffectsBoard {
    Element body(Context&) const {
        auto red = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255});
        return VStack({
                          // Overlapping by 10, the first drawn over the second.
                          HStack({effectSquare("first", 0x0000ff).zIndex(2), effectSquare("second", 0x00ff00)}, -10),
                          effectSquare("moved", 0xff00ff).offset(30, 5),
                          effectSquare("shrunk", 0x00ffff).scaleEffect(0.5, UnitPoint::leading()),
                          effectSquare("shaded", 0xffffff).shadow(Color::custom(0x000000ff), 2, 0, 8),
                          Image(BitmapImage{2, 2, 1, red}).style("resizable", std::string("stretch")).frame(24, 24).accessibilityIdentifier("bitmap"),
                      },
                      16)
            .padding(20)
            .style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

TEST_F(RendererLookTest, DrawingEffectsMoveScaleStackAndShadeWhatTheLayoutPlaced) {
    Window window(EffectsBoard{}, "Effects");
    window.resize(240, 420);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "drawing-effects");
    auto place = [&](const char* name) {
        QWidget* w = top->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w ? placeOf(top, w) : QRect();
    };
    auto colour = [&](QPoint p) { return shot.pixelColor(p).rgb() & 0xffffff; };

    const QRect first = place("first"), second = place("second");
    EXPECT_EQ(second.left() - first.left(), 30) << "the second starts 10 points into the first";
    EXPECT_EQ(colour(QPoint(first.right() - 4, first.center().y())), 0x0000ffu) << "the higher zIndex is drawn on top";
    EXPECT_EQ(colour(QPoint(second.right() - 4, second.center().y())), 0x00ff00u);

    const QRect moved = place("moved");
    EXPECT_EQ(colour(moved.center() + QPoint(30, 5)), 0xff00ffu) << "drawn moved by its offset";
    EXPECT_NE(colour(moved.topLeft() + QPoint(5, 2)), 0xff00ffu) << "not where the layout put it";

    const QRect shrunk = place("shrunk");
    EXPECT_EQ(colour(QPoint(shrunk.left() + 5, shrunk.center().y())), 0x00ffffu) << "kept at its leading edge";
    EXPECT_NE(colour(QPoint(shrunk.left() + 30, shrunk.center().y())), 0x00ffffu) << "half as wide";
    EXPECT_NE(colour(QPoint(shrunk.left() + 5, shrunk.top() + 3)), 0x00ffffu) << "half as tall, about its middle";

    const QRect shaded = place("shaded");
    EXPECT_EQ(colour(shaded.center()), 0xffffffu);
    EXPECT_LT(qGray(shot.pixel(QPoint(shaded.center().x(), shaded.bottom() + 5))), 0x60) << "the shadow shows below it";
    EXPECT_EQ(colour(QPoint(shaded.right() + 12, shaded.center().y())), 0x808080u) << "and not far to its side";

    const QRect bitmap = place("bitmap");
    EXPECT_EQ(bitmap.size(), QSize(24, 24));
    EXPECT_EQ(colour(bitmap.center()), 0xff0000u) << "the bitmap is drawn over its frame";
}

namespace {

// A column of a fixed square and a text that fills the width, and a row of a fixed square
// beside a taller one, each placed by the stack's own alignment.
struct AlignedStacks {
    HorizontalAlignment column = HorizontalAlignment::center;
    VerticalAlignment row = VerticalAlignment::center;
    Element body(Context&) const {
        return VStack({
                          VStack({effectSquare("inColumn", 0x0000ff), Text("A text as wide as its column").frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
                                                                               .accessibilityIdentifier("filling")},
                                 8, column)
                              .accessibilityIdentifier("column"),
                          HStack({effectSquare("inRow", 0x00ff00), Spacer().frame(20, 100)}, 8, row).accessibilityIdentifier("row"),
                      },
                      16, HorizontalAlignment::leading)
            .padding(20);
    }
};

}  // namespace

TEST_F(RendererLookTest, AStackPlacesWhatDoesNotFillItByItsAlignment) {
    struct Case {
        HorizontalAlignment column;
        VerticalAlignment row;
        int squareLeft;  // from the column's left, in a 300-wide column
        int squareTop;   // from the row's top, in a 100-high row
    };
    for (const Case& c : {Case{HorizontalAlignment::leading, VerticalAlignment::top, 0, 0},
                          Case{HorizontalAlignment::center, VerticalAlignment::center, 130, 30},
                          Case{HorizontalAlignment::trailing, VerticalAlignment::bottom, 260, 60}}) {
        SCOPED_TRACE(c.squareLeft);
        Window window(AlignedStacks{c.column, c.row}, "Aligned");
        window.resize(340, 400);
        window.show();
        settle();
        QWidget* w = window.widget();
        auto place = [w](const char* name) { return namedPlace(w, name); };
        const QRect column = place("column"), square = place("inColumn"), filling = place("filling");
        ASSERT_EQ(column.width(), 300);
        EXPECT_EQ(square.size(), QSize(40, 40));
        EXPECT_EQ(square.left() - column.left(), c.squareLeft);
        EXPECT_EQ(filling.width(), column.width()) << "what grows still fills the column";
        const QRect row = place("row"), inRow = place("inRow");
        ASSERT_EQ(row.height(), 100);
        EXPECT_EQ(inRow.top() - row.top(), c.squareTop);
    }
}

namespace {

// A 100-point square stack of a small layer placed by the stack's alignment and one that
// grows to fill it whatever the alignment.
struct AlignedLayers {
    Alignment alignment;
    Element body(Context&) const {
        Frame fill;
        fill.maxWidth = fill.maxHeight = Frame::infinity;
        return VStack({ZStack({Spacer().style("fill", Color::rgb(0xff0000)).frame(20, 20).accessibilityIdentifier("layer"),
                               Spacer().frame(fill).accessibilityIdentifier("growing")},
                              alignment)
                           .frame(100, 100)
                           .accessibilityIdentifier("layers")})
            .padding(20);
    }
};

}  // namespace

TEST_F(RendererLookTest, ADepthStackPlacesItsLayersByItsAlignment) {
    using H = HorizontalAlignment;
    using V = VerticalAlignment;
    struct Case {
        Alignment alignment;
        QPoint layer;  // the small layer's top-left corner from the stack's
    };
    for (const Case& c : {Case{{H::leading, V::top}, {0, 0}}, Case{{H::center, V::top}, {40, 0}}, Case{{H::trailing, V::top}, {80, 0}},
                          Case{{H::leading, V::center}, {0, 40}}, Case{{H::center, V::center}, {40, 40}}, Case{{H::trailing, V::center}, {80, 40}},
                          Case{{H::leading, V::bottom}, {0, 80}}, Case{{H::center, V::bottom}, {40, 80}}, Case{{H::trailing, V::bottom}, {80, 80}}}) {
        SCOPED_TRACE(::testing::Message() << "expected at " << c.layer.x() << "," << c.layer.y());
        Window window(AlignedLayers{c.alignment}, "Layers");
        window.resize(140, 140);
        window.show();
        settle();
        QWidget* w = window.widget();
        auto place = [w](const char* name) { return namedPlace(w, name); };
        const QRect stack = place("layers"), layer = place("layer"), growing = place("growing");
        ASSERT_EQ(stack.size(), QSize(100, 100));
        EXPECT_EQ(layer.size(), QSize(20, 20));
        EXPECT_EQ(layer.topLeft() - stack.topLeft(), c.layer);
        EXPECT_EQ(growing, stack) << "a layer that grows fills the stack";
    }
}

TEST_F(RendererLookTest, AGeometryReaderGetsTheSizeOfTheRoomItIsGiven) {
    struct Reader {
        Element body(Context&) const {
            return GeometryReader([](GeometryProxy size) { return Text(std::to_string(int(size.width)) + " wide"); });
        }
    };
    Window window(Reader{}, "Reader");
    window.resize(300, 120);
    window.show();
    settle();
    EXPECT_NE(widgetShowing(window.widget(), "300 wide"), nullptr);
    window.resize(360, 120);
    settle();
    EXPECT_NE(widgetShowing(window.widget(), "360 wide"), nullptr) << "the content follows a new size";
}

// A symbol sized by its font, in a frame that takes the room it is given, inside a smaller
// fixed frame (a row's icon column): it is drawn whole within that room.
// A symbol's scale sizes it against its font: small below the default, large above it.
TEST_F(RendererLookTest, ASymbolsScaleSizesItAgainstItsFont) {
    struct Scaled {
        Element body(Context&) const {
            std::vector<Element> symbols;
            for (const char* scale : {"small", "medium", "large"})
                symbols.push_back(Image("chevron.backward").font(Font::system(20)).style("imageScale", std::string(scale)).accessibilityIdentifier(scale));
            symbols.push_back(Image("chevron.backward").font(Font::system(20)).accessibilityIdentifier("unscaled"));
            return HStack(std::move(symbols));
        }
    };
    Window window(Scaled{}, "Scaled");
    window.resize(300, 120);
    window.show();
    settle();
    QWidget* w = window.widget();
    auto side = [w](const char* name) {
        auto* symbol = w->findChild<QWidget*>(name);
        auto* label = symbol ? qobject_cast<QLabel*>(symbol) : nullptr;
        if (!label && symbol) label = symbol->findChild<QLabel*>();
        return label ? label->pixmap().deviceIndependentSize().width() : -1.0;
    };
    EXPECT_GT(side("small"), 0);
    EXPECT_LT(side("small"), side("medium"));
    EXPECT_LT(side("medium"), side("large"));
    EXPECT_EQ(side("medium"), side("unscaled"));
}

// A symbol with the rotate effect turns once for each change of its effect value, never on its
// first showing nor on a redraw that leaves the value as it was, and ends upright.
TEST_F(RendererLookTest, ARotatingSymbolTurnsOnceForEachChangeOfItsValue) {
    struct Spinner {
        Element body(Context& cx) const {
            auto spin = cx.state<bool>("spin", false);
            auto other = cx.state<int>("other", 0);
            return VStack({Image("arrow.clockwise")
                               .style("symbolEffect", std::string("rotate"))
                               .style("symbolEffectSpeed", 5.0)
                               .style("symbolEffectValue", spin.get())
                               .accessibilityIdentifier("spinner"),
                           Text("Redrawn " + std::to_string(other.get())), Button(std::string("Flip"), [spin] { spin.set(!spin.get()); }),
                           Button(std::string("Redraw"), [other] { other.set(other.get() + 1); })});
        }
    };
    Window window(Spinner{}, "Spinner");
    window.resize(300, 200);
    window.show();
    settle();
    QWidget* w = window.widget();
    auto* symbol = w->findChild<QWidget*>("spinner");
    ASSERT_TRUE(symbol);
    auto* label = qobject_cast<QLabel*>(symbol);
    if (!label) label = symbol->findChild<QLabel*>();
    ASSERT_TRUE(label);
    const QImage upright = label->pixmap().toImage();
    ASSERT_FALSE(upright.isNull());
    auto turns = [label] { return label->findChildren<QVariantAnimation*>(QStringLiteral("symbolEffect"), Qt::FindDirectChildrenOnly); };
    EXPECT_TRUE(turns().isEmpty()) << "the first showing does not turn";

    struct Step {
        const char* press;
        bool turns;
    };
    const Step steps[] = {{"Redraw", false}, {"Flip", true}, {"Redraw", false}, {"Flip", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press);
        ASSERT_TRUE(pressButton(w, step.press));
        const auto running = turns();
        if (!step.turns) {
            EXPECT_TRUE(running.isEmpty());
            continue;
        }
        ASSERT_EQ(running.size(), 1);
        QVariantAnimation* turn = running.front();
        EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
        EXPECT_EQ(turn->duration(), 200) << "speed 5 turns in a fifth of a second";
        EXPECT_EQ(turn->endValue().toDouble(), 360.0) << "one whole turn";
        turn->setCurrentTime(turn->duration() / 2);
        EXPECT_NE(label->pixmap().toImage(), upright) << "halfway the symbol is drawn turned";
        turn->setCurrentTime(turn->duration());
        settle();
        EXPECT_EQ(label->pixmap().toImage(), upright) << "the turn ends upright";
        EXPECT_TRUE(turns().isEmpty());
    }
}

TEST_F(RendererLookTest, ASymbolGivenLessRoomThanItsSizeIsDrawnWholeWithinIt) {
    struct SmallIcon {
        Element body(Context&) const {
            Frame fills;
            fills.maxWidth = Frame::infinity;
            fills.maxHeight = Frame::infinity;
            return HStack({VStack({Image("magnifyingglass").font(Font::system(16)).frame(fills)}).frame(16, 16).accessibilityIdentifier("iconBox"),
                           Text("Beside")});
        }
    };
    Window window(SmallIcon{}, "Icon");
    window.resize(200, 80);
    window.show();
    settle();
    auto* box = window.widget()->findChild<QWidget*>("iconBox");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->size(), QSize(16, 16));
    auto* symbol = box->findChild<QLabel*>();
    ASSERT_TRUE(symbol);
    EXPECT_GT(symbol->pixmap().deviceIndependentSize().width(), 16) << "the symbol is drawn larger than the room by its font";
    const QRect placed(symbol->mapTo(box, QPoint()), symbol->size());
    EXPECT_TRUE(box->rect().contains(placed)) << "the symbol sticks out of its room and is cut off";
}

namespace {

// A text on a padded, filled stack (as a list row's platter draws) beside a square in the
// faintest fill and one in the separator colour.
struct FaintFills {
    Element body(Context&) const {
        return VStack({
                          VStack({Text(std::string("On the platter"))})
                              .padding(EdgeInsets{6, 15, 6, 15})
                              .style("fill", Color::hierarchicalQuaternary())
                              .style("cornerRadius", 16.0)
                              .accessibilityIdentifier("platter"),
                          Spacer().style("fill", Color::hierarchicalQuinary()).frame(60, 40).accessibilityIdentifier("faintest"),
                          Spacer().style("fill", Color::separator()).frame(60, 40).accessibilityIdentifier("separator"),
                          Spacer(),
                      },
                      16)
            .padding(EdgeInsets{20, 10, 20, 10});
    }
};

}  // namespace

TEST_F(RendererLookTest, FaintFillsAreTheForegroundAtATenthAndATwentiethOverThePage) {
    Window window(FaintFills{}, "Fills");
    window.resize(320, 200);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "faint-fills");
    QWidget* platter = top->findChild<QWidget*>("platter");
    QWidget* faintest = top->findChild<QWidget*>("faintest");
    QWidget* text = widgetShowing(top, "On the platter");
    ASSERT_TRUE(platter && faintest && text);
    const QRect onPlatter = placeOf(top, platter), textPlace = placeOf(top, text);
    EXPECT_TRUE(onPlatter.contains(textPlace)) << "the text hangs past its platter";

    const QColor page = shot.pixelColor(top->width() - 3, top->height() - 3);
    const QColor ink = top->palette().color(QPalette::WindowText);
    auto near = [](const QColor& drawn, const QColor& page, const QColor& ink, double level) {
        auto mix = [&](int p, int i) { return p + (i - p) * level; };
        return std::abs(drawn.red() - mix(page.red(), ink.red())) <= 3 && std::abs(drawn.green() - mix(page.green(), ink.green())) <= 3 &&
               std::abs(drawn.blue() - mix(page.blue(), ink.blue())) <= 3;
    };
    const QColor platterFill = shot.pixelColor(onPlatter.left() + 8, onPlatter.bottom() - 2);
    const QColor faintFill = shot.pixelColor(placeOf(top, faintest).center());
    EXPECT_TRUE(near(platterFill, page, ink, 0.1)) << platterFill.name().toStdString() << " over " << page.name().toStdString();
    EXPECT_TRUE(near(faintFill, page, ink, 0.05)) << faintFill.name().toStdString() << " over " << page.name().toStdString();
    EXPECT_NE(platterFill, page);
    // The separator colour is a tenth of the foreground as well.
    QWidget* separator = top->findChild<QWidget*>("separator");
    ASSERT_TRUE(separator);
    const QColor separatorFill = shot.pixelColor(placeOf(top, separator).center());
    EXPECT_TRUE(near(separatorFill, page, ink, 0.1)) << separatorFill.name().toStdString() << " over " << page.name().toStdString();
}

namespace {

// A section of a title and a list (or a scroll view), faded to `opacity`, between two texts
// on a grey page.
struct FadedSection {
    double opacity = 1;
    bool scrolls = false;
    Element body(Context&) const {
        Element rows = scrolls ? ScrollView(VStack({Text(std::string("One")), Text(std::string("Two"))}))
                               : List({Text(std::string("One")), Text(std::string("Two"))});
        return VStack({
                          Text(std::string("Above")),
                          VStack({Text(std::string("Section")), std::move(rows).frame(std::nullopt, 120)})
                              .opacity(opacity)
                              .accessibilityIdentifier("faded"),
                          Text(std::string("Below")).accessibilityIdentifier("below"),
                          Spacer(),
                      },
                      8)
            .padding(20)
            .style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

TEST_F(RendererLookTest, AFadedOutSectionKeepsItsRoomShowsThePageAndTakesNoClicks) {
    for (const bool scrolls : {false, true}) {
        SCOPED_TRACE(scrolls ? "a scroll view" : "a list");
        std::optional<int> belowTop;
        QColor unfaded;  // the list as drawn at full opacity
        for (double opacity : {1.0, 0.5, 0.0}) {
            SCOPED_TRACE(opacity);
            Window window(FadedSection{opacity, scrolls}, "Faded");
            window.resize(300, 320);
            window.show();
            settle();
            QWidget* top = window.widget();
            const QImage shot = top->grab().toImage();
            const QRect faded = namedPlace(top, "faded"), below = namedPlace(top, "below");
            if (!belowTop) belowTop = below.top();
            EXPECT_EQ(below.top(), *belowTop) << "the faded section keeps its room";
            ASSERT_GT(faded.height(), 100);
            // Inside the list, below its rows.
            const QPoint inList(faded.center().x(), faded.bottom() - 10);
            const QColor drawn = shot.pixelColor(inList);
            EXPECT_EQ(drawn.alpha(), 255) << "the page shows through, not nothing";
            const QColor page = shot.pixelColor(QPoint(top->width() - 5, top->height() - 5));
            ASSERT_EQ(page.rgb() & 0xffffff, 0x808080u);
            QWidget* hit = top->childAt(inList);
            const bool hitsSection = hit && (hit->objectName() == "faded" || top->findChild<QWidget*>("faded")->isAncestorOf(hit));
            if (opacity == 0) {
                EXPECT_EQ(drawn.rgb() & 0xffffff, 0x808080u) << drawn.name().toStdString();
                EXPECT_FALSE(hitsSection) << "a click there goes past the faded-out section";
                EXPECT_TRUE(top->findChild<QWidget*>("faded")->isVisible()) << "shown still, so that its keyboard shortcuts work";
            } else {
                if (opacity == 1) unfaded = drawn;
                EXPECT_NE(drawn.rgb() & 0xffffff, 0x808080u) << "the list shows";
                auto mixed = [&](int list, int under) { return int(std::lround(under + (list - under) * opacity)); };
                EXPECT_NEAR(drawn.red(), mixed(unfaded.red(), page.red()), 4) << "over the page, not over black: " << drawn.name().toStdString();
                EXPECT_NEAR(drawn.green(), mixed(unfaded.green(), page.green()), 4);
                EXPECT_NEAR(drawn.blue(), mixed(unfaded.blue(), page.blue()), 4);
                EXPECT_TRUE(hitsSection);
            }
        }
    }
}

namespace {

// A half-faded list over a red square, on a grey page.
struct FadedOverASquare {
    Element body(Context&) const {
        return ZStack({Spacer().style("fill", Color::rgb(0xff0000)).frame(200, 150),
                       List({Text(std::string("One"))}).frame(200, 150).opacity(0.5).accessibilityIdentifier("over")})
            .padding(20)
            .style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

TEST_F(RendererLookTest, AHalfFadedListShowsWhatIsStackedBelowIt) {
    Window window(FadedOverASquare{}, "Over");
    window.resize(300, 320);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    const QRect over = namedPlace(top, "over");
    const QColor drawn = shot.pixelColor(QPoint(over.center().x(), over.bottom() - 10));
    EXPECT_NEAR(drawn.red(), 0xff, 4) << "the square shows through, not the page: " << drawn.name().toStdString();
    EXPECT_GT(drawn.green(), 0x40) << "the list is drawn over it";
    EXPECT_LT(drawn.green(), 0xb0);
}

namespace {

// A list with one row on a red background 30 points short of each side, and a row without one.
struct RowOnABackground {
    Element body(Context&) const {
        return List({Text(std::string("On its background"))
                         .padding(EdgeInsets{8, 5, 8, 5})
                         .listRowBackground(ListRowBackground{Color::rgb(0xff0000), 8, true, 30, 30})
                         .accessibilityIdentifier("BackedRow"),
                     Text(std::string("Plain row")).accessibilityIdentifier("PlainRow")});
    }
};

}  // namespace

TEST_F(RendererLookTest, ARowsOwnBackgroundIsDrawnBehindTheWholeRowInsetFromItsSides) {
    Window window(RowOnABackground{}, "Row background");
    window.resize(400, 200);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "row-background");
    QWidget* backed = top->findChild<QWidget*>("BackedRow");
    ASSERT_TRUE(backed);
    QWidget* row = backed;
    while (row && row->objectName() != "Row") row = row->parentWidget();
    ASSERT_TRUE(row) << "the text stands in a list row";
    const QRect place = placeOf(top, row);
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    // Above the text, inside the row's padding.
    const int y = place.top() + 4;
    EXPECT_TRUE(isRed(shot.pixelColor(place.left() + 40, y))) << "inside the inset the row is on its background";
    EXPECT_TRUE(isRed(shot.pixelColor(place.right() - 40, y)));
    EXPECT_FALSE(isRed(shot.pixelColor(place.left() + 10, y))) << "the background stops 30 points short of the side";
    EXPECT_FALSE(isRed(shot.pixelColor(place.right() - 10, y)));
    QWidget* plain = top->findChild<QWidget*>("PlainRow");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(isRed(shot.pixelColor(placeOf(top, plain).center()))) << "a row without one keeps the list's";
}

namespace {

// A primitive button style that wraps the button's label in a frame of unbounded width.
struct WideButtons {
    bool operator==(const WideButtons&) const = default;
    Element makeBody(const ButtonStyleConfiguration& c) const {
        Frame fill;
        fill.maxWidth = Frame::infinity;
        return Button(c.label.frame(fill), c.trigger, c.role);
    }
};

struct StyledButtons {
    std::shared_ptr<int> presses;
    Element body(Context&) const {
        auto count = presses;
        return VStack({HStack({Button(std::string("Wide"), [count] { ++*count; }).accessibilityIdentifier("Wide")})
                           .primitiveButtonStyle(WideButtons{}),
                       HStack({Button(std::string("Own"), [] {}).accessibilityIdentifier("Own"), Spacer()})})
            .padding(10);
    }
};

}  // namespace

TEST_F(RendererLookTest, AButtonUnderAPrimitiveStyleIsTheButtonTheStyleBuilt) {
    auto presses = std::make_shared<int>(0);
    Window window(StyledButtons{presses}, "Button styles");
    window.resize(400, 120);
    window.show();
    settle();
    QWidget* top = window.widget();
    keepShot(top->grab().toImage(), "primitive-button-style");
    const auto buttons = top->findChildren<QPushButton*>();
    QPushButton* wide = nullptr;
    QPushButton* own = nullptr;
    for (QPushButton* b : buttons) {
        if (b->text() == "Wide") wide = b;
        if (b->text() == "Own") own = b;
    }
    ASSERT_TRUE(wide && own) << "each button is drawn once, as a push button";
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Wide"; }), 1);
    EXPECT_GT(wide->width(), 300) << "the styled button fills the width";
    EXPECT_LT(own->width(), 200) << "an unstyled one keeps its own";
    wide->click();
    settle();
    EXPECT_EQ(*presses, 1);
}

namespace {

// A layout that gives every subview the widest one's width, side by side from the left.
struct SameWidths final : Layout {
    LayoutSize sizeThatFits(const ProposedViewSize&, const LayoutSubviews& subviews) const override {
        double w = 0, h = 0, gaps = 0;
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            const LayoutSize s = subviews[i]->sizeThatFits(ProposedViewSize::unspecified());
            w = std::max(w, s.width);
            h = std::max(h, s.height);
            if (i + 1 < subviews.size()) gaps += subviews[i]->spacing(*subviews[i + 1], Axis::horizontal);
        }
        return {w * double(subviews.size()) + gaps, h};
    }
    void placeSubviews(const LayoutRect& bounds, const ProposedViewSize&, const LayoutSubviews& subviews) const override {
        double w = 0, h = 0;
        for (auto* s : subviews) {
            w = std::max(w, s->sizeThatFits(ProposedViewSize::unspecified()).width);
            h = std::max(h, s->sizeThatFits(ProposedViewSize::unspecified()).height);
        }
        double x = bounds.minX();
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            subviews[i]->place({x, bounds.y}, UnitPoint{0, 0}, ProposedViewSize{w, h});
            x += w + (i + 1 < subviews.size() ? subviews[i]->spacing(*subviews[i + 1], Axis::horizontal) : 0);
        }
    }
};

struct SameWidthButtons {
    Element body(Context&) const {
        return VStack({LayoutView(std::make_shared<SameWidths>(), {Button(std::string("OK"), [] {}), Button(std::string("Choose a Longer Title"), [] {})}),
                       Spacer()})
            .padding(10);
    }
};

}  // namespace

TEST_F(RendererLookTest, AStackUnderACustomLayoutIsSizedAndPlacedByIt) {
    Window window(SameWidthButtons{}, "Custom layout");
    window.resize(500, 120);
    window.show();
    settle();
    QWidget* top = window.widget();
    keepShot(top->grab().toImage(), "custom-layout");
    QPushButton* ok = nullptr;
    QPushButton* longer = nullptr;
    for (QPushButton* b : top->findChildren<QPushButton*>()) {
        if (b->text() == "OK") ok = b;
        if (b->text() == "Choose a Longer Title") longer = b;
    }
    ASSERT_TRUE(ok && longer);
    EXPECT_EQ(ok->width(), longer->width()) << "both take the widest one's width";
    EXPECT_GE(ok->width(), longer->sizeHint().width());
    const QRect a = placeOf(top, ok), b = placeOf(top, longer);
    EXPECT_EQ(a.top(), b.top());
    EXPECT_GT(b.left(), a.right()) << "side by side, in order, with a gap";
}

namespace {

// The list row around a widget drawn in it.
QWidget* rowAround(QWidget* w) {
    while (w && w->objectName() != "Row") w = w->parentWidget();
    return w;
}

struct TitleLeading {
    static double defaultValue(ViewDimensions) { return 0; }
};

// Rows that show, hide and place the separators between them: a plain pair, a row hiding both
// edges, a row whose separator starts at its title's guide, one whose separator starts at its
// title's guide for a custom alignment, a plain row, and a row that hides only its top and
// starts its own separator 20 points into its text.
struct SeparatedRows {
    std::string listStyle;
    Element body(Context&) const {
        Element list = List({
            Text(std::string("First")).accessibilityIdentifier("first"),
            Text(std::string("Second")).accessibilityIdentifier("second"),
            Text(std::string("Hidden")).accessibilityIdentifier("hidden").style("listRowSeparator", std::string("hidden")),
            HStack({Spacer().frame(40, 16), Text(std::string("Titled")).accessibilityIdentifier("titled").style("alignmentGuide", std::string("title"))})
                .style("listRowSeparatorLeading", std::string("title")),
            HStack({Spacer().frame(40, 16), Text(std::string("Guided")).accessibilityIdentifier("guided").alignmentGuide(CustomHorizontalAlignment::of<TitleLeading>(), [](ViewDimensions) {
                return 0.0;
            })}).style("listRowSeparatorLeading", CustomHorizontalAlignment::of<TitleLeading>()),
            Text(std::string("Plain")).accessibilityIdentifier("plain"),
            Text(std::string("Framed")).accessibilityIdentifier("framed").style("listRowSeparatorLeading", 20.0).style("listRowSeparator", std::string("hiddenTop")),
            Text(std::string("Last")).accessibilityIdentifier("last"),
        });
        return listStyle.empty() ? list : list.style("listStyle", listStyle);
    }
};

}  // namespace

TEST_F(RendererLookTest, AListDrawsALineBetweenRowsUnlessARowHidesItAndStartsItAtTheNamedGuide) {
    Window window(SeparatedRows{}, "Separators");
    window.resize(360, 320);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "row-separators");
    auto row = [&](const char* name) {
        QWidget* text = top->findChild<QWidget*>(name);
        EXPECT_TRUE(text) << name;
        return rowAround(text);
    };
    struct Expectation {
        const char* row;
        bool separatorBelow;
    };
    for (const Expectation& c : {Expectation{"first", true}, Expectation{"second", false}, Expectation{"hidden", false},
                                 Expectation{"titled", true}, Expectation{"guided", true}, Expectation{"plain", false}, Expectation{"framed", true},
                                 Expectation{"last", false}}) {
        SCOPED_TRACE(c.row);
        QWidget* r = row(c.row);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->property("separatorBelow").toBool(), c.separatorBelow);
        // The line is drawn on the row's last pixel line, and nowhere without one.
        const QRect place = placeOf(top, r);
        const int y = place.bottom();
        const QColor line = shot.pixelColor(place.center().x(), y), above = shot.pixelColor(place.center().x(), y - 2);
        if (c.separatorBelow) EXPECT_LT(line.lightness(), above.lightness()) << "no line below the row";
        else EXPECT_EQ(line, above) << "a line below the row";
    }
    // The titled row's line starts under its title, past the 40-point square before it, by the
    // title's named guide and by its guide for a custom alignment alike.
    for (const char* name : {"titled", "guided"}) {
        SCOPED_TRACE(name);
        const QRect place = placeOf(top, row(name));
        const int titleLeft = placeOf(top, top->findChild<QWidget*>(name)).left();
        EXPECT_GE(titleLeft, place.left() + 40);
        const auto inkAt = [&](int x) { return shot.pixelColor(x, place.bottom()).lightness() < shot.pixelColor(x, place.bottom() - 2).lightness(); };
        EXPECT_TRUE(inkAt(titleLeft + 4));
        EXPECT_FALSE(inkAt(titleLeft - 8)) << "the line starts before the title";
    }
    // A length is counted from the edge of the view that states it.
    const QRect framed = placeOf(top, row("framed"));
    const int framedText = placeOf(top, top->findChild<QWidget*>("framed")).left();
    EXPECT_TRUE(shot.pixelColor(framedText + 24, framed.bottom()).lightness() < shot.pixelColor(framedText + 24, framed.bottom() - 2).lightness());
    EXPECT_FALSE(shot.pixelColor(framedText + 14, framed.bottom()).lightness() < shot.pixelColor(framedText + 14, framed.bottom() - 2).lightness());

    // The sidebar's list draws none.
    Window sidebar(SeparatedRows{"sidebar"}, "Sidebar");
    sidebar.resize(360, 320);
    sidebar.show();
    settle();
    QWidget* first = rowAround(sidebar.widget()->findChild<QWidget*>("first"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->property("separatorBelow").toBool());
}

namespace {

// A platter-like row: a long text that wraps, padded, on a rounded row background.
struct WrappedOnABackground {
    Element body(Context&) const {
        return List({Text(std::string("Deleted items stay here for thirty days before they are removed for good, "
                                      "on every device that shares them; recover one to keep it."))
                         .lineLimit(std::nullopt)
                         .font(Font{Font::Style::subheadline})
                         .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                         .padding(5)
                         .accessibilityIdentifier("wrapped")
                         .padding(EdgeInsets{0, 5, 0, 5})
                         .listRowBackground(ListRowBackground{Color::rgb(0xdddddd), 16, true, 10, 10}),
                     Text(std::string("Below")).accessibilityIdentifier("below")});
    }
};

}  // namespace

TEST_F(RendererLookTest, AWrappedTextOnARowBackgroundGetsEveryLineItNeeds) {
    Window window(WrappedOnABackground{}, "Wrapped");
    // Every few points, so that some width puts a line break within the text's own padding.
    for (int width = 200; width <= 520; width += 7) {
        SCOPED_TRACE(width);
        window.resize(width, 300);
        window.show();
        settle();
        QWidget* top = window.widget();
        auto* text = qobject_cast<QLabel*>(top->findChild<QWidget*>("wrapped"));
        if (!text) text = top->findChild<QWidget*>("wrapped") ? top->findChild<QWidget*>("wrapped")->findChild<QLabel*>() : nullptr;
        ASSERT_TRUE(text);
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the wrapped text is cut";
        QWidget* row = rowAround(text);
        ASSERT_TRUE(row);
        EXPECT_GE(placeOf(top, row).bottom(), placeOf(top, text).bottom()) << "the text runs past its row";
        EXPECT_LE(placeOf(top, row).bottom(), placeOf(top, top->findChild<QWidget*>("below")).top()) << "the next row overlaps";
        // A text shown whole is not taken for one cut short: no tooltip repeats it.
        QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), text->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(text, &tip);
        EXPECT_FALSE(text->toolTip().contains("thirty days")) << "a text that fits its height is measured as cut";
    }
}

namespace {

// A two-by-one bitmap (black, white) stretched over 40 by 20 points, smooth and without
// smoothing, and three rounded squares: circular, continuous, and continuous with corners given
// by their width and height.
struct SharpAndRoundedBoard {
    Element body(Context&) const {
        auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255});
        const auto square = [](const char* name, bool continuous, bool sized = false) {
            Element shape = ZStack({}).frame(100, 100).style("fill", Color::rgb(0x000000)).style("continuousCorners", continuous);
            shape = sized ? shape.style("cornerSize", std::pair{24.0, 24.0}) : shape.style("cornerRadius", 24.0);
            return shape.accessibilityIdentifier(name);
        };
        return VStack({Image(BitmapImage{2, 1, 1, pixels}).style("resizable", true).frame(40, 20).accessibilityIdentifier("smooth"),
                       Image(BitmapImage{2, 1, 1, pixels}).style("resizable", true).style("interpolation", std::string("none")).frame(40, 20)
                           .accessibilityIdentifier("sharp"),
                       HStack({square("circular", false), square("continuous", true), square("continuousSized", true, true)}, 20)},
                      16)
            .padding(20)
            .style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

namespace {

// The lowest row of ink of what `w` draws, in window coordinates: for capitals and digits
// that end flat on the line (no descenders, no round bottoms), the text's baseline.
int inkBottom(const QImage& shot, QWidget* window, QWidget* w) {
    const QRect area = placeOf(window, w).intersected(shot.rect());
    const QColor background = shot.pixelColor(area.topLeft());
    for (int y = area.bottom(); y >= area.top(); --y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 90)
                return y;
        }
    return -1;
}

// A row of a small label and a value line aligned by `row`: a square of ink (a view without
// text, placed first), then a larger code, centred on each other as a field's value is; the
// value line's first baseline may be guided to its last (a second line under the code).
struct BaselineRow {
    VerticalAlignment row = VerticalAlignment::firstTextBaseline;
    bool guided = false;
    Element body(Context&) const {
        Element code = Text("124 712").font(Font::system(26)).accessibilityIdentifier("code");
        Element second = Text("HEN").font(Font::system(18)).accessibilityIdentifier("second");
        Element value = guided ? VStack({std::move(code), std::move(second)}).style("alignmentGuide", std::string("firstTextBaseline=lastTextBaseline"))
                               : HStack({Spacer().style("fill", Color::rgb(0x000000)).frame(12, 12).accessibilityIdentifier("ring"), std::move(code)},
                                        std::nullopt, VerticalAlignment::center);
        return HStack({Text("HEX").font(Font::system(12)).accessibilityIdentifier("label"), Spacer(), std::move(value)}, std::nullopt, row)
            .padding(20);
    }
};

}  // namespace

TEST_F(RendererLookTest, ABitmapCanBeMagnifiedWithoutSmoothingAndCornersCanBeContinuous) {
    Window window(SharpAndRoundedBoard{}, "Sharp and rounded");
    window.resize(420, 300);
    window.show();
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "sharp-and-rounded");
    const qreal ratio = shot.devicePixelRatio();
    auto place = [&](const char* name) {
        QWidget* w = top->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w ? placeOf(top, w) : QRect();
    };
    auto grey = [&](QPoint p) { return qGray(shot.pixel(QPoint(int(p.x() * ratio), int(p.y() * ratio)))); };

    // Just left of the middle: black without smoothing, a blend of the two when smoothed.
    const QRect sharp = place("sharp"), smooth = place("smooth");
    EXPECT_EQ(grey(QPoint(sharp.left() + 18, sharp.center().y())), 0);
    EXPECT_EQ(grey(QPoint(sharp.left() + 21, sharp.center().y())), 255);
    EXPECT_GT(grey(QPoint(smooth.left() + 18, smooth.center().y())), 0) << "a smoothed bitmap blends its pixels";

    // 8 points in from the corner along the diagonal: inside a circular corner of 24 (its arc
    // crosses the diagonal 7 points in), outside the continuous one, which bends in earlier and
    // crosses it 9.5 points in.
    const QRect circular = place("circular"), continuous = place("continuous"), continuousSized = place("continuousSized");
    EXPECT_LT(grey(circular.topLeft() + QPoint(8, 8)), 60) << "inside the circular corner";
    EXPECT_GT(grey(continuous.topLeft() + QPoint(8, 8)), 60) << "outside the continuous corner";
    EXPECT_GT(grey(continuousSized.topLeft() + QPoint(8, 8)), 60) << "outside the continuous corner given by its size";
    EXPECT_LT(grey(circular.center()), 20);
    EXPECT_LT(grey(continuous.center()), 20);
}

namespace {

struct Spinner {
    Element body(Context&) const {
        return VStack({ProgressView().style("progressViewStyle", std::string("circular")).frame(40, 40).accessibilityIdentifier("spinner")})
            .padding(20)
            .style("fill", Color::rgb(0xffffff));
    }
};

}  // namespace

TEST_F(RendererLookTest, ACircularProgressWithoutAValueSpins) {
    Window window(Spinner{}, "Spinner");
    window.resize(120, 120);
    window.show();
    settle();
    QWidget* spinner = window.widget()->findChild<QWidget*>("spinner");
    ASSERT_TRUE(spinner);
    const QImage before = spinner->grab().toImage();
    keepShot(before, "spinner");
    EXPECT_GT(inkIn(before, before.rect()), 20) << "an arc is drawn";
    QImage later;
    EXPECT_TRUE(settleUntil([&] {
        later = spinner->grab().toImage();
        return later != before;
    })) << "the arc moves";
}

// A row aligned on the first text baseline puts its texts on one baseline, however their
// sizes differ and however deep in the row they stand; a view guided to put its first baseline
// on its last one lines up by its last text. Centred, the small label's baseline is higher.
TEST_F(RendererLookTest, ARowOnTheFirstTextBaselineSetsItsTextsOnOneBaseline) {
    struct Case {
        VerticalAlignment row;
        bool guided;
        const char* with;  // the text whose baseline the label's meets; none: it is higher
    };
    for (const Case& c : {Case{VerticalAlignment::firstTextBaseline, false, "code"}, Case{VerticalAlignment::firstTextBaseline, true, "second"},
                          Case{VerticalAlignment::center, false, nullptr}}) {
        SCOPED_TRACE(::testing::Message() << "guided " << c.guided << ", with " << (c.with ? c.with : "none"));
        Window window(BaselineRow{c.row, c.guided}, "Baseline");
        window.resize(360, 160);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        keepShot(shot, c.guided ? "baseline-row-guided" : c.with ? "baseline-row" : "baseline-row-centred");
        auto named = [w](const char* name) { return w->findChild<QWidget*>(name); };
        ASSERT_TRUE(named("label") && named("code"));
        const int label = inkBottom(shot, w, named("label")), code = inkBottom(shot, w, named("code"));
        ASSERT_GE(label, 0);
        ASSERT_GE(code, 0);
        if (c.with) {
            EXPECT_NEAR(label, inkBottom(shot, w, named(c.with)), 1);
        } else {
            EXPECT_LT(label, code - 3) << "a centred row is not aligned on the baseline";
        }
        if (!c.guided && c.row == VerticalAlignment::firstTextBaseline) {
            // The square, without text, stays centred on the code it stands beside.
            const QRect ring = placeOf(w, named("ring")), value = placeOf(w, named("code"));
            EXPECT_NEAR(ring.center().y(), value.center().y(), 1);
        }
    }
}

namespace {

// A blue bitmap stretched over 60 points, clipped to the shape at hand (or not at all).
struct ClippedPicture {
    std::optional<std::string> shape;
    bool operator==(const ClippedPicture&) const = default;
    Element body(Context&) const {
        std::vector<std::uint8_t> blue;
        for (int i = 0; i < 4; ++i) blue.insert(blue.end(), {20, 60, 230, 255});
        Element picture = Image(BitmapImage{2, 2, 1, std::make_shared<const std::vector<std::uint8_t>>(std::move(blue))})
                              .style("resizable", true)
                              .frame(60, 60);
        if (shape) picture = picture.style("clipShape", *shape).style("cornerRadius", 16.0);
        return VStack({picture.accessibilityIdentifier("picture")}).padding(20).style("fill", Color::rgb(0xffffff));
    }
};

}  // namespace

// A bitmap picture is clipped to its shape: its corners are cut away by a circle or a rounded
// rectangle (continuous or not), its middle and the middles of its edges drawn.
TEST_F(RendererLookTest, ABitmapPictureIsClippedToItsShape) {
    const auto isBlue = [](const QColor& c) { return c.blue() > 150 && c.red() < 110; };
    struct Case {
        std::optional<std::string> shape;
        bool cornerDrawn;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{"circle", false}, Case{"roundedRectangle", false}, Case{"continuousRoundedRectangle", false}}) {
        SCOPED_TRACE(c.shape.value_or("no clip"));
        Window window(ClippedPicture{c.shape}, "Clip");
        window.resize(200, 160);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        QWidget* picture = w->findChild<QWidget*>("picture");
        ASSERT_TRUE(picture);
        const QRect r = placeOf(w, picture);
        const double k = shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return shot.pixelColor(int(x * k), int(y * k)); };
        EXPECT_EQ(isBlue(at(r.left() + 1, r.top() + 1)), c.cornerDrawn) << "the top left corner";
        EXPECT_EQ(isBlue(at(r.right() - 1, r.bottom() - 1)), c.cornerDrawn) << "the bottom right corner";
        EXPECT_TRUE(isBlue(at(r.center().x(), r.center().y()))) << "the middle";
        EXPECT_TRUE(isBlue(at(r.left() + 1, r.center().y()))) << "the middle of the left edge";
    }
}

namespace {

// A picture file in a blue foreground, as a template or in its own colours.
struct FilePicture {
    std::string file;
    bool templated = false;
    bool operator==(const FilePicture&) const = default;
    Element body(Context&) const {
        Element picture = Image("file:" + file).font(Font::system(40)).foregroundStyle(Color::rgb(0x1040e0));
        if (templated) picture = picture.style("renderingMode", std::string("template"));
        return VStack({picture.accessibilityIdentifier("picture")}).padding(20);
    }
};

}  // namespace

// A picture file rendered as a template takes the foreground colour over its shape; in its
// own colours it keeps them.
TEST_F(RendererLookTest, APictureFileRenderedAsATemplateTakesTheForegroundColour) {
    QTemporaryDir dir;
    const QString file = redPictureFile(dir, "shape.png");
    ASSERT_FALSE(file.isEmpty());
    for (const bool templated : {true, false}) {
        SCOPED_TRACE(templated ? "template" : "own colours");
        Window window(FilePicture{file.toStdString(), templated}, "Picture");
        window.resize(200, 160);
        window.show();
        settle();
        QWidget* w = window.widget();
        const QImage shot = w->grab().toImage();
        QWidget* picture = w->findChild<QWidget*>("picture");
        ASSERT_TRUE(picture);
        const QColor drawn = shot.pixelColor(placeOf(w, picture).center() * shot.devicePixelRatio());
        EXPECT_EQ(drawn.blue() > 150 && drawn.red() < 110, templated) << "blue as a template";
        EXPECT_EQ(drawn.red() > 150 && drawn.blue() < 110, !templated) << "red in its own colours";
    }
}

// A pencil button on a disc of its own, the disc's colour chosen by the appearance it is drawn in.
struct DiscButton {
    bool operator==(const DiscButton&) const = default;
    Element body(Context& cx) const {
        const bool dark = cx.environment(env::colorScheme) == ColorScheme::dark;
        return VStack({Button(Image("pencil")
                                  .foregroundStyle(Color::primary())
                                  .padding(6)
                                  .style("circleFill", dark ? Color::rgb(0x00c000) : Color::rgb(0xe00000))
                                  .shadow(Color::custom(0x00000099), 4, 0, 2),
                              [] {})
                           .buttonStyle("plain")
                           .accessibilityIdentifier("Pencil"),
                       Spacer()})
            .padding(20);
    }
};

TEST_F(RendererLookTest, AButtonLabelsDiscSpansItsPaddingCastsItsShadowAndFollowsThePalettesAppearance) {
    const QPalette kept = QApplication::palette();
    struct Case {
        const char* name;
        QColor window;
        QRgb disc;
    };
    Window window(DiscButton{}, "Disc");
    window.resize(200, 200);
    window.show();
    for (const Case& c : {Case{"light", QColor(0xf0, 0xf0, 0xf0), 0xe00000}, Case{"dark", QColor(0x30, 0x30, 0x30), 0x00c000},
                          Case{"light again", QColor(0xf0, 0xf0, 0xf0), 0xe00000}}) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(QPalette(c.window));
        settle();
        QWidget* w = window.widget();
        QWidget* pencil = w->findChild<QWidget*>("Pencil");
        ASSERT_TRUE(pencil);
        const QImage shot = w->grab().toImage();
        keepShot(shot, c.name[0] == 'd' ? "disc-button-dark" : "disc-button-light");
        const qreal ratio = shot.devicePixelRatio();
        const QRect place = placeOf(w, pencil);
        const auto at = [&](QPoint p) { return shot.pixelColor(p * ratio); };
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
        };
        ASSERT_GE(place.width(), 24) << "the padding stays around the glyph";
        // In the padding beside the glyph: the disc.
        EXPECT_TRUE(near(at(QPoint(place.left() + 3, place.center().y())), QColor::fromRgb(c.disc)))
            << at(QPoint(place.left() + 3, place.center().y())).name().toStdString();
        // The corner of the label's square lies outside the disc.
        EXPECT_FALSE(near(at(place.topLeft() + QPoint(1, 1)), QColor::fromRgb(c.disc)));
        // Just below the disc its shadow darkens the window.
        const QColor below = at(QPoint(place.center().x(), place.bottom() + 3));
        EXPECT_LT(below.lightness(), c.window.lightness() - 6) << below.name().toStdString();
    }
    QApplication::setPalette(kept);
}

namespace {

// A square moved by an offset past the edges of the stack row that holds it: in a column of
// the window, or in an overlay on a tile as a corner button is placed. A button flips its
// colour.
struct MovedPastItsRow {
    bool inOverlay = false;
    double dx = 0, dy = 0;
    bool operator==(const MovedPastItsRow&) const = default;
    Element body(Context& cx) const {
        auto flipped = cx.state<bool>("flipped", false);
        // The colour changes inside the moved view, which itself stays as it was.
        Element moved = ZStack({Spacer().style("fill", Color::rgb(flipped.get() ? 0x0000ff : 0xff00ff)).frame(28, 28)})
                            .frame(28, 28)
                            .accessibilityIdentifier("moved")
                            .offset(dx, dy);
        Element row = HStack({Spacer(), moved}, 0);
        Element held = inOverlay ? ZStack({}).frame(96, 96).style("fill", Color::rgb(0xff9500)).overlay(VStack({Spacer(), row}, 0))
                                 : VStack({Text("Above"), row, Spacer().frame(96, 30)}, 0).frame(96, std::nullopt);
        return VStack({held, Spacer().frame(20, 20), Button(std::string("Flip"), [flipped] { flipped.set(!flipped.get()); }), Spacer()}, 0)
            .padding(30)
            .style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

// A view moved by an offset is drawn whole, also where it lies beyond the stack row that holds
// it, and redrawn there on screen when it changes; where the layout put it shows what lies
// below.
TEST_F(RendererLookTest, AViewMovedPastItsStackRowIsDrawnWhole) {
    struct Case {
        const char* name;
        MovedPastItsRow view;
    };
    for (const Case& c : {Case{"a row in a column, moved down and on", {false, 8, 8}}, Case{"a row in a column, moved up and back", {false, -20, -20}},
                          Case{"a row in an overlay, moved past the tile's corner", {true, 8, 8}}}) {
        SCOPED_TRACE(c.name);
        Window window(c.view, "Moved");
        window.resize(240, 300);
        window.show();
        settle();
        QWidget* w = window.widget();
        QWidget* top = w->window();
        const QRect moved = namedPlace(top, "moved");
        ASSERT_EQ(moved.size(), QSize(28, 28));
        const QPoint by(int(c.view.dx), int(c.view.dy));
        // The far corner of the square as drawn lies outside its row; the near corner of its
        // laid-out place is left behind.
        const QPoint far = (c.view.dx > 0 ? moved.bottomRight() + QPoint(-2, -2) : moved.topLeft() + QPoint(2, 2)) + by;
        const QPoint left = c.view.dx > 0 ? moved.topLeft() + QPoint(3, 3) : moved.bottomRight() - QPoint(3, 3);
        for (const std::uint32_t colour : {0xff00ffu, 0x0000ffu}) {
            // As the screen shows it: what was drawn anew, and what was kept from before.
            const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
            keepShot(shot, "moved-past-its-row");
            const auto at = [&](QPoint p) { return shot.pixelColor(p * shot.devicePixelRatio()).rgb() & 0xffffff; };
            EXPECT_EQ(at(far), colour) << "the far corner as drawn";
            EXPECT_EQ(at(moved.center() + by), colour) << "its middle as drawn";
            EXPECT_NE(at(left), colour) << "not where the layout put it";
            ASSERT_TRUE(pressButton(w, "Flip"));
            settle();
        }
    }
}

namespace {

// Where a shot of a window shows pure blue, in points.
QRect blueIn(const QImage& shot) {
    const qreal ratio = shot.devicePixelRatio();
    QRect blue;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xffffff) == 0x0000ffu) blue |= QRect(x, y, 1, 1);
    return {QPoint(int(std::lround(blue.left() / ratio)), int(std::lround(blue.top() / ratio))),
            QSize(int(std::lround(blue.width() / ratio)), int(std::lround(blue.height() / ratio)))};
}

// A 28-point blue square overlaid on a 96-point orange tile by an alignment: by its own edges,
// or (`onTheCorner`) with its guides at its middle so that its centre stands on the tile's
// edge, then moved by an offset; the tile padded below after that.
struct AlignedOverlay {
    Alignment alignment;
    bool onTheCorner = false;
    double dx = 0, dy = 0;
    double below = 0;
    bool operator==(const AlignedOverlay&) const = default;
    Element body(Context&) const {
        Element square = Spacer().style("fill", Color::rgb(0x0000ff)).frame(28, 28).accessibilityIdentifier("square");
        if (onTheCorner)
            square = square.alignmentGuide(HorizontalAlignment::trailing, [](ViewDimensions d) { return d.width / 2; })
                         .alignmentGuide(VerticalAlignment::bottom, [](ViewDimensions d) { return d.height / 2; });
        Element tile = ZStack({}).frame(96, 96).style("fill", Color::rgb(0xff9500)).accessibilityIdentifier("tile");
        return VStack({tile.overlay(square.offset(dx, dy), alignment).padding(EdgeInsets{0, 0, below, 0}), Spacer()}, 0)
            .padding(40)
            .style("fill", Color::rgb(0x808080));
    }
};

// A 60-point tile of 0x4080c0 with, over it, a border of 0xc08040 six points wide drawn with
// `blend`.
struct BlendedBorder {
    std::optional<std::string> blend;
    bool operator==(const BlendedBorder&) const = default;
    Element body(Context&) const {
        Element border = ZStack({}).frame(60, 60).style("strokeBorder", Color::rgb(0xc08040)).style("strokeWidth", 6.0);
        if (blend) border = border.style("blendMode", *blend);
        Element tile = ZStack({}).frame(60, 60).style("fill", Color::rgb(0x4080c0)).accessibilityIdentifier("tile");
        return VStack({tile.overlay(border), Spacer()}, 0).padding(20);
    }
};

}  // namespace

// A border blended lighten keeps the lighter of each of its channels and the tile's, darken the
// darker; without a blend it covers the tile.
TEST_F(RendererLookTest, ABorderIsBlendedWithWhatLiesBeneathByItsBlendMode) {
    struct Case {
        std::optional<std::string> blend;
        QRgb edge;  // the border's pixels over the tile
    };
    for (const Case& c : {Case{std::nullopt, 0xc08040}, Case{"lighten", 0xc080c0}, Case{"darken", 0x408040}}) {
        SCOPED_TRACE(c.blend.value_or("none"));
        Window window(BlendedBorder{c.blend}, "Blended border");
        window.resize(200, 200);
        window.show();
        settle();
        QWidget* top = window.widget()->window();
        const QRect tile = namedPlace(top, "tile");
        ASSERT_EQ(tile.size(), QSize(60, 60));
        const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
        keepShot(shot, "blended-border");
        const qreal ratio = shot.devicePixelRatio();
        auto at = [&](int x, int y) { return shot.pixel(int(std::lround((tile.left() + x) * ratio)), int(std::lround((tile.top() + y) * ratio))) & 0xffffffu; };
        EXPECT_EQ(at(3, 30), c.edge) << std::hex << at(3, 30);
        EXPECT_EQ(at(30, 3), c.edge) << std::hex << at(30, 3);
        EXPECT_EQ(at(30, 30), 0x4080c0u) << "the tile inside the border";
    }
}

// An overlay placed by an alignment keeps its own size, stands where its guide meets the
// view's, and is drawn whole where that puts it past the view's edges.
TEST_F(RendererLookTest, AnAlignedOverlayStandsByItsGuidesAndIsDrawnWholePastItsView) {
    using H = HorizontalAlignment;
    using V = VerticalAlignment;
    struct Case {
        const char* name;
        AlignedOverlay view;
        bool rightToLeft;
        QRect drawn;  // the square as drawn, from the tile's top-left corner
    };
    for (const Case& c : {Case{"top leading", {{H::leading, V::top}}, false, {0, 0, 28, 28}},
                          Case{"centred", {Alignment::center()}, false, {34, 34, 28, 28}},
                          Case{"bottom trailing", {Alignment::bottomTrailing()}, false, {68, 68, 28, 28}},
                          Case{"centred on the corner", {Alignment::bottomTrailing(), true}, false, {82, 82, 28, 28}},
                          Case{"centred on the corner, moved back in by 6", {Alignment::bottomTrailing(), true, -6, -6}, false, {76, 76, 28, 28}},
                          Case{"on the corner of a tile padded after it", {Alignment::bottomTrailing(), true, 0, 0, 20}, false, {82, 82, 28, 28}},
                          Case{"centred on the corner, right to left", {Alignment::bottomTrailing(), true}, true, {-14, 82, 28, 28}},
                          Case{"centred on the corner, moved back in by 6, right to left", {Alignment::bottomTrailing(), true, -6, -6}, true, {-8, 76, 28, 28}}}) {
        SCOPED_TRACE(c.name);
        Window window(c.view, "Aligned overlay");
        if (c.rightToLeft) window.widget()->setLayoutDirection(Qt::RightToLeft);
        window.resize(240, 240);
        window.show();
        settle();
        QWidget* top = window.widget()->window();
        const QRect tile = namedPlace(top, "tile");
        ASSERT_EQ(tile.size(), QSize(96, 96 + int(c.view.below))) << "the overlay does not change its view's size";
        const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
        keepShot(shot, "aligned-overlay");
        const QRect drawn = blueIn(shot);
        const QRect wanted = c.drawn.translated(tile.topLeft());
        EXPECT_EQ(drawn, wanted) << "drawn whole, in its place: at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height()
                                 << ", not " << wanted.x() << "," << wanted.y() << " " << wanted.width() << "x" << wanted.height();
    }
}

namespace {

// A plain 80 by 60 button moved 20 points across and down by an offset, over a layer that
// counts the taps reaching it.
struct MovedButtonOverLayer {
    std::shared_ptr<int> presses = std::make_shared<int>(0);
    std::shared_ptr<int> beneath = std::make_shared<int>(0);
    bool operator==(const MovedButtonOverLayer&) const = default;
    Element body(Context&) const {
        auto pressed = presses;
        auto tapped = beneath;
        Element button = Button(ZStack({Image("star")}).frame(80, 60), [pressed] { ++*pressed; })
                             .buttonStyle("plain")
                             .accessibilityIdentifier("Moved")
                             .offset(20, 20);
        Element layer = ZStack({}).frame(240, 200).style("fill", Color::blue()).onTapGesture([tapped] { ++*tapped; });
        return VStack({ZStack({layer, button}), Spacer()});
    }
};

// A click at `at` in the window, handed to the window as the window system hands one over: the
// window finds the view under the pointer.
void clickThroughTheWindow(QWidget* window, QPoint at) {
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    const QPointF local(at);
    const QPointF global = window->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    settle();
}

}  // namespace

// A view moved by an offset takes the clicks where it is drawn, not where the layout put it;
// right to left too, where the offset across is mirrored.
TEST_F(RendererLookTest, AViewMovedByAnOffsetIsClickedWhereItIsDrawn) {
    struct Case {
        const char* name;
        bool rightToLeft;
        bool onTheDrawing;  // else where the layout put it, outside the drawing
    };
    for (const Case& c : {Case{"on the drawing, past its place", false, true}, Case{"on its place, before the drawing", false, false},
                          Case{"on the drawing, right to left", true, true}, Case{"on its place, right to left", true, false}}) {
        SCOPED_TRACE(c.name);
        MovedButtonOverLayer view;
        Window window(view, "Moved");
        if (c.rightToLeft) window.widget()->setLayoutDirection(Qt::RightToLeft);
        window.resize(320, 280);
        window.show();
        settle();
        QWidget* top = window.widget()->window();
        const QRect place = namedPlace(top, "Moved");
        ASSERT_EQ(place.size(), QSize(80, 60));
        const QPoint by(c.rightToLeft ? -20 : 20, 20);
        // 20 points past the drawing's middle lies outside the place; 20 before the place's
        // middle, outside the drawing.
        clickThroughTheWindow(top, c.onTheDrawing ? place.center() + 2 * by : place.center() - by);
        EXPECT_EQ(*view.presses, c.onTheDrawing ? 1 : 0);
        EXPECT_EQ(*view.beneath, c.onTheDrawing ? 0 : 1) << "a click on the place the view left reaches the layer beneath";
    }
}

namespace {

// A blue 40-point button that opens a popover above it, moved by an offset after the popover is
// attached, as a corner button is.
struct MovedPopoverButton {
    double dx = 0, dy = 0;
    bool operator==(const MovedPopoverButton&) const = default;
    Element body(Context& cx) const {
        auto showing = cx.state<bool>("showing", false);
        Element button = Button(ZStack({}).frame(40, 40).style("fill", Color::rgb(0x0000ff)), [showing] { showing.set(true); })
                             .buttonStyle("plain")
                             .accessibilityIdentifier("anchor")
                             .popover(showing.binding(), [] { return Text("Inside the popover").frame(160, 80); }, PopoverOptions{Edge::top, false})
                             .offset(dx, dy);
        return VStack({Spacer(), button, Spacer()}).padding(30).style("fill", Color::rgb(0x808080));
    }
};

}  // namespace

// A popover stands beside its view where the view is drawn: moved by an offset, its arrow points
// at the middle of the drawing and its edge meets the drawing's, right to left too.
TEST_F(RendererLookTest, APopoverOfAMovedViewStandsBesideItsDrawing) {
    struct Case {
        const char* name;
        MovedPopoverButton view;
        bool rightToLeft;
    };
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : {Case{"in its place", {}, false}, Case{"moved across and down", {24, 12}, false}, Case{"moved back and up", {-18, -10}, false},
                          Case{"moved across and down, right to left", {24, 12}, true}}) {
        SCOPED_TRACE(c.name);
        Window window(c.view, "Moved popover");
        if (c.rightToLeft) window.widget()->setLayoutDirection(Qt::RightToLeft);
        window.resize(260, 160);
        QWidget* top = window.widget()->window();
        top->move(room.left() + 40, room.top() + 300);
        window.show();
        settle();
        // The button as the screen shows it, in global coordinates.
        const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
        keepShot(shot, "moved-popover-anchor");
        const QRect drawn = blueIn(shot).translated(top->mapToGlobal(QPoint(0, 0)));
        ASSERT_EQ(drawn.size(), QSize(40, 40));
        clickThroughTheWindow(top, top->mapFromGlobal(drawn.center()));
        QDialog* popover = nullptr;
        ASSERT_TRUE(settleUntil([&] {
            popover = top->findChild<QDialog*>("Popover");
            return popover && popover->isVisible();
        }));
        settle();
        const QRect shown = popover->geometry();
        EXPECT_EQ(shown.bottom() + 1, drawn.top()) << "its edge meets the drawing's top, at " << shown.bottom() + 1 << " not " << drawn.top();
        EXPECT_LE(std::abs(shown.center().x() - drawn.center().x()), 1) << "centred on the drawing";
        // The arrow's tip, on the edge facing the button, stands over the drawing's middle.
        EXPECT_TRUE(popover->mask().contains(QPoint(drawn.center().x() - shown.left(), shown.height() - 1)));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(popover, &escape);
        settle();
    }
}

// A press taken by a moved view whose release never comes back to its window (a popup took the
// mouse, or the window lost the focus) leaves nothing behind: the next moves and presses in the
// window go where they are, not to the moved view.
TEST_F(RendererLookTest, APressTakenByAMovedViewEndsWhenItsReleaseGoesElsewhere) {
    enum class Then { nothing, releaseInAnotherWindow, windowDeactivated };
    struct Case {
        const char* name;
        Then then;
    };
    for (const Case& c : {Case{"the release is lost", Then::nothing}, Case{"the release reaches another window", Then::releaseInAnotherWindow},
                          Case{"the window is deactivated", Then::windowDeactivated}}) {
        SCOPED_TRACE(c.name);
        MovedButtonOverLayer view;
        Window window(view, "Moved");
        window.resize(320, 280);
        window.show();
        settle();
        QWidget* top = window.widget()->window();
        QWindow* handle = top->windowHandle();
        ASSERT_TRUE(handle);
        QWidget* moved = top->findChild<QWidget*>("Moved");
        ASSERT_TRUE(moved);
        const QRect place = namedPlace(top, "Moved");
        // The moves that reach the moved view (or a widget in it).
        struct MovesTo : QObject {
            QWidget* view;
            int moves = 0;
            explicit MovesTo(QWidget* v) : view(v) {}
            bool eventFilter(QObject* o, QEvent* e) override {
                auto* w = qobject_cast<QWidget*>(o);
                if (e->type() == QEvent::MouseMove && w && (w == view || view->isAncestorOf(w))) ++moves;
                return false;
            }
        } reaching(moved);
        qApp->installEventFilter(&reaching);
        const auto mouse = [&](QWindow* to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            const QPointF local(at), global = top->mapToGlobal(local);
            QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(to, &event);
        };
        // Pressed on the drawing, past the place the layout gave it: the moved view takes it.
        mouse(handle, QEvent::MouseButtonPress, place.center() + QPoint(40, 40), Qt::LeftButton);
        QWindow elsewhere;
        if (c.then == Then::releaseInAnotherWindow) mouse(&elsewhere, QEvent::MouseButtonRelease, place.center() + QPoint(40, 40), Qt::NoButton);
        if (c.then == Then::windowDeactivated) {
            QEvent deactivated(QEvent::WindowDeactivate);
            QApplication::sendEvent(top, &deactivated);
        }
        // Over the layer, away from the moved view's place and its drawing.
        const QPoint layer = place.topLeft() - QPoint(60, 50);
        const int before = reaching.moves;
        mouse(handle, QEvent::MouseMove, layer, Qt::NoButton);
        if (c.then != Then::nothing) EXPECT_EQ(reaching.moves, before) << "the press is over: the move is not the moved view's";
        clickThroughTheWindow(top, layer);
        EXPECT_EQ(*view.beneath, 1) << "the next click reaches the layer under it";
        EXPECT_EQ(*view.presses, 0);
        qApp->removeEventFilter(&reaching);
    }
}

namespace {

// A symbol in a colour of its own or in the primary colour, on the window.
struct InkedSymbol {
    std::optional<Color> ink;
    bool operator==(const InkedSymbol&) const = default;
    Element body(Context&) const {
        Element symbol = Image("pencil").font(Font::system(40)).accessibilityIdentifier("symbol");
        if (ink) symbol = symbol.foregroundStyle(*ink);
        return VStack({symbol, Spacer()}).padding(20);
    }
};

}  // namespace

// A symbol drawn in the primary colour takes the appearance's text colour: dark on a light
// window, light on a dark one, following the window as it switches; one in a colour of its own
// keeps it in both.
TEST_F(RendererLookTest, ASymbolsInkFollowsItsColourAndTheAppearance) {
    const QPalette kept = QApplication::palette();
    struct Case {
        const char* name;
        Color ink;
        QRgb onLight, onDark;
    };
    const QColor light(0xf0, 0xf0, 0xf0), dark(0x30, 0x30, 0x30);
    for (const Case& c : {Case{"primary", Color::primary(), 0x000000, 0xffffff}, Case{"red", Color::rgb(0xe00000), 0xe00000, 0xe00000}}) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(QPalette(light));
        Window window(InkedSymbol{c.ink}, "Symbol");
        window.resize(200, 160);
        window.show();
        for (const QColor& page : {light, dark, light}) {
            SCOPED_TRACE(page == dark ? "on dark" : "on light");
            QApplication::setPalette(QPalette(page));
            settle();
            QWidget* w = window.widget();
            const QImage shot = w->grab().toImage();
            keepShot(shot, "symbol-ink");
            const QRect area = namedPlace(w, "symbol");
            ASSERT_FALSE(area.isEmpty());
            // The glyph's strongest ink: the pixel farthest from the window's colour.
            const auto distance = [](QColor a, QColor b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            };
            QColor strongest = page;
            const qreal ratio = shot.devicePixelRatio();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (const QColor p = shot.pixelColor(QPoint(x, y) * ratio); distance(p, page) > distance(strongest, page)) strongest = p;
            const QColor want = QColor::fromRgb(page == dark ? c.onDark : c.onLight);
            EXPECT_LT(distance(strongest, want), 60) << strongest.name().toStdString() << " against " << want.name().toStdString();
        }
    }
    QApplication::setPalette(kept);
}

namespace {

// Fields in the title font at semibold: set on a one-line and on a multi-line field itself, or
// only passed down from the stack around a field; and a text in that font to compare with.
struct FieldsInATitleFont {
    bool operator==(const FieldsInATitleFont&) const = default;
    Element body(Context& cx) const {
        const Font title{Font::Style::title, Font::Weight::semibold};
        auto text = cx.state<std::string>("text", std::string("Tint"));
        return VStack({TextField("", text.binding()).font(title).accessibilityIdentifier("own"),
                       TextField("", text.binding()).style("axis", std::string("vertical")).font(title).accessibilityIdentifier("multi"),
                       VStack({TextField("", text.binding()).accessibilityIdentifier("inherited")}).font(title),
                       TextField("", text.binding()).accessibilityIdentifier("none"), Text("Tint").font(title).accessibilityIdentifier("text")})
            .padding(20);
    }
};

}  // namespace

// A field draws its text in a font set on the field itself, as a text in that font is drawn;
// a font only passed down from around it leaves the desktop's field font.
TEST_F(RendererLookTest, AFieldDrawsInAFontSetOnItselfAndKeepsTheDesktopsFontOtherwise) {
    Window window(FieldsInATitleFont{}, "Fields");
    window.show();
    settle();
    QWidget* top = window.widget()->window();
    const auto fontOfNamed = [&](const char* name) {
        QWidget* w = top->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        if (!w) return QFont();
        // A multi-line field's text is drawn by its editor.
        if (QWidget* editor = qobject_cast<QPlainTextEdit*>(w) ? w : static_cast<QWidget*>(w->findChild<QPlainTextEdit*>())) return editor->font();
        return w->font();
    };
    const QFont title = fontOfNamed("text"), desktop = fontOfNamed("none");
    ASSERT_GT(title.pointSizeF(), desktop.pointSizeF()) << "the title font is larger than the field's own";
    struct Case {
        const char* name;
        bool titled;
    };
    for (const Case& c : {Case{"own", true}, Case{"multi", true}, Case{"inherited", false}}) {
        SCOPED_TRACE(c.name);
        const QFont font = fontOfNamed(c.name);
        const QFont& want = c.titled ? title : desktop;
        EXPECT_EQ(font.pointSizeF(), want.pointSizeF());
        EXPECT_EQ(font.weight(), want.weight());
    }
    EXPECT_EQ(title.weight(), QFont::DemiBold);
}

namespace {

// A one-line field showing "Tint" on a blue fill, in the plain style and centred, or as the
// desktop's own field.
struct FieldOnAFill {
    bool plain = false;
    bool operator==(const FieldOnAFill&) const = default;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text", std::string("Tint"));
        Element field = TextField("", text.binding()).accessibilityIdentifier("field");
        if (plain)
            field = field.style("textFieldStyle", std::string("plain")).style("multilineTextAlignment", std::string("center"));
        return VStack({VStack({field}, 0).padding(10).style("fill", Color::rgb(0x3a7bd5)), Spacer()}).padding(20);
    }
};

}  // namespace

// A plain field draws its text alone, so the fill behind it shows up to its edges, with the
// text where its alignment puts it; the desktop's field keeps its frame and base colour and
// starts its text at the leading edge.
TEST_F(RendererLookTest, APlainFieldShowsWhatLiesBehindItAndPlacesItsTextByItsAlignment) {
    struct Case {
        const char* name;
        bool plain;
    };
    const QColor fill(0x3a, 0x7b, 0xd5);
    const auto near = [](QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30; };
    for (const Case& c : {Case{"plain and centred", true}, Case{"the desktop's field", false}}) {
        SCOPED_TRACE(c.name);
        Window window(FieldOnAFill{c.plain}, "Field");
        window.resize(320, 160);
        window.show();
        settle();
        QWidget* top = window.widget()->window();
        const QRect field = namedPlace(top, "field");
        ASSERT_GT(field.width(), 100);
        const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
        keepShot(shot, "plain-field");
        const qreal ratio = shot.devicePixelRatio();
        const auto at = [&](QPoint p) { return shot.pixelColor(p * ratio); };
        // Just inside the field's edges: the fill, or the field's frame and base.
        for (const QPoint p : {QPoint(field.left(), field.center().y()), QPoint(field.right(), field.center().y()), QPoint(field.left() + 3, field.center().y()),
                               QPoint(field.center().x(), field.top() + 1)})
            EXPECT_EQ(near(at(p), fill), c.plain) << p.x() << "," << p.y() << " " << at(p).name().toStdString();
        // The text's ink, read against the field's inside.
        QImage inside = shot.copy(QRect(field.topLeft() * ratio, field.size() * ratio).adjusted(3, 3, -3, -3));
        const QRect ink = inkBounds(inside, inside.rect());
        ASSERT_FALSE(ink.isEmpty()) << "the text is drawn";
        const double middle = (ink.left() + ink.right()) / 2.0 / ratio, width = inside.width() / ratio;
        if (c.plain) EXPECT_NEAR(middle, width / 2, 3) << "centred";
        else EXPECT_LT(ink.left() / ratio, width / 4) << "at the leading edge";
    }
}
