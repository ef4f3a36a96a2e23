#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

VXGroupMembersProviderMain::VXGroupMembersProviderMain(std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager)
    : manager_(manager ? std::move(manager) : _HZAccountSharingGroupMemberDataManager::sharedManager()) {}

std::optional<VXGroupMember> VXGroupMembersProviderMain::currentUserGroupMember() const {
    auto data = manager_->groupMemberDataForPrimaryAccount();
    if (!data) return std::nullopt;
    return VXGroupMember::fromParticipant(*data);
}

std::vector<VXGroupMember> VXGroupMembersProviderMain::groupMembers(const std::string& handle) const {
    _HZAccountSharingGroupMemberDataManager::Participant participant;
    participant.handle = handle;
    participant.permissionLevel = static_cast<std::int64_t>(VXGroupMember::PermissionLevel::readWrite);
    std::vector<VXGroupMember> members;
    for (const auto& data : manager_->groupMemberDataForGroupParticipants({participant})) members.push_back(VXGroupMember::fromParticipant(data));
    return members;
}
