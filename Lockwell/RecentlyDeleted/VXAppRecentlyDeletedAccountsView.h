// The middle column of the main window while "Recently Deleted" is chosen: the deleted
// accounts of the model's source, one section per group (headers only when a group's section
// is listed beside the personal one), an explanation of how long deleted items are kept, the
// title and a subtitle that counts listed and selected items, and the controls that recover
// or delete for good (swipe actions, a context menu for the row or the selection, the list's
// "Delete" accessibility action) with the confirmations they need. The menus also open their
// accounts in item windows where the scene can open several (VXSupportsMultipleWindows), and
// double-clicking opens the selection the same way; ten or more windows are opened only after
// the user confirms. A compact window with
// nothing deleted shows the loading indicator or the empty page instead of the list; a search
// that finds nothing shows the no-results placeholder. When the last deleted account of the
// source goes while the view is shown, it calls the environment's dismiss action.
//
// A view value; build and evaluate it on the main queue. Every change goes through the model.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/UI/UI.h"

class VXRecentlyDeletedAccountsViewModel;

struct VXAppRecentlyDeletedAccountsView {
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> model;

    // The first row's explanation, for a group's list (its name) or any other list.
    static std::string explanationText(const std::optional<std::string>& groupName, int retentionDays,
                                       const char* localeName = nullptr);
    // An integer with the digit grouping of the locale (the process's default when null).
    static std::string formattedInteger(long long value, const char* localeName = nullptr);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppRecentlyDeletedAccountsView&, const VXAppRecentlyDeletedAccountsView&) = default;
};
