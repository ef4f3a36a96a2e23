// One entry of the "TRACKING_DOMAINS" list: a tracker's host, its owner and whether it may be
// blocked. Immutable value.
#pragma once

#include <string>

class UQTrackingDomain {
public:
    UQTrackingDomain(std::string host, std::string owner, bool canBlock)
        : host_(std::move(host)), owner_(std::move(owner)), canBlock_(canBlock) {}

    const std::string& host() const { return host_; }
    const std::string& owner() const { return owner_; }
    bool canBlock() const { return canBlock_; }

private:
    std::string host_;
    std::string owner_;
    bool canBlock_ = false;
};
