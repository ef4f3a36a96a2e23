// The groups this device keeps, as the group member data reads them: the password manager
// installs them at start so that a shared account's contributor is named from its group and the
// tips know whether the user has groups.
#pragma once

#include "Lockwell/Model/LocalSharingGroups.h"

namespace outside::lockwell {

// Makes `groups` (read afresh at every question) the group source of the shared member data
// manager. The current user's identifier is that of the member marked as the user in the
// first group that has one.
void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups = LocalSharingGroups::standard());

}  // namespace outside::lockwell
