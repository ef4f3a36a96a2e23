/*
 * Turns a list of members into a row of overlapping circles. The constructor makes the image
 * models; body() picks the members to show, finds each one's model by member value, cuts the ring
 * and lays the pictures out with negative spacing. The mask and the spacing both derive from size
 * and overlap and must stay in agreement.
 */
#include "Lockwell/GroupManagement/VXGroupMemberImageStack.h"

#include <algorithm>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/UI/InvertedMask.h"

using namespace outside::ui;

// A negative maxCount becomes 0, because displayedMembers() casts it to an unsigned size, where -1
// would turn into a huge limit.
VXGroupMemberImageStack::VXGroupMemberImageStack(std::vector<VXGroupMember> members_, double size_, double overlap_, int maxCount_,
                                                 double maskMultiplier_, bool showsCurrentUser_,
                                                 std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache_)
    : members(std::move(members_)),
      size(size_),
      overlap(overlap_),
      maxCount(std::max(0, maxCount_)),
      maskMultiplier(maskMultiplier_),
      showsCurrentUser(showsCurrentUser_),
      groupMemberImageCache(std::move(groupMemberImageCache_)) {
    for (const auto& member : members) imageHolders[member] = VXGroupMemberImageModel::make(groupMemberImageCache, member, size);
}

std::vector<VXGroupMember> VXGroupMemberImageStack::displayedMembers() const {
    std::vector<VXGroupMember> shown;
    for (const auto& member : members)
        if (!member.isCurrentUser) shown.push_back(member);
    // The test counts the whole group, the user included. With maxCount 4, a group of three shows
    // the user and two others; a group of four shows only the three others.
    if (showsCurrentUser && members.size() < static_cast<std::size_t>(maxCount)) {
        auto me = std::find_if(members.begin(), members.end(), [](const VXGroupMember& m) { return m.isCurrentUser; });
        if (me != members.end()) shown.insert(shown.begin(), *me);
    }
    if (shown.size() > static_cast<std::size_t>(maxCount)) shown.resize(static_cast<std::size_t>(maxCount));
    return shown;
}

Element VXGroupMemberImageStack::body(Context&) const {
    const auto shown = displayedMembers();
    const double step = size * (1 - overlap);
    const double hole = size * maskMultiplier;
    // Coordinates are the picture's own. With size 32, overlap 0.25 and multiplier 1.1, step is 24
    // and hole 35.2: the next picture's centre is at (40, 16), so the cut circle starts at (22.4,
    // -1.6), partly outside this picture.
    const auto mask = InvertedMask::of([size = size, step, hole](double, double) {
        const double centreX = size / 2 + step, centreY = size / 2;
        return InvertedMaskShape{InvertedMaskShape::Kind::circle, centreX - hole / 2, centreY - hole / 2, hole, hole};
    });
    std::vector<Element> pictures;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& member = shown[i];
        auto holder = imageHolders.find(member);
        Element picture = Element(VXGroupMemberImage{holder == imageHolders.end() ? nullptr : holder->second, size, false})
                              .accessibilityLabel(member.displayName)
                              .style("accessibilityValue", VXLocalizedString("Member"))
                              .style("accessibilityRemovesTraits", std::string("image"));
        if (i + 1 < shown.size()) picture = ZStack({std::move(picture)}).style("invertedMask", mask);
        pictures.push_back(std::move(picture).id(member.id().rawValue));
    }
    // Spacing of -(size × overlap) gives the same distance as step above: 32 - 8 = 24.
    return HStack(std::move(pictures), -(size * overlap), VerticalAlignment::center).accessibilityIdentifier("GroupMemberImageStack");
}
