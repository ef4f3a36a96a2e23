/*
 * Draws a tile strewn with copies of a symbol and, as a separate step, saves a finished tile as a
 * temporary HEIC file. The colour option settles the ground, the symbols' grey and, through the
 * ground, their two opacities. The symbol's image is sized, turned into two tinted stencils and
 * stamped at fixed centres. The overload taking a symbol's name looks up its image and hands over
 * to the one taking an image, which runs the helpers in that order and ends in
 * composeGeneratedProfileTile.
 */
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"

#include <stdlib.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "Outside/Base/FileSystem.h"
#include "Outside/Imaging/DrawingContext.h"
#include "Outside/Imaging/ImageDestination.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;

namespace backgroundimages {

namespace {

// The centres below depend on these sizes: four columns 240 / 4 = 60 apart and four rows 320 / 4 =
// 80 apart, the outer ones half a step from the edge. Change them together.
constexpr double kTileWidth = 240, kTileHeight = 320;
constexpr double kSymbolPointSize = 30;
// A large symbol is drawn this much bigger than its point size.
constexpr double kLargeSymbolFactor = 1.3;
// Centres, bottom-left origin.
constexpr std::array<std::pair<double, double>, 4> kFirstVariantCentres = {{{30, 200}, {90, 280}, {150, 40}, {210, 120}}};
// The same diagonal as the first set, shifted by two rows (160, wrapping at 320): in column 30 the
// sets stand at 200 and 40, in column 150 at 40 and 200. No centre is shared, so each column holds
// one symbol of each opacity.
constexpr std::array<std::pair<double, double>, 4> kSecondVariantCentres = {{{30, 40}, {90, 120}, {150, 200}, {210, 280}}};

// Built once, on the first call. iconOpacityForBackgroundColor recognises the neutral ground by
// comparing with this same object, so both must keep using it.
const KRTColor& defaultBackgroundColor() {
    static const KRTColor color = *lumora_colorWithRGBColorComponents(outside::Value(outside::Value::Array{outside::Value(0.86), outside::Value(0.86), outside::Value(0.86)}));
    return color;
}
// Never drawn from here: it only picks out the ground that gets its own pair of opacities.
const KRTColor& accentColor() {
    static const KRTColor color = KRTColor::sRGB(0.91, 0.95, 0.56, 1);
    return color;
}

}  // namespace

SymbolScale generatedImageScaleWithSymbol(const std::string& symbol) { return symbol == "bicycle" ? SymbolScale::medium : SymbolScale::large; }

// Goes by the colour's value alone, not by whether an option supplied it. `forDarkIcon` selects
// the opacity for the second set of centres.
double iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon) {
    if (color == defaultBackgroundColor()) return forDarkIcon ? 0.05 : 0.02;
    if (color == accentColor()) return forDarkIcon ? 0.3 : 0.5;
    return forDarkIcon ? 0.1 : 0.2;
}

KRTCGImage templateImageWithImage(const im::Image& image, const KRTColor& color) {
    const im::Size size = image.size();
    im::DrawingContext context(size, 1, false);
    context.fillRect({0, 0, size.width, size.height}, color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent());
    // Keeps the fill only where the image has coverage and drops the image's own colours, so the
    // fill has to come first. Alphas multiply: a fill of 0.2 under an edge pixel of 0.5 leaves
    // 0.1.
    context.drawImage(image, {0, 0, size.width, size.height}, im::CompositingOperation::destinationIn);
    return KRTCGImage(im::unpremultiplied(context.bitmap()));
}

im::Size generatedSymbolSize(const im::Image& symbolImage, SymbolScale scale) {
    const im::Size artwork = symbolImage.size();
    // Keeps the division below from meeting a zero height; the empty size then makes
    // generatedSymbolImage return none.
    if (artwork.width <= 0 || artwork.height <= 0) return {0, 0};
    // The point size sets the height; the width follows the artwork's proportions, so a wide
    // or tall symbol keeps its shape instead of being squeezed into a square.
    const double height = kSymbolPointSize * (scale == SymbolScale::large ? kLargeSymbolFactor : 1.0);
    // Artwork of 40 x 20 gives 78 x 39 when large and 60 x 30 when medium.
    return {height * artwork.width / artwork.height, height};
}

im::ImagePtr drawGeneratedProfileTile(const std::string& symbol, const std::optional<KRTNamedColorOption>& color) {
    im::ImagePtr symbolImage = im::systemSymbolImage(symbol);
    // The pointer is only lent: `symbolImage` lives until this call returns, and the stencils are
    // rendered from it before then.
    return drawGeneratedProfileTile(symbolImage.get(), generatedImageScaleWithSymbol(symbol), color);
}

KRTColor generatedBackgroundColor(const std::optional<KRTNamedColorOption>& color) {
    return color && !color->isClear ? lumora_colorWithKRTNamedColorOption(*color) : defaultBackgroundColor();
}

// Tests the same condition as generatedBackgroundColor; if the two drift apart, the symbols' grey
// no longer suits the ground.
double generatedSymbolGrey(const std::optional<KRTNamedColorOption>& color) { return color && !color->isClear ? 1 : 0; }

im::ImagePtr generatedSymbolImage(const im::Image& symbolImage, im::Size size) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // Drawn when first read: the size is kept, the symbol's image must outlive the result.
    return lumora_imageWithSize(size, false, [&symbolImage, size](im::DrawingContext& context) { context.drawImage(symbolImage, {0, 0, size.width, size.height}); });
}

im::ImagePtr composeGeneratedProfileTile(const KRTColor& background, const KRTCGImage& first, const KRTCGImage& second, im::Size symbolSize) {
    const double w = symbolSize.width, h = symbolSize.height;
    // The drawing is kept with the tile and may run again when the tile is drawn at another size:
    // it holds copies of what it draws, never references to this call's arguments.
    auto tile = lumora_imageWithSize({kTileWidth, kTileHeight}, false, [w, h, background, first, second](im::DrawingContext& context) {
        context.fillRect({0, 0, kTileWidth, kTileHeight}, background.redComponent(), background.greenComponent(), background.blueComponent(), background.alphaComponent());
        // The pairs point at the closure's own copies of the stencils, so nothing is copied again
        // on each drawing.
        for (const auto& [variant, centres] : {std::pair{&first, &kFirstVariantCentres}, std::pair{&second, &kSecondVariantCentres}}) {
            auto picture = variant->image();
            if (!picture) continue;
            // Moves from a centre to the rectangle's corner: a 39 x 39 symbol centred on (30, 200)
            // starts at (10.5, 180.5).
            for (const auto& [x, y] : *centres) context.drawImage(*picture, {x - w / 2, y - h / 2, w, h});
        }
    });
    // Asking for the bitmap makes the drawing run now, so a failure shows here and not when the
    // tile is first used.
    if (!tile || !tile->decodedBitmap()) {
        KRTOSLogStartPage().error("Failed to generate profile specific background image");
        return nullptr;
    }
    return tile;
}

im::ImagePtr drawGeneratedProfileTile(const im::Image* symbolImage, SymbolScale scale, const std::optional<KRTNamedColorOption>& color) {
    const im::Size symbolSize = symbolImage ? generatedSymbolSize(*symbolImage, scale) : im::Size{0, 0};
    // Settled before the stencils, because their opacity depends on it.
    const KRTColor background = generatedBackgroundColor(color);
    const double grey = generatedSymbolGrey(color);
    KRTCGImage first, second;
    // With no image or an empty size both stencils stay empty, and the tile is the ground alone.
    // `sized` refers to `*symbolImage` and is used up inside this block.
    if (auto sized = symbolImage ? generatedSymbolImage(*symbolImage, symbolSize) : nullptr) {
        first = templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, iconOpacityForBackgroundColor(background, false)));
        second = templateImageWithImage(*sized, KRTColor::sRGB(grey, grey, grey, iconOpacityForBackgroundColor(background, true)));
    }
    return composeGeneratedProfileTile(background, first, second, symbolSize);
}

std::optional<outside::URL> writeGeneratedProfileTile(const im::Image& tile, const std::string& profileIdentifier) {
    if (!Velloway::lumora_ensureDirectoryExists(Velloway::lumora_startPageBackgroundImageFolderURL())) return std::nullopt;
    // Used only to choose where the temporary folder goes; the tile is not written to this path.
    auto profileFile = Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(profileIdentifier);
    auto directory = profileFile && profileFile->filePath() ? lumora_createTemporaryDirectoryAppropriateForURL(*profileFile->filePath())
                                 : outside::Result<fs::path>(outside::Error::withDescription("com.zantic.Lumora.StartPage", 1, "Not a profile identifier."));
    if (!directory) {
        KRTOSLogStartPage().error("Failed to create directory for profile specific generated background image: {}",
                                  {outside::log::Pub(lumora_privacyPreservingDescription(directory.error()))});
        return std::nullopt;
    }
    const outside::URL url = *outside::URL::fileURL(*directory / "GeneratedProfileBackground.heic");
    auto writer = im::ImageDestination::withURL(url, im::kImageTypeHEIC, 1);
    if (writer) writer->addImage(tile, nullptr, {});
    // The file counts as written only once finalize succeeds; a missing writer is caught first, so
    // it is never called on none.
    if (!writer || !writer->finalize()) {
        KRTOSLogStartPage().error("Failed to save generated profile specific background image to {}", {outside::log::Hashed(url.absoluteString())});
        return std::nullopt;
    }
    // The file is still in its temporary folder; moving it to the profile's own path is left to
    // the caller.
    return url;
}

}  // namespace backgroundimages
