// The groups file's group service (LocalSharingGroups::groupService), apart from the file's own
// reading and writing: the command line compiles those alone and needs none of the vendor
// accounts this side asks.
#include <algorithm>

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::lockwell {

namespace {

// The user's own record as a group member: the primary vendor account's e-mail address and
// name, as owner; nothing when nobody is signed in on this device.
std::optional<VXGroupMember> primaryAccountMember() {
    auto account = vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
    if (!account) return std::nullopt;
    VXGroupMember me;
    std::optional<std::string> email = account->primaryEmail ? contacts::normalizedEmailHandle(*account->primaryEmail) : std::nullopt;
    me.handle = VXUserHandle{email.value_or(account->altDSID)};
    me.handleForDisplay = account->primaryEmail.value_or(me.handle.rawValue);
    me.contactDisplayName = account->fullName;
    me.displayName = account->fullName.value_or(me.handleForDisplay);
    me.isCurrentUser = true;
    me.permissionLevel = VXGroupMember::PermissionLevel::owner;
    me.inviteStatus = VXGroupMember::InviteState::accepted;
    return me;
}

// Somebody invited: a pending member, never a second owner.
VXGroupMember invited(const VaultringSharingParticipant& participant) {
    VXGroupMember m;
    m.handle = VXUserHandle{participant.handle};
    m.permissionLevel = static_cast<VXGroupMember::PermissionLevel>(participant.permissionLevel);
    if (m.permissionLevel == VXGroupMember::PermissionLevel::owner) m.permissionLevel = VXGroupMember::PermissionLevel::readWrite;
    m.inviteStatus = VXGroupMember::InviteState::pending;
    return m;
}

Result<VaultringSharingGroup> answered(Result<VXSharingGroup> stored) {
    if (!stored) return stored.error();
    return sharingGroupRecord(*stored);
}

}  // namespace

VaultringSharingGroupManager::GroupService LocalSharingGroups::groupService(LocalSharingGroups groups) {
    VaultringSharingGroupManager::GroupService service;
    service.fetchGroups = [groups]() -> Result<std::vector<VaultringSharingGroup>> {
        auto all = groups.groups();
        if (!all) return all.error();
        std::vector<VaultringSharingGroup> out;
        for (const auto& group : *all) out.push_back(sharingGroupRecord(group));
        return out;
    };
    service.createGroup = [groups](const VaultringSharingGroup& group) mutable -> Result<VaultringSharingGroup> {
        auto owner = primaryAccountMember();
        if (!owner) {
            return Error::withDescription(std::string(vendoraccounts::kErrorDomain), static_cast<std::int64_t>(vendoraccounts::ErrorCode::NotSignedIn),
                                          "Shared groups need an account signed in on this device.");
        }
        std::vector<VXGroupMember> members{*owner};
        for (const auto& participant : group.participants) {
            if (participant.handle != owner->handle.rawValue) members.push_back(invited(participant));
        }
        return answered(groups.create(group.displayName.value_or(std::string()), std::move(members)));
    };
    service.updateGroup = [groups](const VaultringSharingGroup& group) mutable -> Result<VaultringSharingGroup> {
        const KRTSavedAccount::GroupID id{group.groupID};
        auto stored = groups.group(id);
        if (!stored) return stored.error();
        if (!*stored) return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::noSuchGroup), "No such group.");
        std::vector<VXGroupMember> members;
        for (const auto& participant : group.participants) {
            const auto& before = (*stored)->members;
            auto kept = std::find_if(before.begin(), before.end(), [&](const VXGroupMember& m) { return m.handle.rawValue == participant.handle; });
            if (kept == before.end()) {
                members.push_back(invited(participant));
                continue;
            }
            members.push_back(*kept);
            members.back().permissionLevel = static_cast<VXGroupMember::PermissionLevel>(participant.permissionLevel);
        }
        return answered(groups.update(id, group.displayName.value_or(std::string()), std::move(members)));
    };
    auto removing = [groups](const std::string& groupID) mutable { return groups.remove(KRTSavedAccount::GroupID{groupID}); };
    service.leaveGroup = removing;
    service.deleteGroup = removing;
    auto noInvitation = [](const std::string&) -> Result<VaultringSharingGroup> {
        return Error::withDescription(std::string(LocalSharingGroups::kErrorDomain),
                                      static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchInvitation),
                                      "No invitation to this group has reached this device.");
    };
    service.acceptInvite = noInvitation;
    service.declineInvite = noInvitation;
    return service;
}

}  // namespace outside::lockwell
