// The operations through which the interface changes shared password groups: create, update
// (new name and complete member list), leave, delete, accept or decline an invitation, and
// the synchronous question whether the user may give a member a permission level.
// Implementations call each completion exactly once, on the main queue, with the result or
// the group service's error unchanged. Only creating is required of an implementation: the
// other operations answer unavailableError() (and no permission change is allowed) unless
// it offers them.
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
    virtual void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, GroupCompletion completion);
    virtual void leaveGroup(KRTSavedAccount::GroupID id, Completion completion);
    virtual void deleteGroup(KRTSavedAccount::GroupID id, Completion completion);
    virtual void acceptInvite(const KRTSavedAccount::GroupID& groupID, Completion completion);
    virtual void declineInvite(const KRTSavedAccount::GroupID& groupID, Completion completion);
    virtual bool canChangePermission(const VXUserHandle& ofMemberWithHandle, VXGroupMember::PermissionLevel to,
                                     const KRTSavedAccount::GroupID& inGroupWithID);

    static constexpr std::string_view ErrorDomain = "com.zantic.Lockwell.VXGroupManager";
    // The group service cannot be reached from this device.
    static outside::Error unavailableError();
};
