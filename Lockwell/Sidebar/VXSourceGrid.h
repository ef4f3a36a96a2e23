// The six large tiles at the top of the sidebar: All, Passkeys, Codes, Wi-Fi, Security and
// Recently Deleted, two to a row (one at accessibility text sizes), 8 points apart both ways.
// Clicking a tile selects its source in the sidebar model.
//
// The Recently Deleted tile takes dragged accounts: while a drag is over it the tile shows its
// hover fill; on a drop a lone account whose only credential is of the sign-in service is
// refused with an alert, and any other drop asks to confirm deleting the known accounts among
// those dropped (sign-in-service accounts are then left out of the deletion). The whole grid
// is drawn at half opacity while its window is not active.
//
// `VXGridContent` lays its content's child views out as grid rows of `columns` (the last row
// holds what is left over), through its layout root.
//
// A view value; main queue. Its one state of its own is the source a drag hovers over.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Outside/UI/UI.h"

class VXAppSourceListModel;

// The grid's content: the child views of `content` (the views of a Group, else the one view),
// each keeping its identity, handed to the layout root, which cuts them into rows.
struct VXGridContent {
    std::size_t columns;
    outside::ui::Element content;

    struct Root {
        std::size_t columns;
        // Rows of min(columns, n) views each, in order, then one row of the n mod that rest.
        // `columns` of 0 counts as 1.
        std::vector<outside::ui::Element> rows(std::vector<outside::ui::Element> children) const;
    };

    outside::ui::Element body(outside::ui::Context&) const;
};

struct VXSourceGrid {
    std::shared_ptr<VXAppSourceListModel> model;

    bool operator==(const VXSourceGrid&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
