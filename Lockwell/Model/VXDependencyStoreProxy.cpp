/*
 * Keeps one proxy pointer per thread; a Scope binds its own proxy and later puts the previous one
 * back, so scopes must end on their thread in reverse order.
 */
#include "Lockwell/Model/VXDependencyStoreProxy.h"

#include <memory>

namespace {

thread_local const VXDependencyStoreProxy* boundProxy = nullptr;

const VXDependencyStoreProxy& defaultProxy() {
    static const VXDependencyStoreProxy proxy;  // a function-local static: made once, thread-safe
    return proxy;
}

}  // namespace

const VXDependencyStoreProxy& VXDependencyStoreProxy::current() { return boundProxy ? *boundProxy : defaultProxy(); }

VXDependencyStoreProxy::Scope::Scope(VXDependencyStoreProxy proxy)
    : previous_(boundProxy), proxy_(std::make_unique<VXDependencyStoreProxy>(std::move(proxy))) {
    boundProxy = proxy_.get();
}

VXDependencyStoreProxy::Scope::~Scope() { boundProxy = previous_; }

std::function<void()> VXDependencyStoreProxy::carryingCurrent(std::function<void()> work) {
    if (!boundProxy) return work;
    // Captures a copy, since the bound proxy may be gone with its Scope by the time the work runs.
    return [proxy = *boundProxy, work = std::move(work)] {
        Scope scope(proxy);
        work();
    };
}
