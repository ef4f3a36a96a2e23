// The system's symbol images: a symbol of the system library ("star", "puzzlepiece.extension")
// as an image, drawn from the symbolic icon of the desktop's icon theme that shows the same
// thing (an SVG of one colour, on a 16-point grid). A symbol image draws in the colour of its
// context; it keeps its symbol name (an associated value, set before the image is handed out,
// so callers must not set that key) so that it can be rendered again as an icon.
//
// Immutable images; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

// A symbol image of `svgSource` (16 by 16 points) that keeps `symbolName`.
ImagePtr makeSymbolImage(std::string symbolName, std::string svgSource);
// The symbol's image; none for a name the library lacks or whose artwork is not installed.
ImagePtr systemSymbolImage(std::string_view name);
// The symbol name of a symbol image; none for any other image.
std::optional<std::string> symbolNameOfImage(const Image& image);

// The theme icon a symbol is drawn from ("starred-symbolic"); none for an unknown symbol.
std::optional<std::string_view> themeIconNameForSymbol(std::string_view name);

}  // namespace outside::imaging
