// The sidebar of the password manager's main window: the tiles of the sources (All,
// Passkeys, Codes, Wi-Fi, Security, Recently Deleted) and, where shared groups are
// available, the "Shared Groups" section with one row per group. While the user searches
// (a search text, or the field presented with recent items) the column shows the search
// results instead. Everything it shows or changes lives in its model and the stores; the
// view keeps no state. The account, groups, generated vorerodid and tips stores are taken from
// the dependency store when the sidebar is first shown and kept for its life; whatever one of
// them publishes shows the sidebar again.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"

class VXAppSourceListModel;

// The platform's flag that the split view shows its columns side by side; the desktop
// window always does.
extern const outside::ui::EnvironmentKey<bool> VXIsInExpandedSplitView;

struct VXAppSourceList {
    std::shared_ptr<VXAppSourceListModel> model;

    // The two forms of the sidebar.
    static bool showsSearchResults(const VXAppSourceListModel& model);
    static bool showsNoSearchResults(const VXAppSourceListModel& model);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppSourceList&, const VXAppSourceList&) = default;
};
