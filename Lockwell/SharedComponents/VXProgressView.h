// A small progress ring that sits in a line of text and takes its size from the line's font:
// the countdown of a verification code. The ring is a square of the line's height (14 points
// while no font is given) with a stroke of 3/14 of it; values above 1 draw a full ring, values
// below 0 an empty one. The line height is the face the environment's font resolves to in the
// environment's font resolution context: ascender + |descender| + leading, rounded up to a
// whole point; it is measured when the ring first shows and again whenever the font or the
// text size setting changes, and kept while there is no font.
//
// A plain value; main queue.
#pragma once

#include <optional>

#include "Outside/UI/UI.h"

struct VXProgressView {
    double value = 0;

    static constexpr double defaultLineHeight = 14;
    // The height of a line of `font` resolved in `context`, in whole points; none without a font
    // (or a face for it), where the ring keeps its last height.
    static std::optional<double> lineHeight(const std::optional<outside::ui::Font>& font, const outside::ui::FontResolutionContext& context);
    static double thickness(double lineHeight) { return lineHeight / 14 * 3; }

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXProgressView&, const VXProgressView&) = default;
};
