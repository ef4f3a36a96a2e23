// The vendor's artwork for sign-in buttons: a rounded rectangle in the style's colours with
// the vendor's mark in its middle, drawn at the size, scale and corner radius asked for.
//
// Type codes: 0 sign in, 1 sign up, 2 continue; they choose the mark's place (the vendor's
// texts are the button's own label, which the artwork leaves to the caller). Style codes: 0 a
// white button with a black mark, 1 the same with a black outline, 2 (and any other) a black
// button with a white mark. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace outside::vendoraccounts {

// Straight-alpha RGBA rows from the top, `scale` pixels a point.
struct ButtonArtwork {
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
    std::vector<std::uint8_t> rgba;
};

// Sizes are in points; a size that is not a positive number, or a scale that is not, gives
// an empty artwork; sizes above 1024 points and scales above 8 are drawn at those limits.
// `reserved` is passed as 0.
ButtonArtwork buttonArtwork(std::int64_t typeCode, std::int64_t styleCode, std::int64_t reserved, double width, double height,
                            double scale, double cornerRadius);

}  // namespace outside::vendoraccounts
