/*
 * Looks up app icons one at a time on a serial queue and lets callers cancel them by bundle
 * identifier. Cancelling takes nothing off the queue: it raises a counter for the identifier, and
 * a request whose remembered count no longer matches answers IconCancelled when its turn comes.
 */
#include "Outside/VendorAccounts/MediaController.h"

#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::vendoraccounts {

namespace {

const dispatch::QueuePtr& mediaQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.VendorAccounts.media");
    return queue;
}

std::mutex sharedMutex;
std::shared_ptr<MediaController>& sharedSlot() {
    static std::shared_ptr<MediaController> controller;
    return controller;
}

}  // namespace

std::shared_ptr<MediaController> MediaController::shared() {
    std::lock_guard lock(sharedMutex);
    // Created on first use, and again after setShared(nullptr) has emptied the slot.
    if (!sharedSlot()) sharedSlot() = std::make_shared<MediaController>();
    return sharedSlot();
}

void MediaController::setShared(std::shared_ptr<MediaController> controller) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(controller);
}

void MediaController::appIconForBundleID(std::string bundleID, AppIconSize size, IconCompletion completion) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Remembers the count at the time of asking. A request made at 0 and followed by a cancel
        // finds 1 and is cancelled; one made after that cancel remembers 1 and goes ahead.
        generation = cancellations_[bundleID];
    }
    // shared_from_this needs an existing shared_ptr owner and throws std::bad_weak_ptr without
    // one.
    mediaQueue()->async([self = shared_from_this(), bundleID = std::move(bundleID), size, generation, completion = std::move(completion)] {
        auto finish = [&](Result<AppIcon> result) {
            if (completion) completion(std::move(result));
        };
        {
            std::lock_guard lock(self->mutex_);
            if (self->cancellations_[bundleID] != generation) return finish(vendorAccountError(ErrorCode::IconCancelled, "The icon request was cancelled."));
        }
        desktop::IconImageDescriptor descriptor;
        descriptor.pointWidth = size.width;
        descriptor.pointHeight = size.height;
        // The count is not compared again after this, so a cancel that arrives during the lookup
        // still lets the icon through.
        auto image = desktop::ApplicationIconService::desktop()->prepareImage(bundleID, descriptor);
        if (!image || image->file.empty()) return finish(vendorAccountError(ErrorCode::IconNotFound, "The desktop has no icon for " + bundleID + "."));
        finish(AppIcon{image->file, image->pointWidth, image->pointHeight});
    });
}

void MediaController::cancelAppIconRequestForBundleID(std::string bundleID, std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        ++cancellations_[bundleID];
    }
    // Requests made before run first on the serial queue.
    mediaQueue()->async([completion = std::move(completion)] {
        if (completion) completion();
    });
}

}  // namespace outside::vendoraccounts
