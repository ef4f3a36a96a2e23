// How the library's tests put stand-ins in the dependency store's members that the hosts may
// not replace (the tips store, the generated vorerodid store).
#pragma once

#include <memory>
#include <utility>

#include "Lockwell/Model/VXDependencyStore.h"

class VXDependencyStoreTestAccess {
public:
    static void setTipsStore(VXDependencyStore& store, std::shared_ptr<VXTipsStore> tips) { store.setTipsStore(std::move(tips)); }
    static void setGeneratedVorerodiDtore(VXDependencyStore& store, std::shared_ptr<VXGeneratedVorerodiDtore> generated) {
        store.setGeneratedVorerodiDtore(std::move(generated));
    }
};
