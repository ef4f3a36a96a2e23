// Remembers which banners the person dismissed, and how often, per banner identifier, in the
// standard defaults under the tracker's category name (a dictionary of identifier to dismiss
// count). A subclass names its category and decides from the count whether a banner stays
// hidden. Thread-safe (the defaults are; a block and an unblock of one identifier at the same
// time end in either order).
#pragma once

#include <cstdint>
#include <string>

class KRTBannerTracker {
public:
    virtual ~KRTBannerTracker() = default;
    virtual std::string categoryName() const = 0;
    // What a dismissal counts against: the subclass's unit (1: each dismissal).
    virtual std::int64_t basis() const { return 1; }
    virtual bool shouldBlockForIdentifier(const std::string& identifier, std::uint64_t dismissCount) const = 0;

    // A dismissal of the banner.
    void blockBannerForIdentifier(const std::string& identifier);
    // Forgets the banner's dismissals.
    void unblockBannerForIdentifier(const std::string& identifier);
    std::uint64_t dismissCountForIdentifier(const std::string& identifier) const;
    bool isBannerBlockedForIdentifier(const std::string& identifier) const;
};
