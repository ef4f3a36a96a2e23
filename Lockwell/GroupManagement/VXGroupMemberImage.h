// One member picture on screen:
// - VXGroupMemberImageModel holds the picture of one member at one diameter. Made, it asks the
//   shared image cache once, off the main queue (the request keeps the model alive until it
//   ends), and publishes the answer in `image` on the main queue, absent until then; it never
//   asks again.
//   Setting an equal image (the same object, or absent twice) tells nobody.
// - VXGroupMemberImage shows a model's picture stretched to fill a circle of `imageSize` points
//   (its aspect ratio kept, the excess cut off), and the person symbol while there is none yet
//   (or no model).
//
// The model may be made on any queue; `image` is set, and read, on the main queue; the view,
// main queue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Imaging/Image.h"
#include "Outside/UI/UI.h"

class VXGroupMemberImageCache;

class VXGroupMemberImageModel : public std::enable_shared_from_this<VXGroupMemberImageModel> {
public:
    static std::shared_ptr<VXGroupMemberImageModel> make(std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache,
                                                         VXGroupMember member, double size);

    const std::shared_ptr<VXGroupMemberImageCache>& groupMemberImageCache() const { return groupMemberImageCache_; }
    const VXGroupMember& member() const { return member_; }
    double size() const { return size_; }

    outside::Observable<outside::imaging::ImagePtr> image;

    // The picture drawn for the screen at twice its size, ready before `image` is published.
    std::optional<outside::ui::BitmapImage> bitmap() const;

private:
    VXGroupMemberImageModel(std::shared_ptr<VXGroupMemberImageCache> cache, VXGroupMember member, double size);
    void load();

    const std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache_;
    const VXGroupMember member_;
    const double size_;
    mutable std::mutex mutex_;
    std::optional<outside::ui::BitmapImage> bitmap_;
};

// The shared image cache of the dependency store.
std::shared_ptr<VXGroupMemberImageCache> VXSharedGroupMemberImageCache();

struct VXGroupMemberImage {
    std::shared_ptr<VXGroupMemberImageModel> imageHolder;
    double imageSize = 32;
    bool highInterpolation = false;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
