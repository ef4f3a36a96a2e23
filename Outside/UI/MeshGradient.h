// A mesh gradient: a width × height grid of points in the unit square (row by row), each with
// a colour that is blended across the patches between them, over a background colour. Colours
// are given as sRGB components (0...1) with their opacity; a smoothed mesh blends them with
// curves rather than straight lines between the points. A value: drawing it is the renderer's.
#pragma once

#include <vector>

namespace outside::ui {

struct MeshGradient {
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct RGBA {
        double red = 0, green = 0, blue = 0, alpha = 1;
        bool operator==(const RGBA&) const = default;
    };
    // The space the colours are blended in: the device's, or a perceptual one.
    enum class ColorSpace { device, perceptual };

    int width = 0;
    int height = 0;
    std::vector<Point> points;  // width × height, row by row
    std::vector<RGBA> colors;   // one a point, in the same order
    RGBA background{0, 0, 0, 0};  // clear
    bool smoothsColors = true;
    ColorSpace colorSpace = ColorSpace::device;
    bool operator==(const MeshGradient&) const = default;
};

}  // namespace outside::ui
