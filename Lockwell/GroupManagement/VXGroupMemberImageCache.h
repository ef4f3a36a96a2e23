// The app's one cache of group members' pictures, kept by the dependency store for the whole
// process: each picture is kept under the member's handle and the diameter it was drawn at
// (two keys are equal when both are), and entries are never removed. It starts empty, with the
// image provider it is given.
//
// Thread-safe: entries are guarded by a mutex, as the pictures are asked for from tasks.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Lockwell/GroupManagement/VXGroupMemberImageProvider.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Imaging/Image.h"

class VXGroupMemberImageCache {
public:
    struct CacheKey {
        VXUserHandle handle;
        double size = 0;
        friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    explicit VXGroupMemberImageCache(std::shared_ptr<const VXGroupMemberImageProvider> imageProvider);

    const std::shared_ptr<const VXGroupMemberImageProvider>& imageProvider() const { return imageProvider_; }
    // The pictures kept so far.
    std::size_t count() const;

private:
    const std::shared_ptr<const VXGroupMemberImageProvider> imageProvider_;
    mutable std::mutex mutex_;
    std::map<CacheKey, outside::imaging::ImagePtr> cache_;
};
