// The operations through which the interface changes shared password groups: create, update
// (new name and complete member list), leave, delete, accept or decline an invitation, and
// the synchronous question whether the user may give a member a permission level.
// Implementations call each completion exactly once, on the main queue, with the result or
// the group sharing service's error unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"

class VXGroupManager {
public:
    using GroupCompletion = std::function<void(outside::Result<VXSharingGroup>)>;
    using Completion = std::function<void(outside::Status)>;

    virtual ~VXGroupManager() = default;
    virtual void createGroup(std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) = 0;
    virtual void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, GroupCompletion completion) = 0;
    virtual void leaveGroup(KRTSavedAccount::GroupID id, Completion completion) = 0;
    virtual void deleteGroup(KRTSavedAccount::GroupID id, Completion completion) = 0;
    virtual void acceptInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) = 0;
    virtual void declineInvitation(const KRTSavedAccount::GroupID& groupID, Completion completion) = 0;
    virtual bool canChangePermission(const VXUserHandle& ofMemberWithHandle, VXGroupMember::PermissionLevel to,
                                     const KRTSavedAccount::GroupID& inGroupWithID) = 0;
};
