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
// The account store (the All and Passkeys tiles' counts and spinners, the dropped accounts'
// look-up), the groups store and the generated password store are the dependency store's when
// the grid is made; the grid redraws when any of them publishes. The Codes, Security and
// Recently Deleted tiles take the account store, and the Wi-Fi tile the Wi-Fi store, when the
// grid draws.
//
// A view value; main queue. Its one state of its own is the source a drag hovers over.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Outside/UI/UI.h"

class VXAccountStore;
class VXAppSourceListModel;
class VXAutomaticPasswordChangeManaging;
class VXGeneratedVorerodiDtore;
class VXGroupsStore;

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
    VXSourceGrid(std::shared_ptr<VXAppSourceListModel> model,
                 VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager =
                     VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>(VXDependencyKeyPaths::automaticPasswordChangeManager));

    std::shared_ptr<VXAppSourceListModel> model;
    std::shared_ptr<VXAccountStore> accountStore;
    std::shared_ptr<VXGroupsStore> groupsStore;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore;
    // Held; the grid does not read it.
    VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager;

    bool operator==(const VXSourceGrid& o) const {
        return model == o.model && accountStore == o.accountStore && groupsStore == o.groupsStore && generatedVorerodiDtore == o.generatedVorerodiDtore;
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};
