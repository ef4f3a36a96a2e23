// How the group view models turn the current user and newly added handles into members:
// through the group member data manager (VXGroupMembersProviderMain: the shared one).
// - currentUserGroupMember: the signed-in user's member data as a member; none when nobody
//   is signed in;
// - groupMembers(handle): the members the manager reports for one read-write participant with
//   that handle, in its order (possibly none);
// - groupMemberData(participants): the members the manager reports for the given sharing
//   participants, in its order;
// - primaryAccountMember: the primary account's member data as a member (a "Me" record, the
//   current user, when nobody is signed in).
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
    virtual std::optional<VXGroupMember> currentUserGroupMember() const = 0;
    virtual std::vector<VXGroupMember> groupMembers(const std::string& handle) const = 0;
    // By default the members groupMembers gives for each participant's handle, with the
    // participant's permission level.
    virtual std::vector<VXGroupMember> groupMemberData(const std::vector<Participant>& participants) const;
    // By default currentUserGroupMember, or the "Me" record.
    virtual VXGroupMember primaryAccountMember() const;
};

// The members the provider gives for one newly invited person: one sharing participant with
// the handle and participant level 1 (read and write), in the provider's order. Creating and
// editing a group both invite this way.
std::vector<VXGroupMember> invitedGroupMembers(const VXGroupMembersProvider& provider, const VXUserHandle& handle);

class VXGroupMembersProviderMain final : public VXGroupMembersProvider {
public:
    // `manager` null: the shared group member data manager.
    explicit VXGroupMembersProviderMain(std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager = nullptr);

    const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& manager() const { return manager_; }
    std::optional<VXGroupMember> currentUserGroupMember() const override;
    std::vector<VXGroupMember> groupMembers(const std::string& handle) const override;
    std::vector<VXGroupMember> groupMemberData(const std::vector<Participant>& participants) const override;

private:
    std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager_;
};
