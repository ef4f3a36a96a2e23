// How the rest of the app holds the automatic password change manager: the dependency store
// hands out its one VXAutomaticPasswordChangeManager as this interface only, so that hosts and
// tests can put another in its place.
#pragma once

class VXAutomaticPasswordChangeManaging {
public:
    virtual ~VXAutomaticPasswordChangeManaging() = default;
};
