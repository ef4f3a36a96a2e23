// The small shared view pieces: the platter row, the form chrome, the hover background, the
// initial focus guard, the keyboard shortcut action and the large type view's construction.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <type_traits>

#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXLargeTypeView.h"
#include "Lockwell/SharedComponents/VXListSubtitleCellLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/ColorScheme.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Gives default insets for an empty node or one without padding, so a missing modifier shows up as
// a failed comparison and not as a crash.
EdgeInsets paddingOf(const NodeRef& node) {
    const Modifier* padding = node ? node->modifier(ModKind::padding) : nullptr;
    return padding ? padding->as<EdgeInsets>() : EdgeInsets{};
}

}  // namespace

TEST(PlatterViewTest, ThePlatterIsInsetFromTheRowAndHoldsTheContentPaddedInsideIt) {
    struct Case {
        const char* name;
        std::optional<EdgeInsets> insets;
        std::optional<double> platterPadding;
        VXPlatterViewContext context;
        double platterInset;
        EdgeInsets contentPadding;
    };
    // The content padding is the row's insets with 5 added to the second and fourth: {5, 2, 6, 3}
    // becomes {5, 7, 6, 8}. An absent platter padding means 10, but a given 0.0 stays 0, so an
    // explicit zero must not be treated as absent.
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, VXPlatterViewContext::general, 10, EdgeInsets{0, 5, 0, 5}},
        {"no platter padding", EdgeInsets{5, 0, 5, 0}, 0.0, VXPlatterViewContext::general, 0, EdgeInsets{5, 5, 5, 5}},
        {"the sidebar's", EdgeInsets{5, 2, 6, 3}, 11.0, VXPlatterViewContext::sidebar, 11, EdgeInsets{5, 7, 6, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXPlatterView{c.insets, c.platterPadding, c.context, Text(std::string("Tip"))});
        // The row's background is the platter at its inset; the content keeps its padding.
        NodeRef platter = ui.byId("Platter");
        ASSERT_TRUE(platter);
        const AnyTag background = platter.style("listRowBackground");
        const ListRowBackground* drawn = background.get<ListRowBackground>();
        ASSERT_NE(drawn, nullptr) << "the platter is not the row's background";
        EXPECT_EQ(*drawn, (ListRowBackground{Color::hierarchicalQuaternary(), 16, true, c.platterInset, c.platterInset}));
        EXPECT_EQ(paddingOf(platter), c.contentPadding);
        EXPECT_EQ(platter.style("selectionDisabled"), AnyTag(true));
        EXPECT_EQ(platter.style("listRowSeparator"), AnyTag(std::string("hidden")));
        EXPECT_TRUE(platter.byText("Tip").exists());
    }
}

TEST(FormReadableWidthInsetsTest, RowsKeepTheReadableWidthWithTwentyPointMarginsAtLeast) {
    struct Case {
        double available, inset;
    };
    // The inset is half of what the readable width leaves over: (1000 - 520) / 2 = 240. For 540
    // that is 10 and for 500 it is -10, so both are raised to 20. NaN must end at 20 too, which
    // depends on the order of the operands: std::max(20.0, NAN) gives 20, while std::max(NAN,
    // 20.0) gives NaN.
    for (const Case c : {Case{1000, 240}, Case{540, 20}, Case{500, 20}, Case{NAN, 20}}) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(VXFormReadableWidthInsets::horizontalInset(c.available, 520), c.inset);
    }
}

TEST(FormSheetHeaderTest, ALoneTitleLeavesNoSubtitleAndTwoLineTitlesChangeNothing) {
    Inspector ui(VXFormSheetHeader{"New Group", std::nullopt});
    ASSERT_TRUE(ui.byId("FormSheetHeaderTitle"));
    EXPECT_EQ(ui.byId("FormSheetHeaderTitle")->font()->style, Font::Style::title3);
    EXPECT_FALSE(ui.byId("FormSheetHeaderSubtitle"));
    Inspector both(VXFormSheetHeader{"New Group", std::string("Share with people you trust.")});
    EXPECT_EQ(both.byId("FormSheetHeaderSubtitle")->font()->style, Font::Style::subheadline);
    // Neither line carries a tooltip.
    EXPECT_EQ(both.byId("FormSheetHeaderTitle")->help(), "");
    EXPECT_EQ(both.byId("FormSheetHeaderSubtitle")->help(), "");

    // Both values of allow must give the same result: the text itself, without a single modifier
    // added to it.
    for (bool allow : {false, true}) {
        Inspector titled(VXAllowsTwoLineLargeTitlesModifier{allow, Text(std::string("Passwords"))});
        EXPECT_EQ(titled.root().text(), "Passwords");
        EXPECT_EQ(titled.byKind(Kind::text)->modifiers().size(), 0u);
    }
}

TEST(ListSubtitleCellStyleTest, LabelStandsAboveTheContentAtTheGivenSpacing) {
    // Absent and 0.0 are separate cases: an absent spacing must reach the stack as absent and not
    // turn into zero.
    for (std::optional<double> spacing : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(4.0)}) {
        Inspector ui(VXListSubtitleCellLabeledContentStyle{spacing}.makeBody(Text(std::string("Label")), Text(std::string("Value"))));
        NodeRef stack = ui.byKind(Kind::vstack);
        ASSERT_TRUE(stack);
        const auto* data = stack->element ? stack->element.get() : nullptr;
        ASSERT_TRUE(data);
        EXPECT_EQ(data->spacing, spacing);
        EXPECT_EQ(data->alignment.horizontal, HorizontalAlignment::leading);
        // The stack has one child, and that child holds the label and then the content, which is
        // why the lookups below go through two levels.
        ASSERT_EQ(stack.children().size(), 1u);
        EXPECT_EQ(stack.children()[0].children()[0].text(), "Label");
        EXPECT_EQ(stack.children()[0].children()[1].text(), "Value");
    }
}

TEST(ListSubtitleCellStyleTest, InstalledAsTheLabeledContentStyleItDrawsEveryLabeledContentInside) {
    Inspector ui(VStack({LabeledContent(Text(std::string("Label")), Text(std::string("Value")))})
                     .labeledContentStyle(VXListSubtitleCellLabeledContentStyle{4.0}));
    NodeRef labeled = ui.byKind(Kind::labeledContent);
    ASSERT_TRUE(labeled);
    EXPECT_FALSE(labeled->attachment(Slot::label)) << "the label is in the style's body";
    // The search starts at the labeled content and not at the root, where the outer VStack would
    // be in the way.
    NodeRef stack = labeled.byKind(Kind::vstack);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->element->spacing, std::optional<double>(4.0));
    EXPECT_EQ(stack->element->alignment.horizontal, HorizontalAlignment::leading);
    ASSERT_EQ(stack.children().size(), 1u);
    EXPECT_EQ(stack.children()[0].children()[0].text(), "Label");
    EXPECT_EQ(stack.children()[0].children()[1].text(), "Value");
}

TEST(HoverBackgroundTest, ShownOnlyWhileHoveringAnEnabledControl) {
    // The disabling is applied around the modifier and not inside it, so the hover effect has to
    // learn of it from its surroundings.
    struct Window {
        bool disabled;
        Element body(Context&) const {
            return Element(VXShowBackgroundHoverEffectViewModifier{Button(std::string("Copy"), [] {})}).disabled(disabled);
        }
    };
    // The pointer still enters the button here. What matters is that a disabled control draws no
    // background for it.
    Inspector disabled(Window{true});
    disabled.byKind(Kind::button).hover(true);
    EXPECT_FALSE(disabled.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier));

    Inspector ui(Window{false});
    ASSERT_TRUE(ui.byKind(Kind::button).hover(true));
    NodeRef background = ui.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier);
    ASSERT_TRUE(background);
    // A 20-point control gets a 30-point background: it reaches 5 points past each edge.
    NodeRef fill = background.children().empty() ? background : background.children()[0];
    EXPECT_EQ(paddingOf(fill), EdgeInsets::all(-5));
    EXPECT_EQ(fill.style("fill"), AnyTag(Color::hierarchicalQuinary()));
    // An inactive window changes nothing by itself: only the hover reports do.
    Inspector inactive(Element(Window{false}).environment(env::appearsActive, false));
    ASSERT_TRUE(inactive.byKind(Kind::button).hover(true));
    EXPECT_TRUE(inactive.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier));
    ASSERT_TRUE(inactive.byKind(Kind::button).hover(false));
    EXPECT_FALSE(inactive.byId(VXShowBackgroundHoverEffectViewModifier::backgroundIdentifier));
}

TEST(IdentifiableObjectTest, WrappersAreOneItemExactlyWhenTheyHoldTheSameObject) {
    struct Model {
        int value;
    };
    // The third wrapper holds a separate allocation with the same value 1. Comparing by content
    // would match it, so equality and id have to follow the object's identity.
    const auto object = std::make_shared<Model>(Model{1});
    const VXIdentifiableObject<Model> a{object}, b{object}, equalButOther{std::make_shared<Model>(Model{1})};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), b.id());
    // Equal wrappers must hash alike to work as keys. The other wrapper's hash is not compared,
    // because unequal keys are allowed to collide.
    EXPECT_EQ(std::hash<VXIdentifiableObject<Model>>{}(a), std::hash<VXIdentifiableObject<Model>>{}(b));
    EXPECT_NE(a, equalButOther);
    EXPECT_NE(a.id(), equalButOther.id());
}

TEST(IgnoresInitialFocusTest, ContentIsDisabledForItsFirstAppearanceOnlyWhenTheGuardActs) {
    struct Case {
        const char* name;
        bool onlyForAccessibility, voiceOver, disabledAtFirst;
        bool switchControl = false;
    };
    // The guard acts when it is not limited to accessibility, or when one of the two aids is on.
    // So {true, false} with switch control on is disabled at first, although the screen reader is
    // off.
    const Case cases[] = {
        {"always", false, false, true},
        {"for accessibility, none on", true, false, false},
        {"for accessibility, a screen reader on", true, true, true},
        {"for accessibility, switch control on", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the view, so that work scheduled when the view appears waits here. That
        // leaves the first appearance open to inspection until runUntilIdle lets the guard lift
        // the disabling.
        outside::dispatch::TestScheduler scheduler;
        Inspector ui(ignoresInitialFocus(TextField("Name", Binding<std::string>::constant("")), c.onlyForAccessibility),
                     EnvironmentValues()
                         .with(env::accessibilityVoiceOverEnabled, c.voiceOver)
                         .with(env::accessibilitySwitchControlEnabled, c.switchControl));
        EXPECT_EQ(ui.byKind(Kind::textField).isEnabled(), !c.disabledAtFirst);
        scheduler.runUntilIdle();
        ui.update();
        // The field must be usable in all the cases by now, including those where the guard never
        // acted.
        EXPECT_TRUE(ui.byKind(Kind::textField).isEnabled());
    }
}

TEST(KeyboardShortcutActionTest, AnInvisibleButtonUnderTheContentRunsTheAction) {
    int saved = 0;
    Inspector ui(onKeyboardShortcut(Text(std::string("Details")), KeyboardShortcut{"s"}, [&] { ++saved; }));
    NodeRef trigger = ui.byKind(Kind::button);
    ASSERT_TRUE(trigger);
    // The button exists to carry the shortcut. It is hidden from assistive technology and has no
    // width, so it adds nothing a person would see or hear.
    EXPECT_EQ(trigger.style("accessibilityHidden"), AnyTag(true));
    ASSERT_TRUE(trigger->frame());
    EXPECT_EQ(trigger->frame()->width, 0);
    // The action runs through the shortcut and not through a press, which shows that the hidden
    // button is really bound to the key.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut{"s"}));
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(ui.byText("Details"));
}

TEST(LargeTypeViewTest, EveryInstanceHasTheSameGridMetrics) {
    const VXLargeTypeView plain("hunter2");
    VXWiFiNetwork home;
    home.id = {"net"};
    home.ssid = "Home";
    const VXLargeTypeView withIcon("hunter2", VXLargeTypeView::Icon{VXLargeTypeView::WiFiIcon{home, true}});
    EXPECT_FALSE(plain.icon);
    ASSERT_TRUE(withIcon.icon);
    // decltype of a member named this way gives its declared type, const included, so a narrower
    // integer or a lost const stops the build.
    static_assert(std::is_same_v<decltype(VXLargeTypeView::idealNumberOfColumns), const std::int64_t>, "a 64-bit constant of the type");
    for (const VXLargeTypeView* view : {&plain, &withIcon}) {
        EXPECT_EQ(view->idealNumberOfColumns, 7);
        EXPECT_EQ(view->borderWidth, 0.5);
        EXPECT_EQ(view->spacingBetweenColumns, 0);
        EXPECT_EQ(view->spacingBetweenRows, 16);
        EXPECT_EQ(view->gridPadding, 32);
    }
    // The count of characters is capped at the ideal number of columns: 3 stay 3, while 10 become
    // 7 and the other three go to a second row.
    EXPECT_EQ(plain.numberOfColumns(3), 3);
    EXPECT_EQ(plain.numberOfColumns(10), 7);
    // The bytes are "e", the combining acute accent U+0301 in two bytes, U+1F600 in four, and "a".
    // That makes eight bytes and four code points but three characters, because the accent joins
    // the "e" before it. Splitting by code point would give the accent a cell of its own.
    EXPECT_EQ(VXLargeTypeView::characters("e\xCC\x81\U0001F600a").size(), 3u);
}

TEST(LargeTypeViewTest, RowsStartLeftEndRightAndALoneCellHasNoNeighbour) {
    using P = VXLargeTypeView::CellPosition;
    const VXLargeTypeView view("x");
    struct Case {
        std::size_t characters;
        std::vector<P> positions;
    };
    const P l = P::left, c = P::center, r = P::right, only = P::onlyCellInRow;
    // With 8 characters in 7 columns, index 7 starts the second row and also ends the text, so it
    // is a lone cell and not a left one. With 10, the last row holds three, and index 9 is a right
    // cell although it stands in the third of seven columns.
    for (const Case& t : {Case{1, {only}}, Case{3, {l, c, r}}, Case{8, {l, c, c, c, c, c, r, only}},
                          Case{10, {l, c, c, c, c, c, r, l, c, r}}}) {
        const int columns = view.numberOfColumns(t.characters);
        std::vector<P> positions;
        for (std::size_t i = 0; i < t.characters; ++i) positions.push_back(VXLargeTypeView::cellPosition(i, columns, t.characters));
        EXPECT_EQ(positions, t.positions) << t.characters << " characters";
    }
}

TEST(LargeTypeViewTest, SeparatorsStandOnlyBetweenNeighbouringCells) {
    using P = VXLargeTypeView::CellPosition;
    using Line = VXLargeTypeView::BorderPath::Line;
    // For a cell 70 wide and 100 high, the lines run from the bottom edge to the top at x = 0 and
    // x = 70. The vectors compare in order, so a centre cell must give its leading line first.
    const Line leading{0, 100, 0, 0}, trailing{70, 100, 70, 0};
    struct Case {
        P position;
        std::vector<Line> lines;
    };
    for (const Case& t : {Case{P::center, {leading, trailing}}, Case{P::left, {trailing}}, Case{P::right, {leading}}, Case{P::onlyCellInRow, {}}})
        EXPECT_EQ(VXLargeTypeView::BorderPath{t.position}.path(0, 0, 70, 100), t.lines) << static_cast<int>(t.position);
}

// Capitals brown, other letters primary, numbers (any Unicode number) orange unless the whole
// text is numbers, then primary; everything else blue.
TEST(LargeTypeViewTest, EachCharacterIsColouredByItsKind) {
    const outside::ui::Color brown = outside::ui::Color::rgb(0xa2845e), primary = outside::ui::Color::primary(),
                             orange{outside::ui::Color::Kind::orange}, blue = outside::ui::Color::blue();
    // U+00B2 (superscript two), U+00BD (one half) and U+2163 (Roman numeral four) are numbers that
    // a test for ASCII digits would miss, and U+00C9 is a capital outside ASCII. The function sees
    // one character, so whether the whole text is numbers has to be passed in.
    const struct Case {
        const char* character;
        bool allNumbers;
        outside::ui::Color color;
    } cases[] = {{"A", false, brown},         {"a", false, primary},         {"7", false, orange},        {"$", false, blue},
                 {"7", true, primary},        {"\u00B2", false, orange},     {"\u00BD", false, orange},   {"\u2163", false, orange},
                 {"\u00BD", true, primary},   {" ", false, blue},            {"\u00C9", false, brown}};
    for (const auto& c : cases)
        EXPECT_EQ(VXLargeTypeView::characterColor(c.character, c.allNumbers), c.color) << c.character << (c.allNumbers ? " all numbers" : "");
}

// Cells are 44 by 72 points in a compact window and 70 by 100 otherwise; each is marked
// privacy-sensitive through the shared modifier; separators are black at 25% opacity in the
// dark scheme and 10% in the light one. A text of numbers alone colours them primary.
TEST(LargeTypeViewTest, CellsFollowTheWindowsSizeClassAndColourScheme) {
    outside::dispatch::TestScheduler scheduler;
    // The last byte of the separator is its alpha: 0x1a is 26 and 26 / 255 is about 0.10, while
    // 0x40 is 64 and gives about 0.25. An absent size class takes the larger cells, the same as a
    // regular one.
    const struct Case {
        std::optional<UserInterfaceSizeClass> sizeClass;
        ColorScheme scheme;
        double width, height;
        std::uint32_t separator;
        double corner;
    } cases[] = {{UserInterfaceSizeClass::compact, ColorScheme::light, 44, 72, 0x0000001a, 8},
                 {UserInterfaceSizeClass::regular, ColorScheme::dark, 70, 100, 0x00000040, 10},
                 {std::nullopt, ColorScheme::light, 70, 100, 0x0000001a, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The text is "1", "2", superscript two and "3", four numbers in a row. The superscript
        // must count as a number for the whole text to be coloured primary.
        Inspector ui{Element(VXLargeTypeView("12\u00B23")).environment(VXWindowHorizontalSizeClass, c.sizeClass).environment(env::colorScheme, c.scheme)};
        auto cell = ui.byId("LargeTypeCell");
        ASSERT_TRUE(cell);
        const auto frame = cell->frame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        const auto* stroke = cell.style("strokeBorder").get<Color>();
        ASSERT_TRUE(stroke);
        EXPECT_EQ(*stroke, Color::custom(c.separator));
        const auto* corners = cell.style("cornerRadii").get<CornerRadii>();
        ASSERT_TRUE(corners);
        EXPECT_EQ(*corners, (CornerRadii{c.corner, c.corner, 0, 0})) << "the row's first cell rounds its leading corners";
        EXPECT_TRUE(ui.byType<VXPrivacySensitive>());
        auto number = ui.byText("\u00B2");
        ASSERT_TRUE(number);
        EXPECT_EQ(number->foreground(), std::optional<Color>(Color::primary())) << "every character is a number";
    }
}

// Each cell strokes only its separators (a centre cell both sides, a row's first cell its
// trailing side, its last its leading side, a lone cell none) and rounds its row's outer
// corners; a new text animates the cells, its numbers counting up.
TEST(LargeTypeViewTest, CellsStrokeTheirSeparatorsAndRoundTheirRowsOuterCorners) {
    outside::dispatch::TestScheduler scheduler;
    Inspector ui{Element(VXLargeTypeView("abcdefgh")).environment(VXWindowHorizontalSizeClass, std::optional(UserInterfaceSizeClass::regular))};
    std::vector<NodeRef> cells;
    // A std::function is used because the lambda calls itself by name, which a lambda held in a
    // plain auto variable cannot do.
    const std::function<void(const NodeRef&)> collect = [&](const NodeRef& node) {
        if (node.identifier() == "LargeTypeCell") cells.push_back(node);
        // Children are visited in order after their parent, so the cells are collected in reading
        // order and index i lines up with expected[i] below.
        for (const auto& child : node.children()) collect(child);
    };
    collect(ui.root());
    // Eight characters make a full row of seven and a row of one, so a single text covers first,
    // centre, last and lone cells.
    ASSERT_EQ(cells.size(), 8u);
    // The second place is the leading edge and the fourth the trailing one. The first and third
    // stay false throughout, as separators stand between columns and not between rows.
    const StrokeEdges both{false, true, false, true}, trailing{false, false, false, true}, leading{false, true, false, false}, none{};
    const CornerRadii first{10, 10, 0, 0}, last{0, 0, 10, 10}, square{}, alone{10, 10, 10, 10};
    const std::pair<StrokeEdges, CornerRadii> expected[] = {{trailing, first}, {both, square}, {both, square}, {both, square},
                                                            {both, square},    {both, square}, {leading, last}, {none, alone}};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* edges = cells[i].style("strokeEdges").get<StrokeEdges>();
        const auto* corners = cells[i].style("cornerRadii").get<CornerRadii>();
        ASSERT_TRUE(edges && corners);
        EXPECT_EQ(*edges, expected[i].first);
        EXPECT_EQ(*corners, expected[i].second);
        EXPECT_EQ(cells[i].style("continuousCorners"), AnyTag(true));
        EXPECT_EQ(cells[i].style("strokeWidth"), AnyTag(0.5));
        // The animation is tied to the whole text and not to the cell's own character, so a cell
        // whose character stays the same takes part as well.
        EXPECT_EQ(cells[i].style("animation"), AnyTag(std::string("abcdefgh")));
        EXPECT_EQ(cells[i].style("contentTransition"), AnyTag(std::string("numericText")));
        EXPECT_EQ(cells[i].style("contentTransitionCountsDown"), AnyTag(false));
    }
    // The grid is one static text to assistive technology, spelt out, with no label that
    // carries the password.
    auto grid = ui.byKind(Kind::grid);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid.style("accessibilityElement"), AnyTag(std::string("combine")));
    EXPECT_EQ(grid.style("accessibilityTraits"), AnyTag(std::string("staticText")));
    EXPECT_EQ(grid.style("speechSpellsOutCharacters"), AnyTag(true));
    EXPECT_TRUE(grid.accessibilityLabel().empty());
}

// "Done" is the close button in the toolbar's cancellation place, and closes the sheet.
TEST(LargeTypeViewTest, DoneClosesTheSheet) {
    outside::dispatch::TestScheduler scheduler;
    int dismissed = 0;
    // The dismiss action comes from the environment, so a counter can stand in for closing a real
    // sheet.
    Inspector ui{Element(VXLargeTypeView("hunter2")).environment(env::dismiss, DismissAction{[&] { ++dismissed; }})};
    NodeRef done;
    // The button is found by its text among all the buttons, so the test does not depend on where
    // in the tree it stands.
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Done") done = button;
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->control());
    EXPECT_EQ(done->control()->role, ButtonRole::close);
    EXPECT_EQ(done.style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));
    ASSERT_TRUE(done.press());
    EXPECT_EQ(dismissed, 1);
}

TEST(LargeTypeViewTest, AnEmptyTextShowsTheIconOverAnEmptyGrid) {
    outside::dispatch::TestScheduler scheduler;
    VXWiFiNetwork home;
    home.id = {"net"};
    home.ssid = "Home";
    // No characters means no rows, but the grid itself must remain in the tree, so laying out the
    // cells has to cope with a count of zero.
    Inspector ui{VXLargeTypeView("", VXLargeTypeView::Icon{VXLargeTypeView::WiFiIcon{home, true}})};
    EXPECT_TRUE(ui.byType<VXWiFiIcon>().exists());
    EXPECT_TRUE(ui.byKind(Kind::grid).exists());
    EXPECT_FALSE(ui.byKind(Kind::gridRow).exists());
}
