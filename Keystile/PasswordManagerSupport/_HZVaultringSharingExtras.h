// The library's own parts of the group descriptions (HZVaultringSharingExtras.h): the
// description as a given member data manager names the people, and the text for members whom
// the contacts do not name.
#pragma once

#include <string>

#include "Outside/Vaultring/VaultringSharingGroup.h"

class _HZAccountSharingGroupMemberDataManager;

std::string hz_groupMemberTableViewCellDescription(const VaultringSharingGroup& group, _HZAccountSharingGroupMemberDataManager& members);
// The text for a group of `count` members (the current user included) whom the contacts do not
// name.
std::string _hz_subtitleForNumberOfGroupMembersNotSavedAsContacts(unsigned count);
