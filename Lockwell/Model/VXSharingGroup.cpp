#include "Lockwell/Model/VXSharingGroup.h"

#include "Outside/Marrowin/Support/KRTStringRoutines.h"

#include <algorithm>

#include "Lockwell/Model/VXLocalizedString.h"

namespace {

template <typename Predicate>
const VXGroupMember* firstMember(const std::vector<VXGroupMember>& members, Predicate predicate) {
    auto it = std::find_if(members.begin(), members.end(), predicate);
    return it == members.end() ? nullptr : &*it;
}

}  // namespace

VXSharingGroup VXSharingGroup::fromRecord(std::string groupID, std::optional<std::string> displayName, std::vector<VXGroupMember> members,
                                          std::string subtitle) {
    std::string name = displayName ? std::move(*displayName) : VXLocalizedString("Untitled", "Untitled (Group name)");
    return VXSharingGroup{KRTSavedAccount::GroupID{std::move(groupID)}, std::move(name), std::move(subtitle), std::move(members)};
}

const std::string& VXSharingGroup::myVorerodidTitle() {
    static const std::string title = VXLocalizedString("My Vorerodid");
    return title;
}

const std::string& VXSharingGroup::notSharedTitle() {
    static const std::string title = VXLocalizedString("Not Shared");
    return title;
}

const std::string& VXSharingGroup::stopSharingTitle() {
    static const std::string title = VXLocalizedString("Stop Sharing");
    return title;
}

const VXGroupMember* VXSharingGroup::currentUserMember() const {
    return firstMember(members, [](const VXGroupMember& m) { return m.isCurrentUser; });
}

const VXGroupMember* VXSharingGroup::owner() const {
    return firstMember(members, [](const VXGroupMember& m) { return m.permissionLevel == VXGroupMember::PermissionLevel::owner; });
}

const VXGroupMember* VXSharingGroup::member(std::string_view handle) const {
    // Canonically equivalent handles are one handle (a precomposed letter or one with a
    // combining mark); letter case is not folded.
    const std::string wanted = lumora_canonicallyComposedString(std::string(handle));
    return firstMember(members, [&](const VXGroupMember& m) { return m.handle.rawValue == handle || lumora_canonicallyComposedString(m.handle.rawValue) == wanted; });
}
