// The generated profile background: a 240 x 320 tile of the profile's colour strewn with eight
// copies of its symbol in two opacities, drawn with the origin at the bottom left, and its
// temporary HEIC file. Shared by both background managers. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

namespace backgroundimages {

enum class SymbolScale : std::int64_t { medium = 2, large = 3 };

// Medium for "bicycle", large for every other symbol.
SymbolScale generatedImageScaleWithSymbol(const std::string& symbol);
// 0.02 / 0.05 on the neutral grey, 0.5 / 0.3 on the yellow-green, 0.2 / 0.1 on any other colour
// (first set / second set).
double iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon);
// The colour in the image's shape.
KRTCGImage templateImageWithImage(const outside::imaging::Image& image, const KRTColor& color);
// The size each copy of the symbol is drawn at: the scale's height, the artwork's proportions.
outside::imaging::Size generatedSymbolSize(const outside::imaging::Image& symbolImage, SymbolScale scale);
// The ground: the option's colour, or the neutral grey when there is none or it is clear.
KRTColor generatedBackgroundColor(const std::optional<KRTNamedColorOption>& color);
// The symbols' grey level: white on a colour of the option's, black on the neutral grey.
double generatedSymbolGrey(const std::optional<KRTNamedColorOption>& color);
// The symbol drawn at `size` (none for an empty size); `symbolImage` must outlive it.
outside::imaging::ImagePtr generatedSymbolImage(const outside::imaging::Image& symbolImage, outside::imaging::Size size);
// The tile put together: the ground, then `first` on each first-variant centre and `second` on
// each second-variant one, each `symbolSize` (an empty image is left out). None (logged) when
// no image came out.
outside::imaging::ImagePtr composeGeneratedProfileTile(const KRTColor& background, const KRTCGImage& first, const KRTCGImage& second,
                                                       outside::imaging::Size symbolSize);
// The tile; a symbol the desktop theme lacks leaves the ground alone. None (logged) when no
// image came out.
outside::imaging::ImagePtr drawGeneratedProfileTile(const std::string& symbol, const std::optional<KRTNamedColorOption>& color);
// The same from the symbol's image (none: the ground alone).
outside::imaging::ImagePtr drawGeneratedProfileTile(const outside::imaging::Image* symbolImage, SymbolScale scale,
                                                    const std::optional<KRTNamedColorOption>& color);
// Writes the tile to "GeneratedProfileBackground.heic" in a fresh owner-only folder beside the
// backgrounds; none (logged as each step says) on failure.
std::optional<outside::URL> writeGeneratedProfileTile(const outside::imaging::Image& tile, const std::string& profileIdentifier);

}  // namespace backgroundimages
