/*
 * Loads a member's picture off the main queue and shows it in a circle, with a stock symbol until
 * it is there. The model asks the cache, renders the answer to a bitmap, stores that under a lock
 * and then sets `image` on the main queue. The view observes `image` and reads the bitmap only
 * once it is set, so the bitmap has to be stored first.
 */
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"

#include <algorithm>
#include <cmath>

#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::shared_ptr<VXGroupMemberImageModel> VXGroupMemberImageModel::make(std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache,
                                                                       VXGroupMember member, double size) {
    std::shared_ptr<VXGroupMemberImageModel> model(new VXGroupMemberImageModel(std::move(groupMemberImageCache), std::move(member), size));
    // Not done in the constructor: load uses shared_from_this, which needs a shared_ptr that
    // already owns the model.
    model->load();
    return model;
}

VXGroupMemberImageModel::VXGroupMemberImageModel(std::shared_ptr<VXGroupMemberImageCache> cache, VXGroupMember member, double size)
    : groupMemberImageCache_(std::move(cache)), member_(std::move(member)), size_(size) {}

void VXGroupMemberImageModel::load() {
    if (!groupMemberImageCache_) return;
    // The captured `self` keeps the model alive until the work is done, even if the view goes
    // away.
    outside::dispatch::Queue::global()->async([self = shared_from_this()] {
        auto answer = self->groupMemberImageCache_->image(self->member_, self->size_);
        if (answer) {
            // Two pixels per point, matching the scale of 2 set below: size 40 gives 80 by 80. At
            // least one pixel is asked for, even at size 0.
            const int pixels = std::max(1, static_cast<int>(std::lround(self->size_ * 2)));
            if (auto drawn = answer->render(pixels, pixels); drawn && drawn->valid()) {
                // Drawn premultiplied; the screen takes straight alpha.
                for (std::size_t i = 0; i + 3 < drawn->rgba.size(); i += 4) {
                    const unsigned alpha = drawn->rgba[i + 3];
                    // Opaque pixels need no change, and skipping alpha 0 avoids a division by
                    // zero. Otherwise colour 64 at alpha 128 becomes 64 * 255 / 128 = 127; a
                    // colour above its alpha is capped at 255.
                    if (alpha == 0 || alpha == 255) continue;
                    for (std::size_t c = 0; c < 3; ++c) drawn->rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, drawn->rgba[i + c] * 255u / alpha));
                }
                BitmapImage out;
                out.pixelWidth = drawn->width;
                out.pixelHeight = drawn->height;
                out.scale = 2;
                out.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(drawn->rgba));
                std::lock_guard lock(self->mutex_);
                self->bitmap_ = std::move(out);
            }
        }
        // The view observing `image` is told on the setter's thread: publish where it lives.
        outside::dispatch::Queue::main()->async([self, answer = std::move(answer)]() mutable { self->image.set(std::move(answer)); });
    });
}

std::optional<BitmapImage> VXGroupMemberImageModel::bitmap() const {
    std::lock_guard lock(mutex_);
    return bitmap_;
}

std::shared_ptr<VXGroupMemberImageCache> VXSharedGroupMemberImageCache() {
    return VXDependency<std::shared_ptr<VXGroupMemberImageCache>>{VXDependencyKeyPaths::groupMemberImageCache}.get();
}

Element VXGroupMemberImage::body(Context& cx) const {
    std::optional<BitmapImage> bitmap;
    if (imageHolder) {
        observe(cx, imageHolder->image);
        // An image that could not be rendered has no bitmap, so the symbol stays.
        if (imageHolder->image.get()) bitmap = imageHolder->bitmap();
    }
    Element picture = bitmap ? Image(*bitmap) : Image("person.crop.circle.fill");
    if (highInterpolation) picture = picture.style("interpolation", std::string("high"));
    // Stretched to fill the square with its aspect ratio kept (the excess cut off), in a circle.
    return picture.style("resizable", true)
        .style("aspectRatio", std::string("fill"))
        .frame(imageSize, imageSize)
        .style("cornerRadius", imageSize / 2)
        .style("clipShape", std::string("circle"))
        .accessibilityIdentifier("GroupMemberImage");
}
