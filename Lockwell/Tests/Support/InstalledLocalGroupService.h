// The group sharing service carried to the groups this device keeps, installed as the app
// installs it when the profile has no record server, for as long as the value lives (the groups
// file of the user's data directory as it is when the value is made).
#pragma once

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace outside::lockwell::testing {

struct InstalledLocalGroupService {
    InstalledLocalGroupService() { VaultringSharingGroupManager::setGroupService(LocalSharingGroups::groupService(LocalSharingGroups::standard())); }
    ~InstalledLocalGroupService() { VaultringSharingGroupManager::setGroupService({}); }
    InstalledLocalGroupService(const InstalledLocalGroupService&) = delete;
    InstalledLocalGroupService& operator=(const InstalledLocalGroupService&) = delete;
};

}  // namespace outside::lockwell::testing
