// The sidebar's tile that leads to Recently Deleted: "Deleted", a trash symbol, orange, and the
// number of every recently deleted account (personal and shared), 0 included; a loading
// indicator until the accounts are loaded; highlighted while a drag hovers over it.
//
// A view value; main queue.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXRecentlyDeletedSourceTile {
    outside::ui::Binding<bool> isSelected;
    // The source a drag hovers over, or none: the sidebar grid's, which sets it; the tile only reads it.
    outside::ui::Binding<std::optional<VXAppSourceListModel::Source>> dragHoveringOver;
    std::shared_ptr<VXAccountStore> accountStore;

    // Opaque, in Display P3: red 231, green 144, blue 52.
    static outside::ui::Color tileColor() { return outside::ui::Color::displayP3(231, 144, 52); }

    outside::ui::Element body(outside::ui::Context& cx) const;
};
