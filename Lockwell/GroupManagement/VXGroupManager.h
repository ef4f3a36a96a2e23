// Creates shared password groups (given a name and the members to invite: the new group or
// the group service's error) and answers invitations to them (accept or decline: nothing, or
// the service's error). Implementations call the completion once, on the main queue. Without
// a group service an implementation answers invitations with unavailableError().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lockwell/GroupSharing/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"

class VXGroupManager {
public:
    virtual ~VXGroupManager() = default;
    virtual void createGroup(std::string name, std::vector<VXGroupMember> members,
                             std::function<void(outside::Result<VXSharingGroup>)> completion) = 0;
    virtual void acceptInvite(const KRTSavedAccount::GroupID& groupID, std::function<void(outside::Status)> completion);
    virtual void declineInvite(const KRTSavedAccount::GroupID& groupID, std::function<void(outside::Status)> completion);

    static constexpr std::string_view ErrorDomain = "com.zantic.Lockwell.VXGroupManager";
    // The group service cannot be reached from this device.
    static outside::Error unavailableError();
};
