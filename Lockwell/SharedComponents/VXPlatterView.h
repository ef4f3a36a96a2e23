// A list row drawn on a rounded platter instead of the list's own row background, for tips
// and short explanations inside lists: the content with 5 points at its sides, padded by the
// insets, on the row's background: a rounded rectangle (radius 16, continuous corners, the
// quaternary fill) that stops `platterHorizontalPadding` (10 by default) short of the row's sides. The row cannot be
// selected and draws no separators. Both contexts draw alike.
//
// A plain value; main queue.
#pragma once

#include <optional>

#include "Outside/UI/UI.h"

enum class VXPlatterViewContext { general, sidebar };

struct VXPlatterView {
    std::optional<outside::ui::EdgeInsets> contentInsets;
    std::optional<double> platterHorizontalPadding;
    VXPlatterViewContext context = VXPlatterViewContext::general;
    outside::ui::Element content;

    static constexpr double defaultPlatterHorizontalPadding = 10;
    static constexpr double cornerRadius = 16;
    // The fill of the platter: the fourth level of the foreground's hierarchy.
    static outside::ui::Color fill();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
