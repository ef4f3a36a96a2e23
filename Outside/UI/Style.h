// Small value types that describe how a view looks or reacts: fonts, colours, alignment,
// edges and insets, frames, button roles and keyboard shortcuts.
//
// Plain values; safe to share between threads, but for the luminances a colour keeps once asked
// for them (not atomically): a colour that several threads read at once is copied for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outside::ui {

// One typographic feature asked of a font: a feature type and a selector of the typographic
// feature registry (type 6 selector 0: digits of equal width; type 35 selector 12: the sixth
// stylistic alternative set).
struct FontFeatureSetting {
    int type = 0;
    int selector = 0;
    bool operator==(const FontFeatureSetting&) const = default;
};

struct Font {
    enum class Style : std::uint8_t { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };
    enum class Weight : std::uint8_t { regular, medium, semibold, bold, light, heavy };
    // The system font's standard point size, that of the body style.
    static constexpr double kSystemFontSize = 13;
    Style style = Style::body;
    Weight weight = Weight::regular;
    bool monospaced = false;
    double size = 0;  // a fixed point size, 0 for the style's size
    // Features the text is drawn with where the font has them; a font without one draws as
    // it would without the request.
    std::vector<FontFeatureSetting> featureSettings = {};
    // The rounded design of the system font: rounded letter ends, where the desktop has such
    // a face; elsewhere the system font as it is.
    bool rounded = false;
    // A weight between the steps, on the desktop's continuous scale: 0 regular, 0.23 medium,
    // 0.3 semibold, 0.4 bold, 0.56 heavy, -0.4 light. Drawn as given where set; `weight` then
    // holds the nearest step, for readers that know only steps.
    std::optional<double> continuousWeight = std::nullopt;

    static Font system(double pointSize, Weight w = Weight::regular) { return Font{Style::body, w, false, pointSize}; }
    static Font system(double pointSize, double weight) {
        Font f{Style::body, nearestWeight(weight), false, pointSize};
        f.continuousWeight = weight;
        return f;
    }
    // The step nearest to a continuous weight.
    static Weight nearestWeight(double weight) {
        return weight < -0.2 ? Weight::light : weight < 0.115 ? Weight::regular : weight < 0.265 ? Weight::medium : weight < 0.35 ? Weight::semibold
               : weight < 0.48 ? Weight::bold : Weight::heavy;
    }
    Font bold() const { Font f = *this; f.weight = Weight::bold; return f; }
    Font monospacedFont() const { Font f = *this; f.monospaced = true; return f; }
    Font roundedFont() const { Font f = *this; f.rounded = true; return f; }
    bool operator==(const Font&) const = default;
};

struct Color {
    // hierarchicalSecondary: the secondary level of the foreground the view stands in, unlike
    // secondary, the fixed secondary colour. The quaternary and quinary levels are the faint
    // fills of that hierarchy, for backgrounds behind content (10% and 5% of the foreground).
    // separator: the system's colour of separators and thin borders, in the appearance the
    // view is drawn in.
    // systemFill to quinarySystemFill: the system's fills for shapes and the backgrounds of
    // controls, from the strongest to the faintest; grey, a little darker in the light
    // appearance than in the dark one, and fixed whatever foreground the view stands in.
    // tertiary: the third level of label text, a faint grey of the appearance the view is
    // drawn in (dark on a light page, light on a dark one), fixed whatever foreground the view
    // stands in.
    // background: the colour of the window the view stands in, in its appearance (for text
    // cut out of a coloured fill, and the default background of fields).
    // unemphasizedSelectedContentBackground: the background of selected content in a view that
    // does not have the focus, a neutral grey of the appearance.
    // red to brown and gray: the system's standard hues, each a little lighter and brighter in
    // the dark appearance than in the light one.
    enum class Kind : std::uint8_t {
        primary, secondary, tertiary, accent, red, green, blue, orange, yellow, gray, white, black, clear, custom, hierarchicalSecondary,
        hierarchicalQuaternary, hierarchicalQuinary, separator,
        systemFill, secondarySystemFill, tertiarySystemFill, quaternarySystemFill, quinarySystemFill, hierarchicalTertiary, background,
        teal, indigo, pink, purple, brown, unemphasizedSelectedContentBackground
    };
    // The space a custom colour's components are given in. All share the D65 white.
    // - sRGB and extendedSRGB: the sRGB primaries and transfer curve; the extended space keeps
    //   components outside 0...1 (colours outside the sRGB gamut), the other clips to it.
    // - displayP3: the Display P3 primaries with the sRGB transfer curve, clipped to 0...1.
    // - genericLinearRGB: the sRGB primaries without a transfer curve, clipped to 0...1.
    // - deviceRGB: the screen's own space; the desktop's screens are taken to be sRGB screens,
    //   so it is sRGB by another name.
    // - extendedGray: one component, white: the relative luminance under the sRGB transfer
    //   curve, not clipped. A gray colour holds it in place of red, green and blue.
    // The renderer draws in sRGB and converts the others to it. The numbers of the first two
    // are kept in stored data.
    enum class Space : std::uint8_t { sRGB, displayP3, extendedSRGB, genericLinearRGB, deviceRGB, extendedGray };
    Kind kind = Kind::primary;
    Space space = Space::sRGB;

private:
    // The keys of the numbers kept on the colour (0: a free place), in what would be padding.
    mutable std::uint8_t numberKeys_[2] = {0, 0};

public:
    // Of any kind: the colour at this opacity (0...1), on top of its own alpha.
    double opacity = 1;

    Color() = default;
    // A colour of `kind`; for custom, its components out of 255 as 0xRRGGBBAA in `space` (in
    // the gray space red is the white).
    Color(Kind kind, std::uint32_t rrggbbaa = 0, Space space = Space::sRGB, double opacity = 1);

    static Color primary() { return {Kind::primary}; }
    static Color secondary() { return {Kind::secondary}; }
    static Color hierarchicalSecondary() { return {Kind::hierarchicalSecondary}; }
    static Color hierarchicalTertiary() { return {Kind::hierarchicalTertiary}; }
    static Color hierarchicalQuaternary() { return {Kind::hierarchicalQuaternary}; }
    static Color hierarchicalQuinary() { return {Kind::hierarchicalQuinary}; }
    static Color separator() { return {Kind::separator}; }
    static Color systemFill() { return {Kind::systemFill}; }
    static Color secondarySystemFill() { return {Kind::secondarySystemFill}; }
    static Color tertiarySystemFill() { return {Kind::tertiarySystemFill}; }
    static Color quaternarySystemFill() { return {Kind::quaternarySystemFill}; }
    static Color quinarySystemFill() { return {Kind::quinarySystemFill}; }
    static Color accent() { return {Kind::accent}; }
    static Color red() { return {Kind::red}; }
    static Color blue() { return {Kind::blue}; }
    static Color green() { return {Kind::green}; }
    static Color orange() { return {Kind::orange}; }
    static Color yellow() { return {Kind::yellow}; }
    static Color teal() { return {Kind::teal}; }
    static Color indigo() { return {Kind::indigo}; }
    static Color pink() { return {Kind::pink}; }
    static Color purple() { return {Kind::purple}; }
    static Color brown() { return {Kind::brown}; }
    static Color gray() { return {Kind::gray}; }
    static Color clear() { return {Kind::clear}; }
    static Color background() { return {Kind::background}; }
    static Color unemphasizedSelectedContentBackground() { return {Kind::unemphasizedSelectedContentBackground}; }
    static Color rgb(std::uint32_t rrggbb) { return {Kind::custom, (rrggbb << 8) | 0xffu}; }
    static Color custom(std::uint32_t rrggbbaa) { return {Kind::custom, rrggbbaa}; }
    // Components in Display P3, each out of 255.
    static Color displayP3(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255) {
        return {Kind::custom, std::uint32_t(red) << 24 | std::uint32_t(green) << 16 | std::uint32_t(blue) << 8 | alpha, Space::displayP3};
    }
    // Components as given (0...1, or beyond in an extended space), in sRGB or in `space`; in
    // the gray space `red` is the white and green and blue are not read.
    static Color sRGB(double red, double green, double blue, double alpha = 1) { return inSpace(Space::sRGB, red, green, blue, alpha); }
    static Color inSpace(Space space, double red, double green, double blue, double alpha = 1);
    static Color extendedWhite(double white, double alpha = 1) { return inSpace(Space::extendedGray, white, white, white, alpha); }
    // From hue, saturation and brightness (0...1 each, the hue wrapping around at 1), in `space`.
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1, Space space = Space::sRGB);

    // A custom colour's components in its own space, without conversion (0 for other kinds).
    double redComponent() const { return components_[0]; }
    double greenComponent() const { return components_[1]; }
    double blueComponent() const { return components_[2]; }
    double whiteComponent() const { return components_[0]; }
    double alphaComponent() const { return components_[3]; }
    // Hue, saturation and brightness of the components as held (an RGB space; a gray colour
    // reads as red, green and blue of its white).
    double hueComponent() const;
    double saturationComponent() const;
    double brightnessComponent() const;

    // The components in its own space out of 255 (clipped to 0...255), as 0xRRGGBBAA.
    std::uint32_t rgba() const;
    // The colour in sRGB (0xRRGGBBAA): a custom colour's components as given or converted to
    // sRGB (colours outside the sRGB gamut are clipped to it), another kind as it resolves in
    // the current drawing appearance. Opacity is not part of it.
    std::uint32_t sRGBA() const;
    // The colour in `space`: itself when it is in it already at full opacity; otherwise a new
    // custom colour with the components converted (and clipped in a bounded space) and the
    // opacity taken into its alpha. A system colour first resolves in the current drawing appearance
    // (Appearance::currentDrawingAppearance). This is the toolkit's one conversion: matching a
    // colour to a space with the default rendering intent gives the same colour. None when
    // the components are not numbers.
    std::optional<Color> usingColorSpace(Space space) const;

    // Numbers that callers keep on this colour object (answers computed once per colour), two
    // at most: a further key is not kept, and its answer is computed again at each ask. Copies
    // of the colour take them along; they are not part of its equality. A key is made once
    // per process (newAssociatedNumberKey) and names one kind of answer.
    using AssociatedNumberKey = std::uint8_t;
    static AssociatedNumberKey newAssociatedNumberKey();
    std::optional<double> associatedNumber(AssociatedNumberKey key) const {
        for (int i = 0; i < 2; ++i)
            if (numberKeys_[i] == key) return numbers_[i];
        return std::nullopt;
    }
    void setAssociatedNumber(AssociatedNumberKey key, double value) const {
        for (int i = 0; i < 2; ++i)
            if (numberKeys_[i] == 0 || numberKeys_[i] == key) {
                numberKeys_[i] = key;
                numbers_[i] = value;
                return;
            }
    }

    // The same colour at `value` opacity: it stays dynamic, following the appearance.
    Color withOpacity(double value) const {
        Color c = *this;
        c.opacity = value;
        return c;
    }
    bool operator==(const Color& other) const {
        return kind == other.kind && space == other.space && opacity == other.opacity && components_[0] == other.components_[0] &&
               components_[1] == other.components_[1] && components_[2] == other.components_[2] && components_[3] == other.components_[3];
    }

private:
    // Red, green, blue (or the white three times) and alpha, in `space`.
    double components_[4] = {0, 0, 0, 0};
    mutable double numbers_[2] = {0, 0};
};

// The background a list draws behind one whole row: a rectangle of `fill` with rounded corners
// (`cornerRadius`, continuous or circular), inset from the row's leading and trailing edges;
// what the row shows keeps its own place.
struct ListRowBackground {
    Color fill;
    double cornerRadius = 0;
    bool continuousCorners = false;
    double leadingInset = 0;
    double trailingInset = 0;
    bool operator==(const ListRowBackground&) const = default;
};

// The radius of each corner of a view's own fill ("cornerRadii"), in points, by the corner's
// place in the layout direction: a corner of 0 stays square. Where set it takes the place of
// "cornerRadius"; "continuousCorners" applies to it too.
struct CornerRadii {
    double topLeading = 0, bottomLeading = 0, bottomTrailing = 0, topTrailing = 0;
    bool operator==(const CornerRadii&) const = default;
};

// The edges of a view's own rectangle that its "strokeBorder" draws ("strokeEdges"), by their
// place in the layout direction: each edge set is one straight line along it, with butt ends;
// none set draws nothing. Without it the border goes round the whole shape.
struct StrokeEdges {
    bool top = false, leading = false, bottom = false, trailing = false;
    bool operator==(const StrokeEdges&) const = default;
};

// The width or height class of a window: narrow (compact) or roomy (regular).
enum class UserInterfaceSizeClass : std::uint8_t { compact, regular };

enum class HorizontalAlignment : std::uint8_t { leading, center, trailing };
enum class VerticalAlignment : std::uint8_t { top, center, bottom, firstTextBaseline };
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    static Alignment center() { return {}; }
    static Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
    bool operator==(const Alignment&) const = default;
};

// The size of a view as an alignment guide reads it, in points.
struct ViewDimensions {
    double width = 0, height = 0;
    bool operator==(const ViewDimensions&) const = default;
};

// A horizontal alignment of one's own, beside leading, centre and trailing: views in a stack
// aligned on it line up their guides for it. A view that sets no guide for it
// (Element::alignmentGuide) has the alignment's default value, a distance from its leading
// edge. Made from an identifier type with `static double defaultValue(ViewDimensions)`; the
// alignment of one type is made once and is the same for the life of the process.
struct CustomHorizontalAlignment {
    const void* identity = nullptr;
    double (*defaultValue)(ViewDimensions) = nullptr;

    template <class Identifier>
    static const CustomHorizontalAlignment& of() {
        static const char mark = 0;
        static const CustomHorizontalAlignment made{&mark, &Identifier::defaultValue};
        return made;
    }
    double value(ViewDimensions d) const { return defaultValue ? defaultValue(d) : 0; }
    bool operator==(const CustomHorizontalAlignment& o) const { return identity == o.identity; }
};

// The guide a form in the columns style starts its values (the detail column) at; a view that
// sets none has it at its leading edge.
struct FormDetailLeading {
    static double defaultValue(ViewDimensions dimensions) {
        (void)dimensions;
        return 0;
    }
};
inline const CustomHorizontalAlignment& formDetailLeading() { return CustomHorizontalAlignment::of<FormDetailLeading>(); }

// The "horizontalAlignmentGuides" hint of a view: where its guide for each custom alignment
// lies, from its leading edge, for its size. The same guides keep the same functions.
struct HorizontalAlignmentGuide {
    CustomHorizontalAlignment alignment;
    std::shared_ptr<const std::function<double(ViewDimensions)>> value;
    double at(ViewDimensions d) const { return value && *value ? (*value)(d) : alignment.value(d); }
    bool operator==(const HorizontalAlignmentGuide&) const = default;
};

// Where a view's guide for one of the standard alignments lies (Element::alignmentGuide with
// leading, centre, trailing, top or bottom): a distance from its leading or top edge, for its
// size. Without one a view's guide is its own edge or middle. A depth stack lines its layers
// up on their guides for its alignment, so a layer may reach past the others (the
// "horizontalStandardGuide" and "verticalStandardGuide" hints).
struct StandardAlignmentGuide {
    std::shared_ptr<const std::function<double(ViewDimensions)>> value;
    std::optional<HorizontalAlignment> horizontal;  // set for a horizontal guide
    std::optional<VerticalAlignment> vertical;      // set for a vertical guide
    double at(ViewDimensions d) const { return value && *value ? (*value)(d) : 0; }
    bool operator==(const StandardAlignmentGuide&) const = default;
};

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    bool operator==(const EdgeInsets&) const = default;
};

// The desktop's standard spacing between a view and its neighbour (the system spacing), and
// the margins a view keeps its content inside unless told otherwise (its layout margins), in
// points.
inline constexpr double kSystemSpacing = 8;
inline constexpr EdgeInsets kDefaultLayoutMargins{8, 20, 8, 20};

// A frame: fixed size, or flexible bounds with an ideal size. Absent values leave the
// dimension to the content.
struct Frame {
    std::optional<double> width, height;
    std::optional<double> minWidth, idealWidth, maxWidth;
    std::optional<double> minHeight, idealHeight, maxHeight;
    Alignment alignment;
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    // Flexible widths (a column, a form asking for an ideal width).
    static Frame widths(std::optional<double> min, std::optional<double> ideal, std::optional<double> max = std::nullopt) {
        Frame f;
        f.minWidth = min;
        f.idealWidth = ideal;
        f.maxWidth = max;
        return f;
    }
    static Frame heights(std::optional<double> min, std::optional<double> ideal, std::optional<double> max = std::nullopt) {
        Frame f;
        f.minHeight = min;
        f.idealHeight = ideal;
        f.maxHeight = max;
        return f;
    }
    Frame aligned(Alignment a) const {
        Frame f = *this;
        f.alignment = a;
        return f;
    }
    bool operator==(const Frame&) const = default;
};

// `close`: the button closes the presentation that shows it (a sheet's Done), changing nothing.
enum class ButtonRole : std::uint8_t { none, cancel, destructive, confirm, close };

enum class EventModifiers : std::uint8_t { none = 0, command = 1, shift = 2, option = 4, control = 8 };
constexpr EventModifiers operator|(EventModifiers a, EventModifiers b) {
    return EventModifiers(std::uint8_t(a) | std::uint8_t(b));
}

struct KeyboardShortcut {
    std::string key;  // "n", "return", "escape", "delete"
    EventModifiers modifiers = EventModifiers::command;
    static KeyboardShortcut defaultAction() { return {"return", EventModifiers::none}; }
    static KeyboardShortcut cancelAction() { return {"escape", EventModifiers::none}; }
    // Explicitly none: the button takes no shortcut, not even one its place would give it.
    static KeyboardShortcut none() { return {"", EventModifiers::none}; }
    bool operator==(const KeyboardShortcut&) const = default;
};

enum class DynamicTypeSize : std::uint8_t { xSmall, small, medium, large, xLarge, xxLarge, xxxLarge, accessibility1, accessibility2, accessibility3, accessibility4, accessibility5 };
inline bool isAccessibilitySize(DynamicTypeSize s) { return s >= DynamicTypeSize::accessibility1; }

enum class Axis : std::uint8_t { horizontal, vertical };

// The part of an image to draw (the "cropRect" hint): a rectangle in points of the image as
// drawn at its frame's size, origin at the image's bottom-left corner.
struct ImageCropRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ImageCropRect&) const = default;
};

// A point of a view's rectangle in unit coordinates: (0, 0) its top leading corner, (1, 1)
// its bottom trailing one.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    static UnitPoint center() { return {0.5, 0.5}; }
    static UnitPoint leading() { return {0, 0.5}; }
    static UnitPoint trailing() { return {1, 0.5}; }
    static UnitPoint top() { return {0.5, 0}; }
    static UnitPoint bottom() { return {0.5, 1}; }
    bool operator==(const UnitPoint&) const = default;
};

// Drawing effects that act after layout: the view keeps the room it was given and is drawn
// scaled about an anchor, moved, or with a shadow (the "scaleEffect", "offset" and "shadow"
// hints).
struct ScaleEffect {
    double x = 1, y = 1;
    UnitPoint anchor;
    bool operator==(const ScaleEffect&) const = default;
};
struct ViewOffset {
    double x = 0, y = 0;
    bool operator==(const ViewOffset&) const = default;
};
struct Shadow {
    Color color = Color::custom(0x00000055);
    double radius = 0;
    double x = 0, y = 0;
    bool operator==(const Shadow&) const = default;
};

// A bitmap for an image view: straight-alpha RGBA rows, `scale` pixels a point. The pixels
// are shared, never copied; two bitmaps are the same when they share their pixels.
struct BitmapImage {
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    bool isValid() const {
        return pixelWidth > 0 && pixelHeight > 0 && scale > 0 && rgba &&
               rgba->size() == std::size_t(pixelWidth) * std::size_t(pixelHeight) * 4;
    }
    bool operator==(const BitmapImage&) const = default;
};

// A stretch of a text drawn in its own colour (the "foregroundRuns" hint of a text, a list of
// these): bytes [begin, end) of the text's UTF-8, on whole characters. Runs are drawn in their
// order, so a later run over the same bytes wins; bytes outside every run keep the text's own
// colour.
struct TextForegroundRun {
    std::size_t begin = 0, end = 0;
    Color color;
    bool operator==(const TextForegroundRun&) const = default;
};

// A determinate progress drawn as a ring (the "progressRing" hint of a progress view): a grey
// track and a green arc that fills clockwise from the top, stroked `thickness` points wide
// inside the view's square. The stroke width is the one the ring was first drawn with; a new
// value moves the arc over a second from the previous one (easing out when it is 0).
struct ProgressRing {
    double thickness = 3;
    bool operator==(const ProgressRing&) const = default;
};

// How a sheet (or a window) that shows this content is sized (the "presentationSizing" hint,
// read on the presented content): the form size of the platform, or fitted to the content's
// own size along the axes it names, which the person then cannot resize away from.
struct PresentationSizing {
    enum class Kind : std::uint8_t { automatic, form, page };
    Kind kind = Kind::automatic;
    bool fittedHorizontally = false;
    bool fittedVertically = false;

    static PresentationSizing form() { return {Kind::form}; }
    static PresentationSizing page() { return {Kind::page}; }
    PresentationSizing fitted(bool horizontal, bool vertical) const {
        PresentationSizing sized = *this;
        sized.fittedHorizontally = horizontal;
        sized.fittedVertically = vertical;
        return sized;
    }
    bool operator==(const PresentationSizing&) const = default;
};

// The size a geometry reader was given, as its content reads it.
struct GeometryProxy {
    double width = 0, height = 0;
    bool operator==(const GeometryProxy&) const = default;
};

// How prominent the background under a view is: increased inside a selected list row.
enum class BackgroundProminence : std::uint8_t { standard, increased };

// The material a view's background is taken to be; hierarchical styles inside adapt to it.
enum class Material : std::uint8_t { ultraThin };

}  // namespace outside::ui
