/*
 * Builds the widget's view trees from its data and the host's environment. The root view chooses
 * the small layout or the row layout; each resolves its text colours for the scheme and attaches a
 * container background. The small layout shows one item and, where conditions allow, lays it over
 * that item's picture, while the row layout keeps fixed row positions however many items there
 * are. The small layout and its background view test those conditions separately, so changes to
 * them belong in both.
 */
#include "Glimmerpane/ReadingListWidgetViews.h"

#include <algorithm>
#include <cmath>

#include "Glimmerpane/ReadingListWidgetStrings.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/ReadingList/ReadingListLocations.h"
#include "Outside/WidgetHost/Widget.h"

using namespace outside::ui;
namespace widgets = outside::widgets;

namespace {

// The fonts, made once.
const Font& font12() { static const Font f = Font::system(12); return f; }
const Font& font13() { static const Font f = Font::system(13); return f; }
const Font& font13Semibold() { static const Font f = Font::system(13, Font::Weight::semibold); return f; }
const Font& font15Semibold() { static const Font f = Font::system(15, Font::Weight::semibold); return f; }

Color tertiary() { return Color{Color::Kind::tertiary}; }

// A foreground style as the scheme draws it: the renderer's primary, secondary and tertiary
// are the light scheme's, so in the dark scheme they are given as light colours.
Color inScheme(Color style, ColorScheme scheme) {
    if (scheme != ColorScheme::dark) return style;
    switch (style.kind) {
        // The last two hex digits are the opacity: a6 is 166/255, about 65 per cent, and 73 is
        // 115/255, about 45 per cent.
        case Color::Kind::primary: return Color::custom(0xffffffffu);
        case Color::Kind::secondary: return Color::custom(0xffffffa6u);
        case Color::Kind::tertiary: return Color::custom(0xffffff73u);
        // Custom colours, the catalogue's among them, are already chosen for a scheme and pass
        // through unchanged.
        default: return style;
    }
}

// Every row of the medium and large layout, and every filler, is this high.
constexpr double kRowHeight = 48;
// Equal to the row height, so a picture fills its row from top to bottom.
constexpr double kThumbnailSide = 48;
// The view layer's default padding.
constexpr double kDefaultPadding = 8;

// The radius of a shape inside the widget's margins whose corners are concentric with the
// widget's own.
double concentricCornerRadius() {
    // An inner corner is concentric when its radius is the outer one less the distance between the
    // two edges: a radius of 20 with a margin of 16 would give 4. The floor of 2 keeps the corner
    // rounded when the margin is nearly as large as the radius, or larger.
    return std::max(widgets::kWidgetCornerRadius - widgets::kWidgetContentMargin, 2.0);
}

// Frames: all the room given; the full width; a row's, 48 points high across the full width.
Frame filling() {
    Frame f;
    f.maxWidth = f.maxHeight = Frame::infinity;
    return f;
}
Frame fullWidth() {
    Frame f;
    f.maxWidth = Frame::infinity;
    return f;
}
Frame rowFrame() {
    Frame f = fullWidth();
    f.height = kRowHeight;
    return f;
}

// A fill of one colour (a rectangle of free size unless framed).
Element colorFill(Color color) {
    return VStack({}).frame(filling()).style("fill", color);
}

// An image view of a picture: a symbol by its name, else its best bitmap.
Element pictureView(const outside::imaging::ImagePtr& image) {
    // Gives an empty view for a missing image and for one without a usable bitmap. Callers put
    // their own frame around the result, so the place is kept either way.
    if (!image) return EmptyView();
    if (auto symbol = outside::imaging::symbolNameOfImage(*image)) return Image(*symbol);
    const auto* bitmap = image->decodedBitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return EmptyView();
    // The pixels are copied into a vector the element shares, so the view does not depend on the
    // image staying alive.
    return Image(BitmapImage{bitmap->width, bitmap->height, 1, std::make_shared<const std::vector<std::uint8_t>>(bitmap->rgba)})
        .style("resizable", std::string("stretch"));
}

// The gradient as a one pixel wide bitmap, stretched over the widget; made once.
const BitmapImage& gradientBitmap() {
    static const BitmapImage bitmap = [] {
        constexpr int height = 256;
        // The colour bytes stay zero, so the column is black and only its opacity varies. One
        // pixel of width is enough because the gradient does not change from side to side.
        auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t(height) * 4, 0);
        // Each row is sampled at its middle. Row 0, at y 0.002, lies past the last stop and gets
        // alpha 4 (255 × 0.0144, rounded); row 255 lies below the gradient's start and gets 255.
        for (int y = 0; y < height; ++y)
            (*rgba)[std::size_t(y) * 4 + 3] = std::uint8_t(std::lround(255 * glimmerpane::smallWidgetGradientOpacityAt((y + 0.5) / height)));
        return BitmapImage{1, height, 1, rgba};
    }();
    return bitmap;
}

// A view in the middle of the place it is given.
Element centred(Element content) {
    return VStack({Spacer(), HStack({Spacer(), std::move(content), Spacer()}), Spacer()})
        .frame(filling());
}

bool isAccented(Context& cx) {
    return cx.environment(widgets::env::widgetRenderingMode) == widgets::WidgetRenderingMode::accented;
}

}  // namespace

namespace glimmerpane {

Color catalogueColor(CatalogueColor color, ColorScheme scheme) {
    static const Color widgetBackgroundLight = Color::rgb(0xf6f4ef), widgetBackgroundDark = Color::rgb(0x26262a);
    static const Color borderLight = Color::custom(0x0000001f), borderDark = Color::custom(0xffffff2e);
    const bool dark = scheme == ColorScheme::dark;
    // Whatever is not widgetBackground takes the border pair, so a new catalogue colour needs a
    // branch of its own.
    if (color == CatalogueColor::widgetBackground) return dark ? widgetBackgroundDark : widgetBackgroundLight;
    return dark ? borderDark : borderLight;
}

// Pairs of location and opacity. The locations must rise strictly, because the interpolation takes
// the first stop at or past a location and divides by its distance from the one before.
const std::array<std::pair<double, double>, 15>& smallWidgetGradientStops() {
    static const std::array<std::pair<double, double>, 15> stops = {{
        {0, 1},
        {0.03125, 0.994603225016297},
        {0.0625, 0.9785870232666364},
        {0.09375, 0.9524644346511041},
        {0.125, 0.9170601240054269},
        {0.1875, 0.8229909732172755},
        {0.25, 0.7072797738912393},
        {0.375, 0.4587544469492926},
        {0.4375, 0.3462367548197297},
        {0.5, 0.25024473842323824},
        {0.5625, 0.1732030941189444},
        {0.625, 0.11480088657732306},
        {0.6875, 0.0728674787258538},
        {0.75, 0.0442915775003906},
        {0.875, 0.0143711881194623},
    }};
    return stops;
}

double smallWidgetGradientOpacityAt(double y) {
    // The gradient runs from y 0.6 (location 0) to y 0 (location 1); below its start the first
    // stop continues, past its last stop the last one.
    const double location = std::clamp((0.6 - y) / 0.6, 0.0, 1.0);
    const auto& stops = smallWidgetGradientStops();
    // Settles location 0 here, so that the loop can start at 1 and have a stop before it each
    // time.
    if (location <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (location <= stops[i].first) {
            // Linear between the two stops: y 0.1125 gives location 0.8125, halfway from 0.75 to
            // 0.875, and so an opacity of about 0.029, the mean of 0.0443 and 0.0144.
            const auto [a, oa] = stops[i - 1];
            const auto [b, ob] = stops[i];
            return oa + (ob - oa) * (location - a) / (b - a);
        }
    // Reached for locations past 0.875, which is y below 0.075.
    return stops.back().second;
}

}  // namespace glimmerpane

// Tells apart the two reasons for showing no item: a list that holds nothing, and one with nothing
// left unread.
ReadingListWidgetContentUnavailableView::Variant contentUnavailableVariant(const ReadingListWidgetData& data) {
    return data.readingListIsEmpty ? ReadingListWidgetContentUnavailableView::Variant::emptyReadingList
                                   : ReadingListWidgetContentUnavailableView::Variant::noUnreadItems;
}

Element ReadingListWidgetView::body(Context& cx) const {
    // The small view is returned bare because it sets its own widget URL, that of its item when it
    // has one. The other layout links each row to its item and leaves the rest of the widget to
    // the reading list.
    if (cx.environment(widgets::env::widgetFamily) == widgets::WidgetFamily::systemSmall) return SmallReadingListWidgetView{data};
    return widgets::widgetURL(LargeReadingListWidgetView{data}, lumora_readingListURL());
}

Element LargeReadingListWidgetView::body(Context& cx) const {
    const std::size_t capacity = maximumItemCount(cx.environment(widgets::env::widgetFamily));
    const std::size_t count = data.unreadItems.size();
    const bool accented = isAccented(cx);
    std::vector<Element> column;
    // The header is primary in accented mode and secondary otherwise. The view itself sets no
    // colour, so each layout has to give it one.
    column.push_back(HStack({widgets::widgetAccentable(Element(ReadingListWidgetHeader{})
                                                           .foregroundStyle(inScheme(accented ? Color::primary() : Color::secondary(),
                                                                                     cx.environment(env::colorScheme)))),
                             Spacer(), ForeglimpseHeader{}},
                            std::nullopt, VerticalAlignment::firstTextBaseline)
                         .frame(fullWidth())
                         .accessibilityIdentifier("headerRow"));
    column.push_back(Spacer());
    for (std::size_t i = 0; i < count; ++i) {
        column.push_back(Element(ReadingListWidgetCell{data.unreadItems[i]}).id(data.unreadItems[i].id.uuidString()));
        // A spacer follows each cell except the last of a full column. With a capacity of 5, five
        // items have four spacers after the header's; two items have two, and the three fillers
        // add two more. The total is the same, so the rows stand where they would in a full list.
        if (!(i + 1 == count && count >= capacity)) column.push_back(Spacer());
    }
    // The sizes are unsigned, so the comparison keeps the subtraction from wrapping when there are
    // more items than the capacity.
    const std::size_t fillers = capacity > count ? capacity - count : 0;
    for (std::size_t i = 0; i < fillers; ++i) {
        // Clear and as high as a row: a filler takes up a missing item's place without drawing
        // anything.
        column.push_back(colorFill(Color::clear()).frame(rowFrame()).accessibilityIdentifier("filler"));
        if (i + 1 < fillers) column.push_back(Spacer());
    }
    // The empty state is drawn centred over the column (an overlay keeps the column's size).
    Element layout = VStack(std::move(column)).frame(filling()).accessibilityIdentifier("column");
    if (count == 0) layout = layout.overlay(centred(ReadingListWidgetContentUnavailableView{contentUnavailableVariant(data)}));
    return widgets::containerBackground(
        layout,
        colorFill(glimmerpane::catalogueColor(glimmerpane::CatalogueColor::widgetBackground, cx.environment(env::colorScheme))));
}

Element ReadingListWidgetCell::body(Context& cx) const {
    const ColorScheme scheme = cx.environment(env::colorScheme);
    // One display pixel in points, a third of a point at scale 3. The scale is held to at least 1,
    // so a zero cannot divide and the border is never wider than one point.
    const double pixel = 1.0 / std::max(cx.environment(env::displayScale), 1.0);
    std::vector<Element> row{VStack({Text(item.title).lineLimit(2).font(font13Semibold()).foregroundStyle(inScheme(Color::primary(), scheme)),
                                     Text(item.siteName).lineLimit(1).font(font12()).foregroundStyle(inScheme(Color::secondary(), scheme))},
                                    std::nullopt, HorizontalAlignment::leading)};
    if (item.thumbnail) {
        row.push_back(Spacer());
        // The picture clipped to the rounded rectangle concentric with the widget's corners,
        // and over it that shape's inner border, one display pixel wide.
        Element border = VStack({})
                             .frame(kThumbnailSide, kThumbnailSide)
                             .style("cornerRadius", concentricCornerRadius())
                             .style("strokeBorder", glimmerpane::catalogueColor(glimmerpane::CatalogueColor::thumbnailBorder, scheme))
                             .style("strokeWidth", pixel)
                             .style("strokeLineCap", std::string("butt"))
                             .style("strokeLineJoin", std::string("miter"))
                             .style("strokeMiterLimit", 10.0)
                             .style("blendMode", std::string(scheme == ColorScheme::dark ? "lighten" : "darken"))
                             .accessibilityIdentifier("thumbnail-border");
        // The fixed frame keeps the square even when pictureView has nothing to draw. Full colour
        // mode keeps the picture from being tinted along with the accented content.
        row.push_back(pictureView(item.thumbnail)
                          .frame(kThumbnailSide, kThumbnailSide)
                          .style("widgetAccentedRenderingMode", std::string("fullColor"))
                          .style("clipShape", std::string("roundedRectangle"))
                          .style("cornerRadius", concentricCornerRadius())
                          .overlay(std::move(border))
                          .accessibilityIdentifier("thumbnail"));
    } else {
        // Without a picture the spacer only pushes the text to the leading edge; its minimum of 0
        // lets a long title use the whole width.
        row.push_back(Spacer().style("spacerMinLength", 0.0));
    }
    return widgets::widgetLink(HStack(std::move(row), std::nullopt, VerticalAlignment::top).frame(rowFrame()),
                               item.url);
}

// Left unredacted because it shows only fixed text and the symbol, which stay readable while the
// items are hidden.
Element ReadingListWidgetHeader::body(Context&) const {
    return widgets::unredacted(HStack({Image("lumora").font(font13Semibold()).style("imageScale", std::string("large")),
                                       Text(KRTLookUpLocalizedString("Reading List", "Reading List (Header Title)")).font(font13Semibold())},
                                      3, VerticalAlignment::firstTextBaseline)
                                   .frame(fullWidth().aligned(Alignment::leading()))
                                   .accessibilityIdentifier("ReadingListWidgetHeader"));
}

// Takes its scheme from the environment and not from its parent, so a layout that draws in another
// scheme has to override the environment.
Element ForeglimpseHeader::body(Context& cx) const {
    // A key of the default table.
    const std::string text =
        glimmerpaneUppercased(KRTLookUpLocalizedString("Foreglimpse", std::nullopt, "Badge for Reading List widget in Lumora Foreglimpse"));
    return widgets::unredacted(
        Text(text).font(Font::system(9)).foregroundStyle(inScheme(Color::secondary(), cx.environment(env::colorScheme))).accessibilityIdentifier("ForeglimpseHeader"));
}

Element ReadingListWidgetContentUnavailableView::body(Context& cx) const {
    // With a container background the message is centred and padded, to suit the overlays that
    // show it. Without one it is leading and unpadded, in line with the header above it in the
    // small layout's column.
    const bool background = cx.environment(widgets::env::showsWidgetContainerBackground);
    const char* english = variant == Variant::noUnreadItems ? "All caught up!" : "No Items";
    return VStack({Text(KRTLookUpLocalizedString(english)).font(font13Semibold())}, 4,
                  background ? HorizontalAlignment::center : HorizontalAlignment::leading)
        .style("multilineTextAlignment", std::string(background ? "center" : "leading"))
        .foregroundStyle(inScheme(tertiary(), cx.environment(env::colorScheme)))
        .padding(background ? EdgeInsets::all(kDefaultPadding) : EdgeInsets{})
        .accessibilityIdentifier("contentUnavailable");
}

Element SmallReadingListWidgetView::body(Context& cx) const {
    const bool accented = isAccented(cx);
    const bool background = cx.environment(widgets::env::showsWidgetContainerBackground);
    // Whatever the reason for redaction, the picture is held back, since it would show what the
    // hidden text does not.
    const bool redacted = !cx.environment(widgets::env::redactionReasons).empty();
    const bool hasItems = !data.unreadItems.empty();
    // The background view repeats the tests for item, picture, redaction and container background.
    // If they drift apart, light text can end up on the plain background, or dark text on the
    // picture.
    const bool thumbnailBackground = !accented && hasItems && data.unreadItems.front().thumbnail && !redacted && background;
    const auto variant = contentUnavailableVariant(data);

    // Over the thumbnail the stack is drawn in the dark scheme.
    const ColorScheme scheme = thumbnailBackground ? ColorScheme::dark : cx.environment(env::colorScheme);
    Element header = widgets::widgetAccentable(
        Element(ReadingListWidgetHeader{}).foregroundStyle(inScheme(accented || thumbnailBackground ? Color::primary() : Color::secondary(), scheme)));
    // Two shadows: the outer one drawn first, then the near one.
    header = header.shadow(Color::custom(0x00000000u | std::uint32_t(thumbnailBackground ? 0xff : 0)), 12, 0, 2)
                 .shadow(Color::custom(0x00000000u | std::uint32_t(thumbnailBackground ? 0x1a : 0)), 1, 0, 1)
                 .padding(EdgeInsets{0, 0, background ? 0.0 : 4.0, 0});
    // The badge is raised above the header, so the header's shadows cannot fall on it.
    std::vector<Element> column{VStack({Element(ForeglimpseHeader{}).zIndex(1), header}, 2, HorizontalAlignment::leading)};
    // With a container background the spare height goes between header and text and pushes the
    // text to the bottom. Without one they stay together, parted by the header's bottom padding of
    // 4.
    if (background) column.push_back(Spacer());
    // Of the three cases two add to the column: an item, or the message when there is no container
    // background. With a background the message is left for the overlay below, which centres it on
    // the whole stack and not under the header.
    if (hasItems) {
        const auto& item = data.unreadItems.front();
        column.push_back(HStack({VStack({Text(item.title).lineLimit(4).font(font15Semibold()).foregroundStyle(inScheme(Color::primary(), scheme)),
                                         Text(item.siteName).lineLimit(1).font(font13()).foregroundStyle(inScheme(Color::secondary(), scheme))},
                                        2, HorizontalAlignment::leading),
                                 Spacer().style("spacerMinLength", 0.0)}));
    } else if (!background) {
        column.push_back(HStack({ReadingListWidgetContentUnavailableView{variant}, Spacer()}));
    }
    Element stack = VStack(std::move(column)).frame(filling());
    // The local scheme reaches only the colours set in this method; the nested badge reads the
    // environment, and this makes it light as well.
    if (thumbnailBackground) stack = stack.environment(env::colorScheme, ColorScheme::dark);
    if (!hasItems && background) stack = stack.overlay(centred(ReadingListWidgetContentUnavailableView{variant}));
    // A tap opens the item shown, or the reading list when there is none.
    Element content = widgets::widgetURL(stack, hasItems ? data.unreadItems.front().url : lumora_readingListURL());
    return widgets::containerBackground(content, SmallReadingListWidgetBackgroundView{data});
}

Element SmallReadingListWidgetBackgroundView::body(Context& cx) const {
    const bool background = cx.environment(widgets::env::showsWidgetContainerBackground);
    const bool redacted = !cx.environment(widgets::env::redactionReasons).empty();
    // When one of these tests fails, the plain fill below is used. The closure keeps its own
    // reference to the picture, because the reader supplies the size later and the closure must
    // not depend on this view.
    if (!data.unreadItems.empty() && data.unreadItems.front().thumbnail && !redacted && background)
        // Both pictures are stretched over the whole widget, whatever its size.
        return GeometryReader([thumbnail = data.unreadItems.front().thumbnail](GeometryProxy size) {
                   // The gradient lies over the picture at 0.6 of its own opacity: black at 60 per
                   // cent along the bottom, where the text stands, fading to under 1 per cent at
                   // the top.
                   return pictureView(thumbnail)
                       .frame(size.width, size.height)
                       .overlay(Image(gradientBitmap())
                                    .style("resizable", std::string("stretch"))
                                    .frame(size.width, size.height)
                                    .opacity(0.6)
                                    .accessibilityIdentifier("gradient"));
               })
            .accessibilityIdentifier("thumbnailBackground");
    return colorFill(glimmerpane::catalogueColor(glimmerpane::CatalogueColor::widgetBackground, cx.environment(env::colorScheme)))
        .accessibilityIdentifier("widgetBackground");
}
