// The middle column of the password manager's main window: the items of the source chosen in
// the sidebar, one row per listed item (title and user name), with the list's selection
// bound to the model. Its title names the source ("Searching “All”" while searching), its
// subtitle counts the listed items and, when several are, the selected ones; its toolbar
// holds the sort menu where a list can be sorted. Sorted by a date, the list shows the
// model's date sections under their titles. A shared group's list starts with the group's
// header. A compact window with no items shows the loading indicator or the empty state; a
// search that finds nothing shows the no-results placeholder over the list.
//
// Opening the selection (double-click) opens each item in a window, asking first for ten or
// more. Delete asks to confirm deleting the selected items. The list scrolls to the item the
// model asks for, and after a change of sorting to the first selected item (centred) or its
// first item. The list's search text follows the window's search model from the environment.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"

class VXAppAccountsListModel;
class VXGroupsStore;

struct VXAppAccountsList {
    std::shared_ptr<VXAppAccountsListModel> model;

    // The navigation title and subtitle for the model's current state.
    static std::string title(const VXAppAccountsListModel& model, const VXGroupsStore* groups);
    static std::string subtitle(const VXAppAccountsListModel& model);
    // What the group's edit flow reports when it ends: a group left or deleted sends the list
    // back to the root; any other outcome leaves it as it is.
    static void editGroupFlowEnded(const std::weak_ptr<VXAppAccountsListModel>& model, bool groupRemoved);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppAccountsList&, const VXAppAccountsList&) = default;
};
