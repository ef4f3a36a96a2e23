/*
 * Builds the widget's views in an inspector under chosen environment values and reads the
 * resulting tree of nodes and modifiers, without comparing pixels. Small helpers make the items
 * and data and turn a Look into an environment that can record opened addresses. The views are
 * entered through the family switch, so the chosen family decides which layout is under test.
 * Colours, shadows and padding may sit on a container, so those checks climb the parent links from
 * the node they found.
 */
#include <gtest/gtest.h>

#include "Glimmerpane/ReadingListWidgetStrings.h"
#include "Glimmerpane/ReadingListWidgetViews.h"
#include "Outside/Imaging/Image.h"
#include "Outside/ReadingList/ReadingListLocations.h"
#include "Outside/UI/Inspector.h"
#include "Outside/WidgetHost/Widget.h"

using namespace outside::ui;
namespace widgets = outside::widgets;
using widgets::WidgetFamily;

namespace {

// The braces fill BookmarkItem by position. The random id gives each item its own address, which
// the tapping test needs to tell items apart.
BookmarkItem item(const std::string& title, bool withThumbnail = false) {
    const auto id = outside::UUID::random();
    return {title, "site.example", lumora_URLForReadingListItemWithUUIDString(id.uuidString()),
            withThumbnail ? outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(4, 4, 200, 40, 40)) : nullptr, id};
}

// listIsEmpty is independent of the count: no unread items with false stands for a list that is
// all read, with true for an empty one. Titles count from 1, so index 1 is Item 2.
ReadingListWidgetData dataOf(std::size_t unread, bool withThumbnails = false, bool listIsEmpty = false) {
    ReadingListWidgetData data{listIsEmpty, {}};
    for (std::size_t i = 0; i < unread; ++i) data.unreadItems.push_back(item("Item " + std::to_string(i + 1), withThumbnails));
    return data;
}

// Tests name just the fields they change. Designated initializers must follow the order of
// declaration, so moving a field here can break their compilation.
struct Look {
    WidgetFamily family = WidgetFamily::systemMedium;
    widgets::WidgetRenderingMode mode = widgets::WidgetRenderingMode::fullColor;
    bool background = true;
    bool redacted = false;
    ColorScheme scheme = ColorScheme::light;
};

// With a null opened, a tap is handled but not recorded. The lambda keeps the bare pointer, so the
// vector must outlive the environment.
EnvironmentValues environmentFor(const Look& look, std::vector<std::string>* opened = nullptr) {
    std::set<widgets::RedactionReason> redaction;
    if (look.redacted) redaction.insert(widgets::RedactionReason::placeholder);
    std::function<void(const outside::URL&)> open = [opened](const outside::URL& url) {
        if (opened) opened->push_back(url.absoluteString());
    };
    return EnvironmentValues{}
        .with(widgets::env::widgetFamily, look.family)
        .with(widgets::env::widgetRenderingMode, look.mode)
        .with(widgets::env::showsWidgetContainerBackground, look.background)
        .with(widgets::env::redactionReasons, redaction)
        .with(widgets::env::openWidgetURL, open)
        .with(env::colorScheme, look.scheme)
        .with(env::displayScale, 2.0);
}

// The column of the medium and large layout, one letter a row: h the header row, s a spacer,
// c a cell, f a filler.
std::string columnOf(Inspector& inspector) {
    std::string out;
    for (auto& child : inspector.byId("column").children()) {
        // Identifiers are tested before kinds, so a filler reads as f even if it is built from a
        // spacer. An unknown row becomes a question mark and fails the comparison instead of going
        // unnoticed.
        if (child.identifier() == "headerRow") out += 'h';
        else if (child.identifier() == "filler") out += 'f';
        else if (child.kind() == Kind::spacer) out += 's';
        else if (child.byType<ReadingListWidgetCell>()) out += 'c';
        else out += '?';
    }
    return out;
}

// A reserved row adds a spacer and then a cell or a filler, so the length is one plus twice the
// capacity: 5 letters for medium, 11 for large. Three unread items in large give three sc pairs
// and then two sf pairs.
TEST(ReadingListWidgetViewsTest, TheColumnReservesARowForEveryItemTheFamilyHolds) {
    struct Case {
        WidgetFamily family;
        std::size_t unread;
        std::string column;
    };
    const std::vector<Case> cases = {
        {WidgetFamily::systemMedium, 0, "hsfsf"},
        {WidgetFamily::systemMedium, 1, "hscsf"},
        {WidgetFamily::systemMedium, 2, "hscsc"},
        {WidgetFamily::systemLarge, 3, "hscscscsfsf"},
        {WidgetFamily::systemLarge, 5, "hscscscscsc"},
    };
    for (const auto& c : cases) {
        Inspector inspector(ReadingListWidgetView{dataOf(c.unread)}, environmentFor({.family = c.family}));
        EXPECT_EQ(columnOf(inspector), c.column) << widgets::widgetFamilyName(c.family) << " with " << c.unread;
    }
}

// Neither data set has an unread item, so the flag alone decides the text.
TEST(ReadingListWidgetViewsTest, TheEmptyStateSaysWhetherTheListIsEmptyOrAllRead) {
    for (auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        Inspector empty(ReadingListWidgetView{dataOf(0, false, true)}, environmentFor({.family = family}));
        EXPECT_TRUE(empty.byText("No Items")) << widgets::widgetFamilyName(family);
        Inspector allRead(ReadingListWidgetView{dataOf(0, false, false)}, environmentFor({.family = family}));
        EXPECT_TRUE(allRead.byText("All caught up!")) << widgets::widgetFamilyName(family);
        EXPECT_FALSE(allRead.byText("No Items"));
    }
    Inspector withItems(ReadingListWidgetView{dataOf(1)}, environmentFor({}));
    EXPECT_FALSE(withItems.byId("contentUnavailable"));
}

TEST(ReadingListWidgetViewsTest, TappingACellOpensItsItemAndTappingElsewhereOpensTheList) {
    std::vector<std::string> opened;
    auto data = dataOf(2);
    Inspector inspector(ReadingListWidgetView{data}, environmentFor({.family = WidgetFamily::systemMedium}, &opened));
    ASSERT_TRUE(inspector.byText("Item 2").tap());
    // The header row belongs to no item, so this tap has to end at the list's address.
    ASSERT_TRUE(inspector.byId("headerRow").tap());
    EXPECT_EQ(opened, (std::vector<std::string>{data.unreadItems[1].url.absoluteString(), lumora_readingListURL().absoluteString()}));

    opened.clear();
    // The small layout shows the first item and leads to it; with no unread item it leads to the
    // list. Both inspectors record into the same vector, so the order of the taps matters.
    Inspector small(ReadingListWidgetView{data}, environmentFor({.family = WidgetFamily::systemSmall}, &opened));
    ASSERT_TRUE(small.byText("Item 1").tap());
    Inspector smallEmpty(ReadingListWidgetView{dataOf(0)}, environmentFor({.family = WidgetFamily::systemSmall}, &opened));
    ASSERT_TRUE(smallEmpty.byText("All caught up!").tap());
    EXPECT_EQ(opened, (std::vector<std::string>{data.unreadItems[0].url.absoluteString(), lumora_readingListURL().absoluteString()}));
}

TEST(ReadingListWidgetViewsTest, TheThumbnailBorderBlendsLightenInTheDarkSchemeAndDarkenInTheLight) {
    for (auto [scheme, blend] : {std::pair{ColorScheme::dark, "lighten"}, std::pair{ColorScheme::light, "darken"}}) {
        Inspector inspector(ReadingListWidgetView{dataOf(1, true)}, environmentFor({.family = WidgetFamily::systemMedium, .scheme = scheme}));
        auto picture = inspector.byId("thumbnail");
        ASSERT_TRUE(picture);
        // The picture is clipped to the rounded rectangle; its border lies over it.
        const std::string* clip = picture.style("clipShape").get<std::string>();
        // An absent style gives a null pointer; the fallback value turns that into a failed check
        // instead of a crash.
        EXPECT_EQ(clip ? *clip : "", "roundedRectangle");
        EXPECT_FALSE(picture.style("strokeBorder").get<Color>());
        auto thumbnail = inspector.byId("thumbnail-border");
        ASSERT_TRUE(thumbnail);
        EXPECT_TRUE(thumbnail.style("strokeBorder").get<Color>());
        const double* borderRadius = thumbnail.style("cornerRadius").get<double>();
        const double* clipRadius = picture.style("cornerRadius").get<double>();
        ASSERT_TRUE(borderRadius && clipRadius);
        EXPECT_EQ(*borderRadius, *clipRadius);
        EXPECT_EQ(thumbnail.style("blendMode").get<std::string>() ? *thumbnail.style("blendMode").get<std::string>() : "", blend);
        // At the display scale of 2 set by environmentFor, 0.5 is one device pixel.
        EXPECT_EQ(thumbnail.style("strokeWidth").get<double>() ? *thumbnail.style("strokeWidth").get<double>() : 0, 0.5);
        for (auto [hint, value] : {std::pair{"strokeLineCap", "butt"}, std::pair{"strokeLineJoin", "miter"}}) {
            const std::string* given = thumbnail.style(hint).get<std::string>();
            EXPECT_EQ(given ? *given : "", value) << hint;
        }
        const double* miterLimit = thumbnail.style("strokeMiterLimit").get<double>();
        EXPECT_EQ(miterLimit ? *miterLimit : 0, 10.0);
    }
}

// Redaction is on in both rounds, so the unredacted marks are checked in the state where they
// count. The rendering mode is what changes the expected colour.
TEST(ReadingListWidgetViewsTest, TheHeaderIsPrimaryWhenAccentedAndBothBadgeAndHeaderStayUnredacted) {
    for (auto [mode, color] : {std::pair{widgets::WidgetRenderingMode::accented, Color::primary()},
                               std::pair{widgets::WidgetRenderingMode::fullColor, Color::secondary()}}) {
        Inspector inspector(ReadingListWidgetView{dataOf(1)}, environmentFor({.family = WidgetFamily::systemLarge, .mode = mode, .redacted = true}));
        auto header = inspector.byId("ReadingListWidgetHeader");
        ASSERT_TRUE(header);
        EXPECT_TRUE(header.style("unredacted").get<bool>());
        EXPECT_TRUE(inspector.byId("ForeglimpseHeader").style("unredacted").get<bool>());
        EXPECT_TRUE(inspector.byText("FOREGLIMPSE"));
        EXPECT_TRUE(inspector.byText("Reading List"));
        const Node* node = &header.node();
        std::optional<Color> seen;
        // The colour may be set on the header or on a container around it. The inner loop runs
        // through all of a node's modifiers, so the last foreground wins, and the climb stops at
        // the first node that has one.
        for (; node && !seen; node = node->parent)
            for (const auto& m : node->modifiers())
                if (m.kind == ModKind::foreground) seen = m.as<Color>();
        EXPECT_EQ(seen, color);
    }
}

// The thumbnail background needs a thumbnail, no redaction and a visible container background.
// With the container background hidden, the tree holds neither variant.
TEST(ReadingListWidgetViewsTest, TheSmallWidgetDrawsTheThumbnailBehindTheGradientOnlyWhenNothingHidesIt) {
    struct Case {
        Look look;
        bool withThumbnail;
        const char* background;
    };
    const std::vector<Case> cases = {
        {{.family = WidgetFamily::systemSmall}, true, "thumbnailBackground"},
        {{.family = WidgetFamily::systemSmall}, false, "widgetBackground"},
        {{.family = WidgetFamily::systemSmall, .redacted = true}, true, "widgetBackground"},
        // The background view does not look at the rendering mode.
        {{.family = WidgetFamily::systemSmall, .mode = widgets::WidgetRenderingMode::accented}, true, "thumbnailBackground"},
    };
    for (const auto& c : cases) {
        Inspector inspector(ReadingListWidgetView{dataOf(1, c.withThumbnail)}, environmentFor(c.look));
        EXPECT_TRUE(inspector.byId(c.background)) << c.background << (c.look.redacted ? " redacted" : "");
    }
    Inspector hidden(ReadingListWidgetView{dataOf(1, true)}, environmentFor({.family = WidgetFamily::systemSmall, .background = false}));
    EXPECT_FALSE(hidden.byId("thumbnailBackground"));
    EXPECT_FALSE(hidden.byId("widgetBackground"));
}

// Without a thumbnail or when accented, the shadows stay in the tree with alpha 0. Both must
// therefore be found in all three rounds, and their alpha tells the cases apart.
TEST(ReadingListWidgetViewsTest, TheSmallHeadersShadowsShowOnlyOverTheThumbnail) {
    for (auto [withThumbnail, mode, alpha] : {std::tuple{true, widgets::WidgetRenderingMode::fullColor, 0xffu},
                                              std::tuple{false, widgets::WidgetRenderingMode::fullColor, 0u},
                                              std::tuple{true, widgets::WidgetRenderingMode::accented, 0u}}) {
        Inspector inspector(ReadingListWidgetView{dataOf(1, withThumbnail)}, environmentFor({.family = WidgetFamily::systemSmall, .mode = mode}));
        auto header = inspector.byType<ReadingListWidgetHeader>();
        ASSERT_TRUE(header);
        std::vector<Shadow> shadows;
        for (const Node* n = &header.node(); n; n = n->parent)
            for (const auto& m : n->modifiers())
                if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "shadow")
                    if (const Shadow* s = m.as<StyleHint>().value.get<Shadow>()) shadows.push_back(*s);
        auto withRadius = [&](double radius) {
            for (const auto& s : shadows)
                if (s.radius == radius) return std::optional<Shadow>(s);
            return std::optional<Shadow>();
        };
        auto far = withRadius(12), near = withRadius(1);
        ASSERT_TRUE(far && near);
        EXPECT_EQ(far->color.rgba() & 0xffu, alpha);
        EXPECT_EQ(far->y, 2);
        // The low byte is alpha: 0x1a is 26 of 255, about a tenth, against the full 0xff of the
        // wide shadow.
        EXPECT_EQ(near->color.rgba() & 0xffu, alpha ? 0x1au : 0u);
        EXPECT_EQ(near->y, 1);
    }
}

TEST(ReadingListWidgetViewsTest, TheGradientRunsUpFromSixtyPercentOfTheHeight) {
    const std::vector<std::pair<double, double>> cases = {
        {1.0, 1.0}, {0.6, 1.0}, {0.3, 0.25024473842323824}, {0.6 - 0.6 * 0.875, 0.0143711881194623}, {0.0, 0.0143711881194623}};
    for (auto [y, opacity] : cases) EXPECT_NEAR(glimmerpane::smallWidgetGradientOpacityAt(y), opacity, 1e-9) << y;
}

}  // namespace

namespace {

// The foreground style nearest to a node (its own or an ancestor's).
std::optional<Color> foregroundOf(const NodeRef& node) {
    // The modifiers are read backwards so that the last foreground on a node wins before its
    // parent is looked at. The result is empty when none is set up to the root.
    for (const Node* n = &node.node(); n; n = n->parent)
        for (auto it = n->modifiers().rbegin(); it != n->modifiers().rend(); ++it)
            if (it->kind == ModKind::foreground) return it->as<Color>();
    return std::nullopt;
}

// The environment here is the light scheme, so white text shows that the view itself switches to
// the dark scheme over a thumbnail.
TEST(ReadingListWidgetViewsTest, OverTheThumbnailTheSmallWidgetsTextIsDrawnInTheDarkScheme) {
    for (auto [withThumbnail, title] : {std::pair{true, Color::custom(0xffffffffu)}, std::pair{false, Color::primary()}}) {
        Inspector inspector(ReadingListWidgetView{dataOf(1, withThumbnail)}, environmentFor({.family = WidgetFamily::systemSmall}));
        auto text = inspector.byText("Item 1");
        ASSERT_TRUE(text);
        EXPECT_EQ(foregroundOf(text), title) << (withThumbnail ? "over a thumbnail" : "without one");
    }
}

TEST(ReadingListWidgetViewsTest, TheMediumAndLargeHeaderAndCellTextsAreDrawnInTheSchemesColours) {
    // The dark scheme is expected to give these resolved whites, the light one the named colours.
    // 0xa6 is 166 of 255, about 65 percent opacity.
    const auto white = Color::custom(0xffffffffu), grey = Color::custom(0xffffffa6u);
    for (auto family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge})
        for (auto [scheme, title, secondary] : {std::tuple{ColorScheme::dark, white, grey},
                                                std::tuple{ColorScheme::light, Color::primary(), Color::secondary()}}) {
            SCOPED_TRACE(std::string(widgets::widgetFamilyName(family)) + (scheme == ColorScheme::dark ? " dark" : " light"));
            Inspector inspector(ReadingListWidgetView{dataOf(1)}, environmentFor({.family = family, .scheme = scheme}));
            EXPECT_EQ(foregroundOf(inspector.byText("Item 1")), title);
            EXPECT_EQ(foregroundOf(inspector.byText("site.example")), secondary);
            EXPECT_EQ(foregroundOf(inspector.byText("Reading List")), secondary);
        }
}

}  // namespace

namespace {

// The title's limit follows the layout, while the site name keeps its single line in all three
// families.
TEST(ReadingListWidgetViewsTest, TitlesStopAfterTheirFamilysLinesAndSiteNamesTakeOne) {
    for (auto [family, titleLines] : {std::pair{WidgetFamily::systemSmall, 4}, std::pair{WidgetFamily::systemMedium, 2},
                                      std::pair{WidgetFamily::systemLarge, 2}}) {
        Inspector inspector(ReadingListWidgetView{dataOf(1)}, environmentFor({.family = family}));
        EXPECT_EQ(inspector.byText("Item 1").lineLimit(), titleLines) << widgets::widgetFamilyName(family);
        EXPECT_EQ(inspector.byText("site.example").lineLimit(), 1) << widgets::widgetFamilyName(family);
    }
}

}  // namespace

namespace {

TEST(ReadingListWidgetViewsTest, WithoutTheBackgroundTheSmallEmptyStateSitsAtTheLeadingEdgeUnderAPaddedHeader) {
    for (bool background : {true, false}) {
        Inspector inspector(ReadingListWidgetView{dataOf(0)}, environmentFor({.family = WidgetFamily::systemSmall, .background = background}));
        auto empty = inspector.byId("contentUnavailable");
        ASSERT_TRUE(empty) << background;
        auto alignment = empty.style("multilineTextAlignment").get<std::string>();
        EXPECT_EQ(alignment ? *alignment : "", background ? "center" : "leading");
        std::optional<EdgeInsets> padding;
        // Takes the nearest padded node at or above the header, and the last padding on it. One
        // must be present in both rounds, even where its bottom is 0.
        for (const Node* n = &inspector.byType<ReadingListWidgetHeader>().node(); n && !padding; n = n->parent)
            for (const auto& m : n->modifiers())
                if (m.kind == ModKind::padding) padding = m.as<EdgeInsets>();
        ASSERT_TRUE(padding);
        EXPECT_EQ(padding->bottom, background ? 0 : 4);
    }
}

}  // namespace

// The result can be longer than the input: straße has six letters and STRASSE seven. Accented
// Latin and Cyrillic letters change too, which an ASCII mapping would leave as they are.
TEST(ReadingListWidgetViewsTest, TheBadgeIsUpperCasedLetterByLetterWhateverItsScript) {
    for (auto [text, upper] : {std::pair{"Foreglimpse", "FOREGLIMPSE"}, std::pair{"Aperçu éclair", "APERÇU ÉCLAIR"},
                               std::pair{"straße", "STRASSE"}, std::pair{"обзор", "ОБЗОР"}})
        EXPECT_EQ(glimmerpaneUppercased(text), upper) << text;
}
