// The label style of the rows of the sidebar's source list and the lists drawn like it: the
// icon in a fixed 24-point square (font size 13, drawn as in an inactive window, hidden from
// accessibility) and the title 8 points after it. With the chiclet icon the symbol sits in a
// small disc: white on gray in an ordinary row, cut out of a white disc in a selected row
// (increased background prominence), so the selection shows through the glyph.
//
// A value; build bodies on the main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAppSourceListRowLabelStyle {
    struct Configuration {
        outside::ui::Element icon;
        outside::ui::Element title;
    };
    bool useChicletIcon = false;

    outside::ui::Element makeBody(outside::ui::Context& cx, const Configuration& configuration) const;
};
