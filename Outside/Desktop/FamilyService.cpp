/*
 * Holds the process-wide service in an atomic shared pointer, so installing and looking it up need
 * no mutex, and passes a request's cache policy and completion to whichever service is installed
 * when the request starts.
 */
#include "Outside/Desktop/FamilyService.h"

#include <atomic>
#include <string>

namespace outside::desktop {

namespace {

std::atomic<std::shared_ptr<FamilyService>>& installedFamilyService() {
    static std::atomic<std::shared_ptr<FamilyService>> service;
    return service;
}

}  // namespace

FamilyService::~FamilyService() = default;

std::shared_ptr<FamilyService> FamilyService::shared() { return installedFamilyService().load(); }

void FamilyService::setShared(std::shared_ptr<FamilyService> service) { installedFamilyService().store(std::move(service)); }

void FamilyRequest::start(std::function<void(Result<FamilyRecord>)> completion) const {
    // The local shared_ptr keeps the service alive through the call even if another thread
    // installs a different one meanwhile.
    auto service = FamilyService::shared();
    if (!service) {
        // Answers on the caller's own thread, before start() returns.
        completion(Error::withDescription(std::string(kFamilyServiceErrorDomain), 1, "No family service is available."));
        return;
    }
    service->fetchFamily(cachePolicy_, std::move(completion));
}

}  // namespace outside::desktop
