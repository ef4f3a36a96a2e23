// A generated extension's icon: its symbol (a name of the system symbol library) in white on a
// rounded square of its colour, drawn by the icon service (Outside/Imaging/IconService.h) at
// the main screen's scale (1 without a main screen). A symbol that cannot be drawn gives the
// puzzle-piece icon in the default colour at 64 by 64 points, after one error line in the
// intelligence log, so the extension icon operations always answer an image.
//
// The image helpers (the toolkit image additions) render any symbol the same way.
//
// Free functions over the outside model; images are made anew on each call. Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"

namespace KRTVimbleExtensionIcons {

inline constexpr std::string_view kDefaultIconSymbolName = "puzzlepiece.extension.fill";
inline constexpr outside::imaging::Size kDefaultIconSize{64, 64};

// The display colour of a colour case: the system colour of its name, plain black for `black`,
// the system blue for a case this mapping does not know.
outside::imaging::IconColor displayColor(KRTVimbleExtension::Color color);

// The extension's icon at `size` points: its symbol in its colour, no fallback.
outside::imaging::ImagePtr icon(const KRTVimbleExtension& extension, outside::imaging::Size size);
// The puzzle piece in the default colour at 64 by 64 points; an empty image when even that
// cannot be drawn. Never null.
outside::imaging::ImagePtr defaultIcon();
// `symbolName` in `color` at `size`; when it cannot be drawn, the error is logged and the
// fallback (when given) or the default icon answers. Never null.
outside::imaging::ImagePtr icon(std::string_view symbolName, KRTVimbleExtension::Color color, outside::imaging::Size size,
                                outside::imaging::ImagePtr fallbackIcon);

}  // namespace KRTVimbleExtensionIcons

// The toolkit image additions ("VellowayExtras").
// The system symbol image of that name; none for an unknown name.
outside::imaging::ImagePtr lumora_symbolImage(std::string_view name);
// The symbol as an icon of `size` points: in white on a rounded square of `color` (the icon
// service's neutral gray when none); none for an unknown symbol or a failed drawing.
outside::imaging::ImagePtr lumora_iconwellImage(std::string_view symbolName, std::optional<outside::imaging::IconColor> color,
                                                outside::imaging::Size size);
// For a symbol image, its symbol as above; none, without drawing, for any other image.
outside::imaging::ImagePtr lumora_iconwellImage(const outside::imaging::Image& image, std::optional<outside::imaging::IconColor> color,
                                                outside::imaging::Size size);
