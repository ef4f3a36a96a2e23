/*
 * Answers picture requests from a map and fills it on a miss. The mutex is held from lookup to
 * store, so count() and requests for other members wait while a fetch runs.
 */
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

VXGroupMemberImageCache::VXGroupMemberImageCache(std::shared_ptr<const VXGroupMemberImageProvider> imageProvider,
                                                 std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager)
    : imageProvider_(std::move(imageProvider)), manager_(std::move(manager)) {}

outside::imaging::ImagePtr VXGroupMemberImageCache::image(const VXGroupMember& member, double size) {
    std::lock_guard lock(mutex_);
    CacheKey key{member.handle, size};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    // Without a manager of its own, the cache looks up the shared one at each miss, not at
    // construction.
    const auto& manager = manager_ ? manager_ : _HZAccountSharingGroupMemberDataManager::sharedManager();
    auto image = member.isCurrentUser ? manager->avatarImageForPrimaryAccountOwnerWithDiameter(size)
                                      : manager->avatarImageForUserHandle(member.handle.rawValue, size);
    // Whatever came back is kept, a null picture too, so that handle and size are not asked for
    // again.
    cache_.emplace(std::move(key), image);
    return image;
}

std::size_t VXGroupMemberImageCache::count() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}
