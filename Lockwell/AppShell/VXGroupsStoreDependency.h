// The dependency key path of the groups store. The dependency store holds no groups store
// yet, so outside an override it resolves to none, and its readers treat that as a store
// without groups, invitations or new groups.
#pragma once

#include <memory>

#include "Lockwell/AppInfrastructure/VXDependency.h"

class VXGroupsStore;

namespace VXAppShellKeyPaths {
inline constexpr VXDependencyKeyPath<std::shared_ptr<VXGroupsStore>> groupsStore{
    "groupsStore", [](VXDependencyStore&) { return std::shared_ptr<VXGroupsStore>(); }};
}  // namespace VXAppShellKeyPaths
