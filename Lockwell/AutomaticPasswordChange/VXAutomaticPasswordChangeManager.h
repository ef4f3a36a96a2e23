// The one automatic password change manager of the process, made by the dependency store with
// its parameterless constructor, which cannot fail.
#pragma once

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"

class VXAutomaticPasswordChangeManager final : public VXAutomaticPasswordChangeManaging {
public:
    VXAutomaticPasswordChangeManager() = default;
};
