#include "Outside/Desktop/StoreMediaService.h"

#include <mutex>

namespace outside::desktop {

namespace {

std::mutex gStoreMediaMutex;
std::shared_ptr<StoreMediaService> gStoreMediaService;

}  // namespace

StoreMediaBag::~StoreMediaBag() = default;
StoreMediaService::~StoreMediaService() = default;

std::shared_ptr<StoreMediaService> StoreMediaService::shared() {
    std::lock_guard lock(gStoreMediaMutex);
    return gStoreMediaService;
}

void StoreMediaService::setShared(std::shared_ptr<StoreMediaService> service) {
    std::lock_guard lock(gStoreMediaMutex);
    gStoreMediaService = std::move(service);
}

}  // namespace outside::desktop
