// The desktop's icons by type identifier: the icon the desktop's icon theme draws for a kind of
// thing, as an SVG image. The themes are looked for under "icons" in each folder of
// $XDG_DATA_DIRS (read on every call; "/usr/local/share:/usr/share" when unset), Adwaita first,
// then hicolor. Thread-safe.
//
// Graphic icons: a symbol of the system library (SymbolImages.h) drawn as an icon with the
// service's colours and rendering mode, as a bitmap of the size and scale asked for.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

// Components 0...1, straight alpha.
struct IconColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const IconColor&) const = default;
};

// The system palette by name.
enum class SystemColor { black, red, orange, yellow, green, teal, blue, gray, indigo, pink, purple, white, brown };
IconColor systemColor(SystemColor color);
// The system accent colour: the one the interface toolkit draws its accent in (Color::accent of
// Outside/UI, the system blue), so that images drawn here match the controls beside them.
IconColor systemAccentColor();

// The service's system colours by number (the palette's order): 0 black, 1 red, 2 orange, 3 yellow, 4 green, 5 teal,
// 6 blue, 7 gray (the neutral enclosure), 8 indigo, 9 pink, 10 purple, 11 white (the symbol
// colour that reads on any filled enclosure), 12 brown. None for any other number.
std::optional<IconColor> iconServiceSystemColor(int number);

// How a graphic icon is drawn: 1 the symbol alone in the first symbol colour; 3 the symbol in
// the first symbol colour on a filled rounded square of the first enclosure colour. Other
// numbers draw nothing.
inline constexpr int kIconRenderingModeMonochrome = 1;
inline constexpr int kIconRenderingModeFilledEnclosure = 3;

struct GraphicIconConfiguration {
    std::vector<IconColor> symbolColors;
    std::vector<IconColor> enclosureColors;
    int renderingMode = kIconRenderingModeFilledEnclosure;
};

class GraphicIcon {
public:
    // None when the symbol is not in the library or its artwork is not installed.
    static std::shared_ptr<const GraphicIcon> make(std::string_view symbolName, GraphicIconConfiguration configuration);

    // The icon drawn into `size` points at `scale` pixels per point (whole pixels, rounded);
    // none for an empty size, a scale that is not positive, a mode the service lacks or a
    // drawing that fails.
    std::optional<Bitmap> preparedBitmap(Size size, double scale) const;

    GraphicIcon(std::string symbolName, std::string svgSource, GraphicIconConfiguration configuration);

private:
    std::string symbolName_;
    std::string svgSource_;
    GraphicIconConfiguration configuration_;
};

// An icon made of images, as an application's icon is: drawn for a size and scale from the
// image whose pixels per point come closest to the scale asked for without falling short (the
// densest when every one falls short), scaled to the pixels wanted. With an enclosure colour
// the image is drawn inset on a filled rounded square of that colour, as a graphic icon's
// filled enclosure is.
class ImageIcon {
public:
    struct Representation {
        Bitmap bitmap;  // straight alpha
        double scale = 1;
    };
    explicit ImageIcon(std::vector<Representation> images, std::optional<IconColor> enclosureColor = std::nullopt)
        : images_(std::move(images)), enclosureColor_(enclosureColor) {}

    // The icon drawn into `size` points at `scale` pixels per point (whole pixels, rounded),
    // straight alpha; none for an empty size, a scale that is not positive, or an icon without
    // a valid image.
    std::optional<Bitmap> preparedBitmap(Size size, double scale) const;

private:
    std::vector<Representation> images_;
    std::optional<IconColor> enclosureColor_;
};

// The main screen's device pixels per point as the window host reported it; none when there is
// no main screen (no window host, a headless process).
std::optional<double> mainScreenBackingScaleFactor();
void setMainScreenBackingScaleFactor(std::optional<double> scale);

// The theme's scalable icon `context`/`name`.svg from the first data folder that has it
// (Adwaita, then hicolor); none when no theme has it or the file is over 1 MiB.
std::optional<std::string> themeIconSVG(std::string_view context, std::string_view name);

// A privacy graphic: the shield the desktop shows for protected things.
inline constexpr std::string_view kGraphicIconPrivacyType = "com.zantic.graphic-icon.privacy";

// None for a type the service draws no icon for, or when no theme has its icon.
ImagePtr iconForType(std::string_view typeIdentifier);

}  // namespace outside::imaging
