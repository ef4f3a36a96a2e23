// The pull-down menu that picks how an accounts list is sorted: by which field (title,
// website, date created, date edited) and in which direction, written straight into the list
// model, which keeps, persists and applies the choice. The direction's words follow the field:
// "Newest First"/"Oldest First" for a date, "Ascending"/"Descending" otherwise. The menu is
// disabled while the list is searched. The list's toolbar shows it with the "Sort By" tooltip,
// the View menu without.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppAccountsListModel;

struct VXAppAccountsSortOptionsMenu {
    std::shared_ptr<VXAppAccountsListModel> model;
    bool showHelpTooltip;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppAccountsSortOptionsMenu&, const VXAppAccountsSortOptionsMenu&) = default;
};
