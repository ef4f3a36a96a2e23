// One entry of a history list: a bold title, an optional footnote under it in the secondary
// colour, and an icon before both, centred on them vertically. It knows nothing of the entry;
// its creator gives the texts (shown as they are) and the icon.
//
// The title marks its leading edge with the alignment `VXHistoryItemLabelLeading`: a view that
// lines up with the history rows' titles (a row separator) reads that mark, not the icon's.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

// The alignment of the title's leading edge; a view that sets no mark of its own aligns on its
// own leading edge.
inline constexpr const char* VXHistoryItemLabelLeading = "VXHistoryItemLabelLeading";

struct VXHistoryItemLabel {
    std::string title;
    std::optional<std::string> subtitle;
    outside::ui::Element icon;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
