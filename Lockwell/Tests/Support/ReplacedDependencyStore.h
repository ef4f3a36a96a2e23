// A dependency store of a test's own in the place of the process's store while this lives
// (VXDependencyStoreTestAccess::replaceShared); the replacement it took the place of comes
// back after it. ScopedDependencyStore binds a proxy on the thread along with it, for fixtures
// that keep both for a test.
#pragma once

#include <memory>
#include <utility>

#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXDependencyStoreProxy.h"
#include "Lockwell/Tests/Support/VXDependencyStoreTestAccess.h"

namespace lockwell::testing {

class ReplacedDependencyStore {
public:
    explicit ReplacedDependencyStore(std::shared_ptr<VXDependencyStore> store)
        : previous_(VXDependencyStoreTestAccess::replaceShared(std::move(store))) {}
    ~ReplacedDependencyStore() { VXDependencyStoreTestAccess::replaceShared(std::move(previous_)); }
    ReplacedDependencyStore(const ReplacedDependencyStore&) = delete;
    ReplacedDependencyStore& operator=(const ReplacedDependencyStore&) = delete;

private:
    std::shared_ptr<VXDependencyStore> previous_;
};

class ScopedDependencyStore {
public:
    ScopedDependencyStore(VXDependencyStoreProxy proxy, std::shared_ptr<VXDependencyStore> store)
        : replaced_(std::move(store)), scope_(std::move(proxy)) {}

private:
    ReplacedDependencyStore replaced_;
    VXDependencyStoreProxy::Scope scope_;
};

}  // namespace lockwell::testing
