// The middle column of the password manager's main window: the items of the source chosen in
// the sidebar, one row per listed item (title and user name), with the list's selection
// bound to the model. A compact window with no items shows the loading indicator or the
// empty state; a search that finds nothing shows the no-results placeholder over the list.
// The list's search text follows the window's search model from the environment.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppAccountsListModel;

struct VXAppAccountsList {
    std::shared_ptr<VXAppAccountsListModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppAccountsList&, const VXAppAccountsList&) = default;
};
