#include "Outside/Desktop/NoteTaking.h"

#include <mutex>

namespace outside::desktop {

namespace {

std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<NoteTakingService>& installedService() {
    static std::shared_ptr<NoteTakingService> service;
    return service;
}

}  // namespace

LinkContextClient::~LinkContextClient() = default;
NotesActivationObserver::~NotesActivationObserver() = default;
NoteTakingService::~NoteTakingService() = default;

std::shared_ptr<NoteTakingService> NoteTakingService::shared() {
    std::lock_guard lock(serviceMutex());
    return installedService();
}

void NoteTakingService::setShared(std::shared_ptr<NoteTakingService> service) {
    std::lock_guard lock(serviceMutex());
    installedService() = std::move(service);
}

}  // namespace outside::desktop
