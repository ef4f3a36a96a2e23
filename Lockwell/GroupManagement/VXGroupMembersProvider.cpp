/*
 * Turns sharing participants and single handles into members through the data manager.
 * groupMemberData() looks up each handle with the provider's groupMembers() and then writes the
 * participant's level over the result; invitedGroupMembers() takes the same path with one
 * participant.
 */
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

std::vector<VXGroupMember> VXGroupMembersProvider::groupMemberData(const std::vector<Participant>& participants) const {
    std::vector<VXGroupMember> members;
    for (const auto& participant : participants) {
        for (auto& member : groupMembers(participant.handle)) {
            // The lookup receives only the handle, so the real level has to be set here. If a
            // handle yields two members, both get it; if none, the participant adds nothing. The
            // cast does not check the number's range.
            member.permissionLevel = static_cast<VXGroupMember::PermissionLevel>(participant.permissionLevel);
            members.push_back(std::move(member));
        }
    }
    return members;
}

std::vector<VXGroupMember> invitedGroupMembers(const VXGroupMembersProvider& provider, const VXUserHandle& handle) {
    VXGroupMembersProvider::Participant participant;
    participant.handle = handle.rawValue;
    participant.permissionLevel = static_cast<std::int64_t>(VXGroupMember::PermissionLevel::readWrite);
    return provider.groupMemberData({participant});
}

VXGroupMembersProviderMain::VXGroupMembersProviderMain() : manager(_HZAccountSharingGroupMemberDataManager::sharedManager()) {}

VXGroupMember VXGroupMembersProviderMain::currentUserGroupMember() const {
    // Without a primary account record, the fallback sets just the name and the current-user mark;
    // other fields keep their defaults.
    if (auto data = manager->groupMemberDataForPrimaryAccount()) return VXGroupMember::fromParticipant(*data);
    VXGroupMember me;
    me.displayName = KRTLookUpLocalizedString("Me");
    me.isCurrentUser = true;
    return me;
}

std::vector<VXGroupMember> VXGroupMembersProviderMain::groupMembers(const std::string& handle) const {
    Participant participant;
    participant.handle = handle;
    // The manager takes participants, so a bare handle needs some level; groupMemberData()
    // replaces it afterwards.
    participant.permissionLevel = static_cast<std::int64_t>(VXGroupMember::PermissionLevel::readWrite);
    std::vector<VXGroupMember> members;
    for (const auto& data : manager->groupMemberDataForGroupParticipants({participant})) members.push_back(VXGroupMember::fromParticipant(data));
    return members;
}
