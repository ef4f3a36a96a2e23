// One entry of the "TRACKING_DOMAINS" list: a tracker's host, its owner and whether it may be
// blocked. Immutable value.
#pragma once

#include <string>

#include "Cloakwise/SharedReference.h"

class UQTrackingDomain {
public:
    UQTrackingDomain(UQSharedText host, UQSharedText owner, bool canBlock)
        : host_(std::move(host)), owner_(std::move(owner)), canBlock_(canBlock) {}

    const std::string& host() const { return UQTextOf(host_); }
    const std::string& owner() const { return UQTextOf(owner_); }
    bool canBlock() const { return canBlock_; }

private:
    UQSharedText host_;
    UQSharedText owner_;
    bool canBlock_ = false;
};
