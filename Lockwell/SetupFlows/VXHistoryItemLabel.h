// One entry of a history list: a bold title, an optional footnote under it in the secondary
// colour, and an icon before both, centred on them vertically. It knows nothing of the entry;
// its creator gives the texts (shown as they are) and the icon.
//
// The title part is a column aligned on `VXHistoryItemLabelLeading`, whose guide the title sets
// at its own leading edge: a view that lines up with the history rows' titles (a row
// separator) aligns on it, not on the icon. The label is drawn by the label style of its
// source: the icon, then the title part, centred vertically on each other.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

// The custom horizontal alignment of the title's leading edge; a view that sets no guide of its
// own for it aligns on its own leading edge. The alignment is made once, on first use.
struct VXHistoryItemLabelLeading {
    static double defaultValue(outside::ui::ViewDimensions) { return 0; }
    static const outside::ui::CustomHorizontalAlignment& horizontalAlignment() {
        return outside::ui::CustomHorizontalAlignment::of<VXHistoryItemLabelLeading>();
    }
};

struct VXHistoryItemLabel {
    std::string title;
    std::optional<std::string> subtitle;
    outside::ui::Element icon;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
