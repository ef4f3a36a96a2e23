/*
 * Draws an extension's symbol as a filled icon and falls back in steps when drawing fails.
 * Requests from an extension and for the default icon both go through the `icon` overload that
 * takes a symbol name, which calls `lumora_iconwellImage` and tests its result for null. That
 * helper builds the configuration, has the icon service draw a bitmap and wraps it as an image,
 * reporting failure as null without logging. The functions share no mutable state of their own.
 */
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"

#include <string>

#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace imaging = outside::imaging;
using ExtensionColor = KRTVimbleExtension::Color;

namespace {

// The icon service's colours the icons are drawn with: the symbol in white, a missing colour as
// the neutral gray.
constexpr int kIconSymbolColorNumber = 11;
constexpr int kIconNeutralEnclosureColorNumber = 7;

imaging::SystemColor iconSystemColorName(ExtensionColor color) {
    using imaging::SystemColor;
    switch (color) {
    case ExtensionColor::red: return SystemColor::red;
    case ExtensionColor::orange: return SystemColor::orange;
    case ExtensionColor::yellow: return SystemColor::yellow;
    case ExtensionColor::green: return SystemColor::green;
    case ExtensionColor::teal: return SystemColor::teal;
    // Blue leaves the switch for the final return, which also serves a value outside the
    // enumeration. With no default label, a compiler can still warn when a new colour lacks its
    // case.
    case ExtensionColor::blue: break;
    case ExtensionColor::indigo: return SystemColor::indigo;
    case ExtensionColor::pink: return SystemColor::pink;
    case ExtensionColor::purple: return SystemColor::purple;
    case ExtensionColor::brown: return SystemColor::brown;
    case ExtensionColor::gray: return SystemColor::gray;
    case ExtensionColor::black: return SystemColor::black;
    }
    return SystemColor::blue;
}

}  // namespace

namespace KRTVimbleExtensionIcons {

imaging::IconColor displayColor(ExtensionColor color) { return imaging::systemColor(iconSystemColorName(color)); }

imaging::ImagePtr icon(const KRTVimbleExtension& extension, imaging::Size size) {
    // The null fallback selects the default icon if the symbol cannot be drawn.
    return icon(extension.selectedSymbol(), extension.selectedColor(), size, nullptr);
}

imaging::ImagePtr defaultIcon() {
    // The empty image is what ends the fallback chain. With a null fallback here, a puzzle piece
    // that cannot be drawn would make `icon` call `defaultIcon` again without end.
    return icon(kDefaultIconSymbolName, KRTVimbleExtension::defaultColor, kDefaultIconSize,
                std::make_shared<imaging::Image>(imaging::Size{}, std::vector<imaging::Representation>{}));
}

imaging::ImagePtr icon(std::string_view symbolName, ExtensionColor color, imaging::Size size, imaging::ImagePtr fallbackIcon) {
    if (auto rendered = lumora_iconwellImage(symbolName, displayColor(color), size)) return rendered;
    Velloway::intelligenceLog().error("Failed generate vimble extension icon for '{}'", {outside::log::Priv(std::string(symbolName))});
    // Only the pointer is tested, so an image with no representations still counts as a given
    // fallback.
    return fallbackIcon ? fallbackIcon : defaultIcon();
}

}  // namespace KRTVimbleExtensionIcons

imaging::ImagePtr lumora_symbolImage(std::string_view name) { return imaging::systemSymbolImage(name); }

imaging::ImagePtr lumora_iconwellImage(std::string_view symbolName, std::optional<imaging::IconColor> color, imaging::Size size) {
    imaging::GraphicIconConfiguration configuration;
    configuration.symbolColors = {*imaging::iconServiceSystemColor(kIconSymbolColorNumber)};
    // `value_or` evaluates its argument even when a colour is given, so the neutral number must be
    // known to the icon service on each call, just like the symbol's.
    configuration.enclosureColors = {color.value_or(*imaging::iconServiceSystemColor(kIconNeutralEnclosureColorNumber))};
    configuration.renderingMode = imaging::kIconRenderingModeFilledEnclosure;
    auto graphicIcon = imaging::GraphicIcon::make(symbolName, std::move(configuration));
    if (!graphicIcon) return nullptr;
    const double scale = imaging::mainScreenBackingScaleFactor().value_or(1);
    auto bitmap = graphicIcon->preparedBitmap(size, scale);
    if (!bitmap) return nullptr;
    // The bitmap is prepared for the screen's scale, while the image keeps its size in points.
    return imaging::Image::withBitmap(std::move(*bitmap), size);
}

imaging::ImagePtr lumora_iconwellImage(const imaging::Image& image, std::optional<imaging::IconColor> color, imaging::Size size) {
    auto name = imaging::symbolNameOfImage(image);
    // Only the symbol's name is taken from the image. The icon is drawn afresh from it, so the
    // image's own size and colours play no part.
    if (!name) return nullptr;
    return lumora_iconwellImage(*name, color, size);
}
