// One tile of the sidebar's source grid: an icon (in a circle of the tile's colour), a count
// or a loading spinner in the top corner, and the title below. Clicking it selects it; it
// never deselects itself. Its accessibility identifier is the title followed by "Tile".
//
// It is highlighted (white text and a fill of its own colour) only when selected, drawn with
// the circular icon, and in a window that appears active. Its one state of its own is whether
// it is being pressed, which, like a drag hovering over it, deepens the fill of an unselected
// tile. The fill is drawn as a rounded rectangle of 18 points (the style "fill", with the level
// it stands for published as "backgroundFill"), which is also the tile's click area. The
// count's spoken label is "%lu Items" (plural).
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXSourceTile {
    enum class BackgroundFill { quinary, quaternary, tertiary, tileColor };
    static BackgroundFill backgroundFill(bool selected, bool highlighted, bool pressedOrDragHovering) {
        if (!selected) return pressedOrDragHovering ? BackgroundFill::quaternary : BackgroundFill::quinary;
        return highlighted ? BackgroundFill::tileColor : BackgroundFill::tertiary;
    }

    std::string title;
    std::optional<std::string> subtitle;
    std::optional<int> count;
    outside::ui::Color color;
    bool showLoadingIndicator = false;
    bool isDragHovering = false;
    bool usesFixedSizeCircularIcon = false;
    outside::ui::Binding<bool> isSelected;
    outside::ui::Element image;

    // The colour a level of fill is drawn in.
    outside::ui::Color fillColor(BackgroundFill fill) const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
