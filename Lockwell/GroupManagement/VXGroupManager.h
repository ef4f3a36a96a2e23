// Creates shared password groups: given a name and the members to invite, the new group or
// the group service's error. Implementations call the completion once, on the main queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lockwell/GroupSharing/VXSharingGroup.h"
#include "Outside/Base/Result.h"

class VXGroupManager {
public:
    virtual ~VXGroupManager() = default;
    virtual void createGroup(std::string name, std::vector<VXGroupMember> members,
                             std::function<void(outside::Result<VXSharingGroup>)> completion) = 0;
};
