// Whether the views that add members to a group (the members list, creating and editing a
// group) take the accelerated add-members flow; false unless a view above sets it.
//
// A constant key; read it on the main queue like every environment value.
#pragma once

#include "Outside/UI/Environment.h"

inline const outside::ui::EnvironmentKey<bool> VXShouldShowAcceleratedAddMembersFlowEnvironmentKey{"shouldShowAcceleratedAddMembersFlow",
                                                                                                    false};
