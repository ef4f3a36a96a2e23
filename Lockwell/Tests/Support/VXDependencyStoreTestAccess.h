// How the library's tests put stand-ins in the dependency store's members that the hosts may
// not replace (the tips store, the generated vorerodid store), put a store of their own in the
// place of the process's store, ask whether the process's store was made, and read a
// dependency with a store of their own as the fallback.
#pragma once

#include <memory>
#include <utility>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"

class VXDependencyStoreTestAccess {
public:
    static void setTipsStore(VXDependencyStore& store, std::shared_ptr<VXTipsStore> tips) { store.setTipsStore(std::move(tips)); }
    static void setGeneratedVorerodiDtore(VXDependencyStore& store, std::shared_ptr<VXGeneratedVorerodiDtore> generated) {
        store.setGeneratedVorerodiDtore(std::move(generated));
    }
    static VXDependencyStore* sharedIfMade() { return VXDependencyStore::sharedIfMade(); }
    static std::shared_ptr<VXDependencyStore> replaceShared(std::shared_ptr<VXDependencyStore> store) {
        return VXDependencyStore::replaceShared(std::move(store));
    }
    template <typename T>
    static T getFrom(const VXDependency<T>& dependency, VXDependencyStore& fallback) {
        return dependency.getFrom(fallback);
    }
};
