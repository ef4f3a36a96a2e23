// The sidebar row of one shared group: the group's name as stored, a folder symbol (a folder
// with a person once the group has two members or more) and, as its badge, the number of
// accounts the account store holds for the group (empty until the accounts have loaded). The
// badge is drawn less prominently in the sidebar's source list. Selecting and dropping are
// the list's business; the row only displays.
//
// A view value; main queue. Every publication of the store's group index re-evaluates it.
#pragma once

#include <memory>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXGroupRow {
    VXSharingGroup group;
    std::shared_ptr<VXAccountStore> accountStore;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXGroupRow&, const VXGroupRow&) = default;
};
