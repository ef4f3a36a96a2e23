#include "Outside/Desktop/SharingService.h"

#include <map>
#include <mutex>

namespace outside::desktop {

namespace {

std::mutex& makersLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, SharingService::Maker, std::less<>>& makers() {
    static std::map<std::string, SharingService::Maker, std::less<>> installed;
    return installed;
}

}  // namespace

SharingServiceDelegate::~SharingServiceDelegate() = default;
SharingService::~SharingService() = default;

std::shared_ptr<SharingService> SharingService::named(std::string_view name, std::weak_ptr<SharingServiceDelegate> delegate) {
    Maker maker;
    {
        std::lock_guard guard(makersLock());
        auto found = makers().find(name);
        if (found == makers().end()) return nullptr;
        maker = found->second;
    }
    auto service = maker();
    if (service) service->delegate = std::move(delegate);
    return service;
}

void SharingService::setMaker(std::string_view name, Maker maker) {
    std::lock_guard guard(makersLock());
    if (maker)
        makers()[std::string(name)] = std::move(maker);
    else if (auto found = makers().find(name); found != makers().end())
        makers().erase(found);
}

}  // namespace outside::desktop
