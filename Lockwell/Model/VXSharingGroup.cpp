#include "Lockwell/Model/VXSharingGroup.h"

#include "Outside/Marrowin/Support/KRTStringRoutines.h"

#include <algorithm>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

namespace {

template <typename Predicate>
const VXGroupMember* firstMember(const std::vector<VXGroupMember>& members, Predicate predicate) {
    auto it = std::find_if(members.begin(), members.end(), predicate);
    return it == members.end() ? nullptr : &*it;
}

}  // namespace

VXSharingGroup VXSharingGroup::fromGroup(const VaultringSharingGroup& group) {
    auto data = _HZAccountSharingGroupMemberDataManager::sharedManager()->groupMemberDataForGroup(group);
    std::vector<VXGroupMember> members;
    members.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The member data describes the current user from the primary vendor account, whose
        // address (and this device's identifier) need not be the ones this group knows the user
        // by. The member keeps the group's own, so that it turns back into the same participant
        // when the group is changed, instead of putting a stranger's address in the user's place.
        if (i < group.participants.size() && group.participants[i].isCurrentUser) {
            const auto& participant = group.participants[i];
            if (data[i].handle != participant.handle) {
                data[i].handle = participant.handle;
                data[i].handleForDisplay = participant.handle;
            }
            data[i].participantID = participant.participantID;
        }
        members.push_back(VXGroupMember::fromParticipant(data[i]));
    }
    std::string name = group.displayName ? *group.displayName : VXLocalizedString("Untitled", "Untitled (Group name)");
    return VXSharingGroup{KRTSavedAccount::GroupID{group.groupID}, std::move(name), hz_groupMemberTableViewCellDescription(group), std::move(members)};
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
