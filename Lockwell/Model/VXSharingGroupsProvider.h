// A source of the user's shared password groups: a stream of (invitations, groups) pairs,
// each pair the whole current state. The groups store follows one provider for its life.
#pragma once

#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/AsyncStream.h"

struct VXSharingGroupsSnapshot {
    std::vector<VXSharingGroup> invitations;
    std::vector<VXSharingGroup> groups;
    friend bool operator==(const VXSharingGroupsSnapshot&, const VXSharingGroupsSnapshot&) = default;
};

class VXSharingGroupsProvider {
public:
    using GroupsStream = outside::AsyncStream<VXSharingGroupsSnapshot>;
    virtual ~VXSharingGroupsProvider() = default;
    virtual GroupsStream groupsStream() const = 0;
};
