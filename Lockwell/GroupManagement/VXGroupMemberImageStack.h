// The members of a group as a row of overlapping round pictures, each cut back by a ring where
// the next one lies on it. Made, it makes one image model per member (a later member equal to
// an earlier one replaces its model), so every picture is asked for at once.
//
// Shown (displayedMembers): the members who are not the current user, in order, with the
// first current user in front only when `showsCurrentUser` and the whole group has fewer than
// `maxCount` members; at most `maxCount` of them. Each picture starts size × (1 − overlap)
// after the one before; every picture but the last loses a circle of size × maskMultiplier
// centred on the next one. Each reads as the member's name (verbatim) with the value "Member".
//
// A view value; main queue.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/UI/UI.h"

class VXGroupMemberImageCache;

struct VXGroupMemberImageStack {
    VXGroupMemberImageStack(std::vector<VXGroupMember> members, double size, double overlap, int maxCount, double maskMultiplier,
                            bool showsCurrentUser, std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache = VXSharedGroupMemberImageCache());

    std::vector<VXGroupMember> members;
    double size;
    double overlap;
    int maxCount;
    double maskMultiplier;
    bool showsCurrentUser;
    std::unordered_map<VXGroupMember, std::shared_ptr<VXGroupMemberImageModel>> imageHolders;
    std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache;

    std::vector<VXGroupMember> displayedMembers() const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
