// The head of a shared group's accounts list: the members' pictures (at most five, the user's
// own among them), how many members the group has ("1 Member", "4 Members") and "Manage",
// which asks the list to present the group's editing sheet. The group's name is the list's
// title, so the header does not repeat it.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class VXAppAccountsListModel;

struct VXGroupHeader {
    VXSharingGroup group;
    std::shared_ptr<VXAppAccountsListModel> model;

    static constexpr int maximumPictureCount = 5;
    static constexpr double pictureSize = 26;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXGroupHeader&, const VXGroupHeader&) = default;
};
