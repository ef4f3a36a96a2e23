// The user's groups as the process's sharing-group provider (KRTOngoingSharingGroupProvider,
// which the group member data and the tips ask) answers them: the password manager installs the
// profile's groups at start (those this device keeps, or those of the record server the profile
// is connected to) so that a shared account's contributor is named from its group and the tips
// know whether the user has groups. And members described by the member data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lockwell/Model/LocalSharingGroups.h"

namespace outside::lockwell {

class RecordServerSharingGroups;

// Makes `groups` (read afresh at every question) the source of the shared sharing-group
// provider. The current user's identifier is that of the member marked as the user in the
// first group that has one.
void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups = LocalSharingGroups::standard());

// Makes the groups of `connection`'s last snapshot (read afresh at every question; nothing is
// asked of the server) the source of the shared sharing-group provider. The accounts of a
// record-server group name their contributor by address, so each participant is known by its
// handle there, and the current user by the connection's address.
void installRecordServerGroupsAsMemberDataSource(std::shared_ptr<RecordServerSharingGroups> connection);

// The members of a group as the shared member data manager describes them, in their order: the
// names and card of each handle's contact, the current user from the primary account. Each keeps
// the handle, participant identifier, permission and invitation state it came with (the group's
// peers know the person by those), so a member turns back into the same participant.
std::vector<VXGroupMember> membersThroughMemberData(const std::vector<VXGroupMember>& members);

// The line under a group's name, as the shared member data manager words it from the members'
// contacts (localised): "Not shared with anyone", "Shared with Bob", "Shared with 2 people", ...
std::string groupMembersDescription(const std::vector<VXGroupMember>& members);

}  // namespace outside::lockwell
