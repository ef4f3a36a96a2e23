// The app's one cache of group members' pictures, kept by the dependency store for the whole
// process: each picture is kept under the member's handle and the diameter it was drawn at
// (two keys are equal when both are), and entries are never removed. It starts empty, with the
// image provider it is given (kept, never asked).
//
// image(member, size) answers a kept picture, or asks the group member data manager for it
// (the user's own avatar for the current user, whatever contact the handle has; the handle's
// contact avatar, or a placeholder, for anybody else) and keeps the answer under the handle.
// Lookup, fetch and store happen under one lock, so two requests for one handle and size
// fetch once.
//
// Thread-safe; image() blocks its caller for the fetch, so callers ask off the main queue.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Lockwell/GroupManagement/VXGroupMemberImageProvider.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Imaging/Image.h"

class _HZAccountSharingGroupMemberDataManager;

class VXGroupMemberImageCache {
public:
    struct CacheKey {
        VXUserHandle handle;
        double size = 0;
        friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    // `manager` null: the shared group member data manager.
    explicit VXGroupMemberImageCache(std::shared_ptr<const VXGroupMemberImageProvider> imageProvider,
                                     std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager = nullptr);

    const std::shared_ptr<const VXGroupMemberImageProvider>& imageProvider() const { return imageProvider_; }
    outside::imaging::ImagePtr image(const VXGroupMember& member, double size);
    // The pictures kept so far.
    std::size_t count() const;

private:
    const std::shared_ptr<const VXGroupMemberImageProvider> imageProvider_;
    const std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager_;
    mutable std::mutex mutex_;
    std::map<CacheKey, outside::imaging::ImagePtr> cache_;
};
