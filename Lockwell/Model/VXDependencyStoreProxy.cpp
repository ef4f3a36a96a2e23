#include "Lockwell/Model/VXDependencyStoreProxy.h"

#include <memory>

namespace {

thread_local const VXDependencyStoreProxy* boundProxy = nullptr;
thread_local std::shared_ptr<VXDependencyStore> boundStandIn;

const VXDependencyStoreProxy& defaultProxy() {
    static const VXDependencyStoreProxy proxy;  // a function-local static: made once, thread-safe
    return proxy;
}

}  // namespace

const VXDependencyStoreProxy& VXDependencyStoreProxy::current() { return boundProxy ? *boundProxy : defaultProxy(); }

VXDependencyStore* VXDependencyStoreProxy::currentStandIn() { return boundStandIn.get(); }

VXDependencyStoreProxy::Scope::Scope(VXDependencyStoreProxy proxy, std::shared_ptr<VXDependencyStore> standIn)
    : previous_(boundProxy), previousStandIn_(boundStandIn), proxy_(std::make_unique<VXDependencyStoreProxy>(std::move(proxy))) {
    boundProxy = proxy_.get();
    if (standIn) boundStandIn = std::move(standIn);
}

VXDependencyStoreProxy::Scope::~Scope() {
    boundProxy = previous_;
    boundStandIn = std::move(previousStandIn_);
}

std::function<void()> VXDependencyStoreProxy::carryingCurrent(std::function<void()> work) {
    if (!boundProxy && !boundStandIn) return work;
    return [proxy = boundProxy ? *boundProxy : VXDependencyStoreProxy{}, standIn = boundStandIn, work = std::move(work)] {
        Scope scope(proxy, standIn);
        work();
    };
}
