// The chrome of the grouped forms and sheets:
// - the header block at the top of a form sheet: a section of one row, on the sheet's own
//   background, holding the title (third title style, medium weight) and, when given, a
//   subtitle under it (subheadline), both from the leading edge, 4 points apart;
// - the readable width of a form: in a wide window its rows keep `readableWidth` and are
//   centred; in a narrow one they keep 20-point margins;
// - the two-line large title flag, which changes nothing on this desktop.
//
// View values; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXFormSheetHeader {
    std::string title;
    std::optional<std::string> subtitle;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXFormSheetHeader&, const VXFormSheetHeader&) = default;
};

struct VXFormReadableWidthInsets {
    double readableWidth = 0;
    outside::ui::Element content;

    // The horizontal inset on each side at `availableWidth`: half of what exceeds the readable
    // width, at least 20 points (20 when the difference is not a number).
    static double horizontalInset(double availableWidth, double readableWidth);

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXAllowsTwoLineLargeTitlesModifier {
    bool allowTwoLineLargeTitles = false;
    outside::ui::Element content;
    outside::ui::Element body(outside::ui::Context&) const { return content; }
};
