// The system's symbol images: a symbol of the system library ("star", "puzzlepiece.extension")
// as an image, drawn from the symbolic icon of the desktop's icon theme that shows the same
// thing (an SVG of one colour, on a 16-point grid). A symbol image draws in the colour of its
// context; it keeps its symbol name (an associated value, set before the image is handed out,
// so callers must not set that key) so that it can be rendered again as an icon.
//
// Immutable images; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Imaging/Image.h"

namespace outside::imaging {

// Which symbols a lookup by name finds: the library's public ones, or every one of them, those
// the library marks internal (kept for the system's own views, in no catalogue) too.
enum class SymbolLookup : std::uint8_t { publicSymbols, includingInternal };

// A symbol image of `svgSource` (16 by 16 points) that keeps `symbolName`.
ImagePtr makeSymbolImage(std::string symbolName, std::string svgSource);
// The symbol's image; none for a name the library lacks (or keeps internal, for a public
// lookup) or whose artwork is not installed.
ImagePtr systemSymbolImage(std::string_view name, SymbolLookup lookup = SymbolLookup::publicSymbols);
// The symbol name of a symbol image; none for any other image.
std::optional<std::string> symbolNameOfImage(const Image& image);

// The theme icon a symbol is drawn from ("starred-symbolic"); none for an unknown symbol (or
// an internal one, for a public lookup).
std::optional<std::string_view> themeIconNameForSymbol(std::string_view name, SymbolLookup lookup = SymbolLookup::publicSymbols);

}  // namespace outside::imaging
