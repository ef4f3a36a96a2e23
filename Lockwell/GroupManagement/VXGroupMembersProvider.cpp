#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

VXGroupMembersProviderMain::VXGroupMembersProviderMain(std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager)
    : manager_(manager ? std::move(manager) : _HZAccountSharingGroupMemberDataManager::sharedManager()) {}

std::optional<VXGroupMember> VXGroupMembersProviderMain::currentUserGroupMember() const {
    auto data = manager_->groupMemberDataForPrimaryAccount();
    if (!data) return std::nullopt;
    return VXGroupMember::fromParticipant(*data);
}

std::vector<VXGroupMember> VXGroupMembersProvider::groupMemberData(const std::vector<Participant>& participants) const {
    std::vector<VXGroupMember> members;
    for (const auto& participant : participants) {
        for (auto& member : groupMembers(participant.handle)) {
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

VXGroupMember VXGroupMembersProvider::primaryAccountMember() const {
    if (auto me = currentUserGroupMember()) return std::move(*me);
    // Nobody signed in: no group can be made then (the manager refuses), but the sheet still
    // names its owner.
    VXGroupMember me;
    me.displayName = KRTLookUpLocalizedString("Me");
    me.isCurrentUser = true;
    return me;
}

std::vector<VXGroupMember> VXGroupMembersProviderMain::groupMembers(const std::string& handle) const {
    return invitedGroupMembers(*this, VXUserHandle{handle});
}

std::vector<VXGroupMember> VXGroupMembersProviderMain::groupMemberData(const std::vector<Participant>& participants) const {
    std::vector<VXGroupMember> members;
    for (const auto& data : manager_->groupMemberDataForGroupParticipants(participants)) members.push_back(VXGroupMember::fromParticipant(data));
    return members;
}
