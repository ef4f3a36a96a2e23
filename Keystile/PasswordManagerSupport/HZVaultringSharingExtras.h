// What this library adds to the secure item store's group sharing: the one-line "shared with"
// text of a group, and the participants of the user's family for a new group. Both name
// people as the shared group member data manager does (HZAccountSharingGroupMemberDataManager.h,
// where they are defined beside it).
//
// The header is public because the password manager's group lists and new group flow use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Outside/Vaultring/VaultringSharingGroup.h"

class VaultringSharingGroupManager;

// The "shared with" text of a group, from its participants (the current user among them) as
// the shared member data manager names them: the short names of up to three others, or how
// many there are.
std::string hz_groupMemberTableViewCellDescription(const VaultringSharingGroup& group);

// The participants of the user's family who can take part in shared groups: each member of the
// family service's family but the user whose vendor account `manager` says can receive shared
// groups, with permission level 1, in the order the answers arrive. Failures are logged and
// leave the member out (no family service: nobody). The completion runs once, on the main queue.
void hz_getVaultringSharingParticipantsForFamilyMembersWithCompletionHandler(
    VaultringSharingGroupManager& manager, std::function<void(std::vector<VaultringSharingParticipant>)> completion);
