// The sizes a view measured when offered target sizes during layout, so the host can skip
// measuring again when an earlier answer still holds. At most maximumCount entries; the store
// that would exceed it starts over from empty. Not thread-safe: used from the layout thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Outside/Imaging/Geometry.h"

class KRTViewSizeCache {
public:
    bool getSize(outside::imaging::Size& size, outside::imaging::Size forTargetSize, bool isSizeDependent) const;
    void setSize(outside::imaging::Size size, outside::imaging::Size forTargetSize);
    bool getHeight(double& height, double forWidth) const;
    void setHeight(double height, double forWidth);
    void removeAllSizes() { cache_.clear(); }

    std::size_t maximumCount() const { return maximumCount_; }
    void setMaximumCount(std::size_t maximumCount) { maximumCount_ = maximumCount; }
    std::string description() const;

private:
    struct Entry {
        outside::imaging::Size target;
        outside::imaging::Size measured;
    };
    // Sorted by target width, then target height (within the tolerance); equal targets keep
    // their insertion order, so the older size answers first.
    std::vector<Entry> cache_;
    std::size_t maximumCount_ = 6;
};
