#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"

VXGroupMemberImageCache::VXGroupMemberImageCache(std::shared_ptr<const VXGroupMemberImageProvider> imageProvider)
    : imageProvider_(std::move(imageProvider)) {}

std::size_t VXGroupMemberImageCache::count() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}
