// One tile of the sidebar's source grid: an icon (in a circle of the tile's colour), a count
// or a loading spinner in the top corner, and the title below. Clicking it selects it; it
// never deselects itself. Its accessibility identifier is the title followed by "Tile".
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXSourceTile {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<int> count;
    outside::ui::Color color;
    bool showLoadingIndicator = false;
    bool isDragHovering = false;
    bool usesFixedSizeCircularIcon = false;
    outside::ui::Binding<bool> isSelected;
    outside::ui::Element image;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
