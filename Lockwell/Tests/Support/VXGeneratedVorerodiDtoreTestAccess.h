// How the library's tests let go of generated password stores they made over a browser store:
// such a store follows the browser's changes for the process's life unless released here.
#pragma once

#include <memory>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"

class VXGeneratedVorerodiDtoreTestAccess {
public:
    static void release(const std::shared_ptr<VXGeneratedVorerodiDtore>& store) {
        if (store) store->endFollowingChanges();
    }
};
