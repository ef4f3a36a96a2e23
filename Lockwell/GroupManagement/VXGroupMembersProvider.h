// How the group view models turn the current user and newly added handles into members:
// through the group member data manager (VXGroupMembersProviderMain: the shared one).
// - currentUserGroupMember: the signed-in user's member data as a member;
// - groupMembers(handle): the members the manager reports for one read-write participant with
//   that handle, in its order (possibly none).
// Built on those two, for every provider: groupMemberData(participants), the members of each
// participant's handle with that participant's permission level, in order; and
// primaryAccountMember, the current user's member.
//
// Calls wait for the manager's answers (contacts lookups); any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

class _HZAccountSharingGroupMemberDataManager;

class VXGroupMembersProvider {
public:
    using Participant = KRTOngoingSharingGroupParticipant;

    virtual ~VXGroupMembersProvider() = default;
    virtual VXGroupMember currentUserGroupMember() const = 0;
    virtual std::vector<VXGroupMember> groupMembers(const std::string& handle) const = 0;

    std::vector<VXGroupMember> groupMemberData(const std::vector<Participant>& participants) const;
    VXGroupMember primaryAccountMember() const { return currentUserGroupMember(); }
};

// The members the provider gives for one newly invited person: one sharing participant with
// the handle and participant level 1 (read and write), in the provider's order. Creating and
// editing a group both invite this way.
std::vector<VXGroupMember> invitedGroupMembers(const VXGroupMembersProvider& provider, const VXUserHandle& handle);

class VXGroupMembersProviderMain final : public VXGroupMembersProvider {
public:
    // Over the shared group member data manager.
    VXGroupMembersProviderMain();

    // The manager's record of the primary vendor account. With no vendor account signed in on
    // this device the manager has none; the user is then a "Me" record (no group can be made
    // then, the group manager refuses, but the sheets still name their owner).
    VXGroupMember currentUserGroupMember() const override;
    std::vector<VXGroupMember> groupMembers(const std::string& handle) const override;

    const std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager;
};
